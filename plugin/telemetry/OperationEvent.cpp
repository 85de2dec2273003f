/*
 * Flattens an OperationEvent into string fields and sends them as one "patcher_operation" event.
 * SendPatcherOperationEvent works on its own copy, which starts with the fields that the caller
 * gave. It writes the product, the operation type, the patchline and the toggles over them, then
 * AddOutcome writes the result. As later writes replace earlier ones, a failure's own fields win
 * over others of the same name.
 */
#include "plugin/telemetry/OperationEvent.h"

#include "plugin/telemetry/ReportFields.h"

namespace Tarn::Client::QelPatch {
namespace {

// Unlike the reports' own, a failure's bool fields read "1" and "0".
std::string FailureFieldText(const Field& field) {
    if (const bool* flag = field.Get<bool>()) return *flag ? "1" : "0";
    return field.ToString();
}

void AddOutcome(OperationEvent& event, bool stopForRestart) {
    const Failure& failure = event.failure;
    if (!failure.IsSet()) {
        event.fields["success"] = "success";
    } else if (IsCancelled(failure)) {
        // No failure identifier goes out here. With stopForRestart set, "user_cancellation" reads
        // "false".
        SetFields(event.fields, {
                                    {"success", "canceled"},
                                    {"failure_description", failure.Message()},
                                    {"user_cancellation", !stopForRestart},
                                });
    } else {
        SetFields(event.fields, {
                                    {"success", "failure"},
                                    {"failure_identifier", event.failureIdentifier},
                                    {"failure_description", failure.Message()},
                                });
        // These go in under their bare names and after everything else, so a failure field named
        // "reason" would replace the event's "reason". Fields without a value are left out.
        for (const auto& [name, field] : failure.GetFields()) {
            if (field.GetTag() != Field::Tag::None) event.fields[name] = FailureFieldText(field);
        }
    }
}

}  // namespace

void SendPatcherOperationEvent(const TelemetryEventData& telemetry, const OperationEventContext& context,
                               OperationEvent event) {
    if (!event.productName.empty()) event.fields["product_name"] = event.productName;
    SetFields(event.fields, {{"operation_type", event.operationType}, {"patchline", context.patchline}});
    for (const auto& [name, enabled] : context.toggles) SetFields(event.fields, {{"toggle_" + name, enabled}});
    AddOutcome(event, context.stopForRestart);
    telemetry.Send("patcher_operation", event.fields);
}

}  // namespace Tarn::Client::QelPatch
