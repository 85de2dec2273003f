#include "core/Failure.h"

#include "core/CheckedFormat.h"
#include "core/EnumName.h"

namespace Tarn {

const char* FailureCodeName(FailureCode code) {
    static constexpr const char* kNames[] = {
        "Unspecified",
        "Cancelled",
        "NoDiskSpace",
        "AccessDenied",
        "FileNotFound",
        "DownloaderConnection",
        "DownloaderClientError",
        "DownloaderServerError",
        "DownloaderAuthorization",
        "DownloadedCorruptData",
        "CorruptData",
        "AddressResolution",
        "FileLocked",
        "InvalidArgument",
    };
    return EnumName(code, kNames, "Unknown");
}

Failure Failure::FromText(std::string message, FieldMap fields) {
    Failure failure;
    failure.message_ = std::move(message);
    failure.fields_ = std::move(fields);
    return failure;
}

const char* Failure::GetMessageText() const {
    const auto* owned = std::get_if<std::string>(&message_);
    return owned ? owned->c_str() : std::get<const char*>(message_);
}

Failure& Failure::WithCode(FailureCode code) {
    code_ = code;
    if (code == FailureCode::Unspecified) {
        fields_.Erase(kFailureCodeField);
    } else {
        fields_.Set(kFailureCodeField, static_cast<int32_t>(code));
    }
    return *this;
}

Failure& Failure::AddFields(FieldMap fields) {
    fields_.Merge(std::move(fields));
    return *this;
}

namespace {

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The most bytes that follow the first of a UTF-8 character.
constexpr size_t kMaxContinuationBytes = 3;

}  // namespace

Failure& PrefixFailureMessage(Failure& failure, std::string_view context) {
    std::string message = std::string(context).append(": ").append(failure.Message());
    // A message ends with its reason, behind every context that its callers put in front, and so past the bound a
    // long text loses its middle, where the contexts meet, and keeps both ends whole.
    if (message.size() > kMaxFormattedLength) {
        constexpr std::string_view kCut = "...";
        const size_t kept = kMaxFormattedLength - kCut.size();
        // Neither end takes part of a UTF-8 character. Bytes that are no UTF-8 may all look like the inside of one, and
        // so neither end moves by more than a character's length.
        size_t headEnd = kept / 2;
        for (size_t step = 0; step < kMaxContinuationBytes && IsContinuationByte(message[headEnd]); ++step) --headEnd;
        size_t tailStart = message.size() - (kept - kept / 2);
        for (size_t step = 0; step < kMaxContinuationBytes && IsContinuationByte(message[tailStart]); ++step) {
            ++tailStart;
        }
        message = message.substr(0, headEnd).append(kCut).append(message, tailStart);
    }
    failure.message_ = std::move(message);
    return failure;
}

}  // namespace Tarn
