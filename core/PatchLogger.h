// Log records and structured events of the patching library. Every call runs the sink on the calling thread, takes no
// lock and cannot fail; messages are named templates (see NamedFormat.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/Failure.h"
#include "core/LogRecord.h"

namespace Tarn {

// The name of a structured event, such as "executor.slice_written": a string.
inline constexpr std::string_view kEventField = "event";
// 1 for verbose and 2 for very verbose records, absent for ordinary ones: a signed integer.
inline constexpr std::string_view kVerbosityField = "verbosity_int";

// Must accept calls from several threads at once.
using LogSink = std::function<void(LogLevel level, const FieldMap& fields, const std::string& text)>;

// Held by value by every component. Without a sink, logging is off.
struct PatchLogger {
    LogSink sink;
    int32_t verbosity = 0;  // the most verbose records that its owner wants
};

// The record's verbosity; 0 when it has none.
int64_t GetVerbosity(const FieldMap& fields);

void InvokeLogSink(const PatchLogger& logger, LogLevel level, const FieldMap& fields, const std::string& text);

// A logger that puts the prefix before every text and adds the fields that a record doesn't have itself.
PatchLogger MakeContextLogger(const PatchLogger& source, std::string prefix, FieldMap boundFields = {});

// Structured events are emitted whatever the logger's verbosity: listeners need them, and dispatchers filter.

void EmitStructuredEvent(const PatchLogger& logger, LogLevel level, int32_t verbosity, std::string_view event,
                         FieldMap fields, const std::string& text);
// At level Okay and verbosity 1.
void EmitVerboseEvent(const PatchLogger& logger, std::string_view event, FieldMap fields, const std::string& text);
// With the failure's message and fields.
void LogFailureEvent(const PatchLogger& logger, LogLevel level, int32_t verbosity, std::string_view event,
                     const Failure& failure);

template <class... Values>
void LogStructuredEvent(const PatchLogger& logger, LogLevel level, int32_t verbosity, std::string_view event,
                        FieldMap fields, StaticText format, const Values&... values) {
    if (!logger.sink) return;
    const std::string text = RenderNamed(fields, format, values...);
    EmitStructuredEvent(logger, level, verbosity, event, std::move(fields), text);
}

// At level Okay and verbosity 2.
template <class... Values>
void LogStructuredEvent(const PatchLogger& logger, std::string_view event, StaticText format, const Values&... values) {
    LogStructuredEvent(logger, LogLevel::Okay, 2, event, {}, format, values...);
}

// Plain records.

template <class... Values>
void LogWithFields(const PatchLogger& logger, LogLevel level, FieldMap fields, StaticText format,
                   const Values&... values) {
    if (!logger.sink) return;
    const std::string text = RenderNamed(fields, format, values...);
    logger.sink(level, fields, text);
}

// At level Okay.
template <class... Values>
void LogWithFields(const PatchLogger& logger, StaticText format, const Values&... values) {
    LogWithFields(logger, LogLevel::Okay, {}, format, values...);
}

// Only for a logger that is at least this verbose: LogVerbose(logger, …) or LogVerbose<2>(logger, …).
template <int32_t Verbosity = 1, class... Values>
void LogVerbose(const PatchLogger& logger, StaticText format, const Values&... values) {
    if (logger.verbosity < Verbosity) return;
    FieldMap fields;
    fields.Set(kVerbosityField, Verbosity);
    LogWithFields(logger, LogLevel::Okay, std::move(fields), format, values...);
}

// The failure's fields replace extra fields of the same name.
void LogFailure(const PatchLogger& logger, LogLevel level, const Failure& failure, FieldMap extraFields = {});
void LogFailureWarning(const PatchLogger& logger, const Failure& failure);
void LogFailureError(const PatchLogger& logger, const Failure& failure);
// At level Okay and verbosity 1.
void LogVerboseFailure(const PatchLogger& logger, const Failure& failure);

}  // namespace Tarn
