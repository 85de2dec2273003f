/*
 * Follows records from the logging calls, through context loggers and the EventDispatcher, to a
 * LogRecorder that keeps their texts and fields. The number passed to GetLogger is the verbosity
 * limit of the recording end. Subscribers sit in front of that limit, so they can hear events that
 * the recorder doesn't get.
 */
#include "core/TypedEvent.h"
#include "tests/support/Assertions.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/LogRecorder.h"

namespace Tarn {
namespace {

using testing::ElementsAre;
using Testing::LogRecorder;
using testing::Pair;
using testing::UnorderedElementsAre;

TEST(PatchLogger, VerbosityFiltersPlainRecordsButNotEvents) {
    LogRecorder log;
    const PatchLogger logger = log.GetLogger(1);
    LogVerbose(logger, "verbose");
    LogVerbose<2>(logger, "very verbose");
    // This event is recorded although its verbosity of 2 is above the limit of 1 that drops the
    // plain record before it.
    LogStructuredEvent(logger, "a.event", "Wrote {size}", 5u);
    ASSERT_THAT(log.Texts(), ElementsAre("verbose", "Wrote 5"));
    EXPECT_THAT(log.Records()[1].fields,
                UnorderedElementsAre(Pair("event", "a.event"), Pair("verbosity_int", 2), Pair("size", 5u)));
}

TEST(PatchLogger, AFailuresMessageIsNotRenderedAgain) {
    LogRecorder log;
    // The value contains %20 and {c}, which would change if the finished message were taken for a
    // template again.
    LogFailureEvent(log.GetLogger(), LogLevel::Warn, 0, "a.failed", MakeFailure("No {url}", "http://h/a%20b/{c}"));
    EXPECT_THAT(log.Texts(), ElementsAre("No http://h/a%20b/{c}"));
    EXPECT_THAT(log.Records()[0].fields, UnorderedElementsAre(Pair("event", "a.failed"), Pair("url", testing::_)));
}

TEST(PatchLogger, ContextAddsItsPrefixAndTheFieldsARecordLacks) {
    LogRecorder log;
    // Both sides have x: the record's 2 wins over the context's 1, and y is filled in from the
    // context.
    LogWithFields(MakeContextLogger(log.GetLogger(), "Repair: ", {{"x", 1}, {"y", 1}}), "x is {x}", 2);
    ASSERT_THAT(log.Texts(), ElementsAre("Repair: x is 2"));
    EXPECT_THAT(log.Records()[0].fields, UnorderedElementsAre(Pair("x", 2), Pair("y", 1)));
}

TEST(PatchLogger, ARecordsNumbersIgnoreTheProcessLocale) {
    const Testing::CommaLocale comma;
    SKIP_WITHOUT(comma);
    LogRecorder log;
    LogWithFields(log.GetLogger(), "Update completed in {duration:.1f} secs at {rate} and {#share}", 2.5, 0.75, 9.0);
    ASSERT_THAT(log.Texts(), ElementsAre("Update completed in 2.5 secs at 0.75 and 9"));
    EXPECT_THAT(log.Records()[0].fields,
                UnorderedElementsAre(Pair("duration", 2.5), Pair("rate", 0.75), Pair("share_float", 9.0)));
    // With @str the field holds text with six decimals instead of the number.
    const Failure failure = MakeFailure("Slow at {rate@str}", 0.5);
    EXPECT_THAT(failure.GetFields(), UnorderedElementsAre(Pair("rate", "0.500000")));
}

TEST(EventDispatcher, DeliversEveryEventAndForwardsWhatTheVerbosityAdmits) {
    LogRecorder log;
    EventDispatcher dispatcher(log.GetLogger(1));
    const PatchLogger logger = dispatcher.GetLogger();
    std::vector<std::string> heard;
    // A second subscription to the same event replaces the first, so this handler must not run.
    dispatcher.Subscribe("a", [](const FieldMap&, const std::string&) { FAIL() << "was replaced"; });
    dispatcher.Subscribe("a", [&](const FieldMap&, const std::string& text) {
        heard.push_back(text);
        // Emitting from inside a handler requires that the dispatcher can be entered again during
        // a delivery. "nested" has no subscriber but still reaches the recorder.
        if (text == "quiet") EmitVerboseEvent(logger, "b", {}, "nested");
    });

    EmitStructuredEvent(logger, LogLevel::Okay, 2, "a", {}, "quiet");
    EmitVerboseEvent(logger, "a", {}, "loud");
    EmitVerboseEvent(logger, "a", {}, "");
    LogWithFields(logger, "plain");
    EXPECT_THAT(heard, ElementsAre("quiet", "loud", ""));
    // "quiet" has verbosity 2, above the limit of 1, and the empty text isn't recorded either,
    // though both were heard.
    EXPECT_THAT(log.Texts(), ElementsAre("nested", "loud", "plain"));
}

TEST(TypedEvent, FillsARecordOrWarnsOfAWrongType) {
    struct Event {
        uint64_t size;
        std::string url;
    };
    LogRecorder log;
    EventDispatcher dispatcher(log.GetLogger(0));
    std::vector<std::pair<uint64_t, std::string>> heard;
    SubscribeTypedEvent<Event>(
        dispatcher, "a", {{"size", &Event::size}, {"url", &Event::url}},
        [&](const Event& event, const std::string&) { heard.emplace_back(event.size, event.url); });

    // The struct has no member for other, so it is passed over, and url, which the record lacks,
    // stays empty.
    LogStructuredEvent(dispatcher.GetLogger(), "a", "{size} {other}", 100u, 1.5);
    LogStructuredEvent(dispatcher.GetLogger(), "a", "{url}", "u");
    // A negative number doesn't fit the unsigned member, so the handler isn't called and a warning
    // is logged. The limit of 0 keeps the events themselves out of the recorder.
    LogStructuredEvent(dispatcher.GetLogger(), "a", "{size}", -1);
    EXPECT_THAT(heard, ElementsAre(Pair(100u, ""), Pair(0u, "u")));
    EXPECT_THAT(log.Texts(), ElementsAre("Failed to deserialize event of type a: Error deserializing field size: "
                                         "Incompatible value type"));
}

}  // namespace
}  // namespace Tarn
