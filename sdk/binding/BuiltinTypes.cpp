#include "sdk/binding/BuiltinTypes.h"

#include "sdk/HelpTypes.h"
#include "sdk/binding/TypeBuilder.h"

namespace Tarn {

void RegisterBuiltinTypes(BindingRegistry& registry) {
    constexpr std::string_view kData = "Event data";
    constexpr std::string_view kToken = "Asynchronous operation token";
    const TagList asyncTags = {kBuiltinTag, "async"};

    RegisterHelpTypes(registry);

    BeginTypeRegistration<BindingAsyncState>(registry, "BindingAsyncState")
        .SetDescription("Possible states of an asynchronous operation.")
        .AddTags(asyncTags)
        .AddEnumValue("None", BindingAsyncState::None, "Invalid state")
        .AddEnumValue("Running", BindingAsyncState::Running, "The operation is in flight")
        .AddEnumValue("Cancelling", BindingAsyncState::Cancelling, "A request to cancel the operation has been made")
        .AddEnumValue("Cancelled", BindingAsyncState::Cancelled, "The operation was cancelled")
        .AddEnumValue("Succeeded", BindingAsyncState::Succeeded, "The operation completed successfully")
        .AddEnumValue("Failed", BindingAsyncState::Failed, "The operation encountered an error");

    BeginTypeRegistration<BindingGenericEvent>(registry, "BindingGenericEvent")
        .SetDescription("Represents generic data for an event.")
        .AddTag(kBuiltinTag)
        .AddField("data", &BindingGenericEvent::data, kData);

    BeginTypeRegistration<BindingCallbackEvent>(registry, "BindingCallbackEvent")
        .SetDescription("Represents the parameters of a call to a provided callback.")
        .AddTag(kBuiltinTag)
        .AddField("id", &BindingCallbackEvent::id, "ID of the callback being invoked")
        .AddField("parameters", &BindingCallbackEvent::parameters, "Callback parameters");

    BeginTypeRegistration<BindingGenericAsyncEvent>(registry, "BindingGenericAsyncEvent")
        .SetDescription("Represents generic data for an asynchronous event.")
        .AddTags(asyncTags)
        .AddField("asyncToken", &BindingGenericAsyncEvent::asyncToken, kToken)
        .AddField("data", &BindingGenericAsyncEvent::data, kData);

    BeginTypeRegistration<BindingAsyncFailureEvent>(registry, "BindingAsyncFailureEvent")
        .SetDescription("Represents a failed asynchronous operation.")
        .AddTags(asyncTags)
        .AddField("asyncToken", &BindingAsyncFailureEvent::asyncToken, kToken)
        .AddField("error", &BindingAsyncFailureEvent::error, "Error message");

    BeginTypeRegistration<BindingAsyncCancelEvent>(registry, "BindingAsyncCancelEvent")
        .SetDescription("Represents a cancelled asynchronous operation.")
        .AddTags(asyncTags)
        .AddField("asyncToken", &BindingAsyncCancelEvent::asyncToken, kToken);
}

}  // namespace Tarn
