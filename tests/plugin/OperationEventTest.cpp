/*
 * Sends operation events through the telemetry fixture and compares the text fields that arrive.
 * The tests go through success, cancellation and failure, since each outcome has its own set of
 * fields, and then check how numbers are written. Where names collide there is an order: the
 * caller's extra fields give way both to the event's operation type and to the fields of the
 * failure.
 */
#include "plugin/telemetry/OperationEvent.h"

#include "tests/plugin/TelemetryFixture.h"
#include "tests/support/CommaLocale.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;
using OperationEventTest = TelemetryTest;

TEST_F(OperationEventTest, ASuccessNamesThePatchlineAndTheToggles) {
    // The caller's operation_type gives way to "check", while its url goes through. The failure
    // name "unused" does not appear, as nothing failed.
    SendPatcherOperationEvent(telemetry, {"live", {{"a", true}, {"b", false}}},
                              {"", "check", {}, "unused", {{"operation_type", "replaced"}, {"url", "u"}}});
    EXPECT_THAT(Sent(), ElementsAre(TextMap{{"operation_type", "check"},
                                            {"patchline", "live"},
                                            {"success", "success"},
                                            {"toggle_a", "true"},
                                            {"toggle_b", "false"},
                                            {"url", "u"}}));
}

TEST_F(OperationEventTest, ACancellationIsTheUsersUnlessForARestart) {
    for (const bool restart : {false, true}) {
        SendPatcherOperationEvent(telemetry, {"live", {}, restart},
                                  {"sln", "update", MakeCancelledFailure(), "unused"});
        // A cancellation has a description but no failure_identifier, so "unused" stays out here
        // too.
        EXPECT_EQ(Sent().back(), (TextMap{{"product_name", "sln"},
                                          {"operation_type", "update"},
                                          {"patchline", "live"},
                                          {"success", "canceled"},
                                          {"failure_description", "Cancelled"},
                                          {"user_cancellation", restart ? "false" : "true"}}));
    }
}

TEST_F(OperationEventTest, AFailureBringsItsOwnFieldsWhichWin) {
    Failure failure(FailureCode::DownloaderConnection, "Stalled");
    // The value types have their own text forms: true becomes "1" and 0.5 gets six decimals. The
    // failure's url replaces the caller's.
    failure.AddFields({{"stalled", true}, {"size", 4096u}, {"duration", 0.5}, {"errorCode", -3}, {"url", "its"}});
    SendPatcherOperationEvent(telemetry, {}, {"", "repair", failure, "Named", {{"url", "the caller's"}}});
    EXPECT_THAT(Sent(), ElementsAre(TextMap{{"operation_type", "repair"},
                                            {"patchline", ""},
                                            {"success", "failure"},
                                            {"failure_identifier", "Named"},
                                            {"failure_description", "Stalled"},
                                            {"failureCode_int", "5"},
                                            {"stalled", "1"},
                                            {"size", "4096"},
                                            {"duration", "0.500000"},
                                            {"errorCode", "-3"},
                                            {"url", "its"}}));
}

TEST_F(OperationEventTest, ItsNumbersIgnoreTheProcessLocale) {
    // In a locale with a decimal comma, formatting that follows it would give "2,500000".
    const CommaLocale comma;
    SKIP_WITHOUT(comma);
    Failure failure(FailureCode::DownloaderConnection, "Stalled");
    failure.AddFields({{"duration", 2.5}, {"size", 1234567u}});
    SendPatcherOperationEvent(telemetry, {}, {"", "update", failure, "Named"});
    // The other fields are covered above, so these two are enough.
    EXPECT_THAT(Sent(), ElementsAre(testing::IsSupersetOf(
                            {TextMap::value_type{"duration", "2.500000"}, TextMap::value_type{"size", "1234567"}})));
}

}  // namespace
}  // namespace Tarn::Testing
