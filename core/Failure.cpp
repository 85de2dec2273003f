#include "core/Failure.h"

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

Failure& PrefixFailureMessage(Failure& failure, std::string_view context) {
    failure.message_ = CheckedFormat("%1: %2", context, failure.Message());
    return failure;
}

}  // namespace Tarn
