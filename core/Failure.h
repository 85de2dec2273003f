#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/Field.h"
#include "core/NamedFormat.h"
#include "core/StaticText.h"

namespace Tarn {

// A failure may also carry a foreign number as its code: a system error code, or the status of a host request.
enum class FailureCode : uint32_t {
    Unspecified = 0,
    Cancelled = 1,
    NoDiskSpace = 2,
    AccessDenied = 3,
    FileNotFound = 4,
    DownloaderConnection = 5,
    DownloaderClientError = 6,
    DownloaderServerError = 7,
    DownloaderAuthorization = 8,
    DownloadedCorruptData = 9,
    CorruptData = 10,
    AddressResolution = 11,
    FileLocked = 12,
    InvalidArgument = 13,
};

// The enumerator's name, or "Unknown".
const char* FailureCodeName(FailureCode code);

// The field that mirrors every code but Unspecified.
inline constexpr std::string_view kFailureCodeField = "failureCode_int";

// The error value of the whole system: a code, a message, and the values that went into the message as fields.
// Failures are returned in a Maybe, never thrown.
class Failure {
public:
    // The empty failure, which stands for the absence of one.
    Failure() = default;
    // A fixed message, kept without a copy and not read as a template.
    explicit Failure(StaticText message) : message_(message.c_str()) {}
    Failure(FailureCode code, StaticText message) : Failure(message) { WithCode(code); }
    // A message that is rendered already.
    static Failure FromText(std::string message, FieldMap fields = {});

    // False only for the empty failure.
    bool IsSet() const { return GetMessageText() != nullptr; }
    FailureCode GetCode() const { return code_; }
    // Null for the empty failure.
    const char* GetMessageText() const;
    // The same text, but empty for the empty failure.
    std::string_view Message() const { return IsSet() ? GetMessageText() : ""; }
    const FieldMap& GetFields() const { return fields_; }
    FieldMap& GetFields() { return fields_; }

    Failure& WithCode(FailureCode code);
    // The given fields replace those of the same name.
    Failure& AddFields(FieldMap fields);

private:
    friend Failure& PrefixFailureMessage(Failure& failure, std::string_view context);

    FailureCode code_ = FailureCode::Unspecified;
    std::variant<const char*, std::string> message_ = static_cast<const char*>(nullptr);
    FieldMap fields_;
};

// Puts "context: " in front of the message. A result of more than kMaxFormattedLength bytes keeps its start and its
// end, where the reason is, and loses its middle to "...".
Failure& PrefixFailureMessage(Failure& failure, std::string_view context);

inline Failure MakeCancelledFailure() { return Failure(FailureCode::Cancelled, "Cancelled"); }
inline bool IsCancelled(const Failure& failure) { return failure.GetCode() == FailureCode::Cancelled; }

// Builds a failure from a named template (see NamedFormat.h):
//   MakeFailure(FailureCode::CorruptData, "Manifest too large at {size} bytes", size)
template <class... Values>
Failure MakeFailure(FailureCode code, StaticText format, const Values&... values) {
    FieldMap fields;
    std::string message = RenderNamed(fields, format, values...);
    return std::move(Failure::FromText(std::move(message), std::move(fields)).WithCode(code));
}

template <class... Values>
Failure MakeFailure(StaticText format, const Values&... values) {
    return MakeFailure(FailureCode::Unspecified, format, values...);
}

// Puts the rendered context in front of the message and adds its values to the fields. The code stays.
template <class... Values>
Failure& AddFailureContext(Failure& failure, StaticText format, const Values&... values) {
    return PrefixFailureMessage(failure, RenderNamed(failure.GetFields(), format, values...));
}

template <class... Values>
Failure AddFailureContext(Failure&& failure, StaticText format, const Values&... values) {
    return std::move(AddFailureContext(failure, format, values...));
}

}  // namespace Tarn
