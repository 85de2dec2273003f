#include "core/PatchLogger.h"

namespace Tarn {

int64_t GetVerbosity(const FieldMap& fields) {
    const int64_t* verbosity = fields.Get<int64_t>(kVerbosityField);
    return verbosity ? *verbosity : 0;
}

void InvokeLogSink(const PatchLogger& logger, LogLevel level, const FieldMap& fields, const std::string& text) {
    if (logger.sink) logger.sink(level, fields, text);
}

PatchLogger MakeContextLogger(const PatchLogger& source, std::string prefix, FieldMap boundFields) {
    if (!source.sink) return {};
    auto forward = [sink = source.sink, prefix = std::move(prefix), bound = std::move(boundFields)](
                       LogLevel level, const FieldMap& fields, const std::string& text) {
        if (bound.empty()) return sink(level, fields, prefix + text);
        FieldMap merged = bound;
        merged.Merge(fields);
        sink(level, merged, prefix + text);
    };
    return {std::move(forward), source.verbosity};
}

void EmitStructuredEvent(const PatchLogger& logger, LogLevel level, int32_t verbosity, std::string_view event,
                         FieldMap fields, const std::string& text) {
    fields.Set(kEventField, event);
    if (verbosity > 0) fields.Set(kVerbosityField, verbosity);
    InvokeLogSink(logger, level, fields, text);
}

void EmitVerboseEvent(const PatchLogger& logger, std::string_view event, FieldMap fields, const std::string& text) {
    EmitStructuredEvent(logger, LogLevel::Okay, 1, event, std::move(fields), text);
}

void LogFailureEvent(const PatchLogger& logger, LogLevel level, int32_t verbosity, std::string_view event,
                     const Failure& failure) {
    EmitStructuredEvent(logger, level, verbosity, event, failure.GetFields(), std::string(failure.Message()));
}

void LogFailure(const PatchLogger& logger, LogLevel level, const Failure& failure, FieldMap extraFields) {
    if (!logger.sink) return;
    extraFields.Merge(failure.GetFields());
    logger.sink(level, extraFields, std::string(failure.Message()));
}

void LogFailureWarning(const PatchLogger& logger, const Failure& failure) {
    LogFailure(logger, LogLevel::Warn, failure);
}

void LogFailureError(const PatchLogger& logger, const Failure& failure) {
    LogFailure(logger, LogLevel::Error, failure);
}

void LogVerboseFailure(const PatchLogger& logger, const Failure& failure) {
    if (logger.verbosity >= 1) LogFailure(logger, LogLevel::Okay, failure, {{std::string(kVerbosityField), 1}});
}

}  // namespace Tarn
