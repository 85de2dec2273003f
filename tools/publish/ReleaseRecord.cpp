#include "tools/publish/ReleaseRecord.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <limits>

#include "core/Clock.h"
#include "core/Unicode.h"

namespace Tarn::Publish {
namespace {

constexpr const char* kVersionName = "version";
// Far beyond any record's size, and small enough to be read whole.
constexpr uint64_t kMaxRecordSize = 16 * 1024 * 1024;
constexpr std::string_view kFirstRecord =
    R"({"version": 0, "toggles": {}, "client_patch_url": "", "game_patch_url": "", "timestamp": ""})";

const char* UrlName(Component component) {
    return component == Component::Game ? "game_patch_url" : "client_patch_url";
}

// Empty when the document, which starts at that byte of the file, is a record whose version can be raised, and
// otherwise what is wrong with it.
std::string FindRecordFault(const rapidjson::Document& document, size_t start) {
    if (document.HasParseError()) {
        return CheckedFormat("it is no JSON: %1 at byte %2", rapidjson::GetParseError_En(document.GetParseError()),
                             start + document.GetErrorOffset());
    }
    if (!document.IsObject()) return "it is no JSON object";
    const auto version = document.FindMember(kVersionName);
    if (version == document.MemberEnd()) return "it has no \"version\"";
    if (!version->value.IsInt()) return "its \"version\" is no whole number that fits in 32 bits";
    if (version->value.GetInt() == std::numeric_limits<int32_t>::max()) {
        return "its \"version\" is the highest there is, so no version can follow it";
    }
    return "";
}

}  // namespace

Maybe<ReleaseRecord> ReleaseRecord::Load(PatchFileSystem& fileSystem, const std::string& path) {
    Maybe<std::string> file = fileSystem.ReadWholeFile(path, kMaxRecordSize);
    if (!file && file.GetFailure().GetCode() == FailureCode::FileNotFound) file = std::string(kFirstRecord);
    TARN_ASSIGN(const std::string json, std::move(file), "Error reading {path}", path);

    ReleaseRecord record;
    const size_t start = Utf8ByteOrderMarkSize(json);  // which installs read past
    record.document_.Parse<rapidjson::kParseFullPrecisionFlag>(json.c_str() + start);
    if (const std::string fault = FindRecordFault(record.document_, start); !fault.empty()) {
        return MakeFailure(FailureCode::CorruptData, "Invalid release record {path}: {reason}", path, fault);
    }
    return record;
}

int32_t ReleaseRecord::GetVersion() const { return document_[kVersionName].GetInt(); }

std::string ReleaseRecord::GetManifestUrl(Component component) const {
    const auto url = document_.FindMember(UrlName(component));
    return url != document_.MemberEnd() && url->value.IsString() ? url->value.GetString() : "";
}

void ReleaseRecord::Advance(Component component, const std::string& manifestUrl) {
    document_[kVersionName] = GetVersion() + 1;
    SetText(UrlName(component), manifestUrl);
    SetText("timestamp", FormatIso8601Utc(std::chrono::floor<std::chrono::seconds>(SystemNow().time_since_epoch())));
}

std::string ReleaseRecord::ToJson() const {
    rapidjson::StringBuffer json;
    rapidjson::PrettyWriter writer(json);
    document_.Accept(writer);
    return std::string(json.GetString()) + "\n";
}

void ReleaseRecord::SetText(const char* name, const std::string& text) {
    if (!document_.HasMember(name)) document_.AddMember(rapidjson::StringRef(name), "", document_.GetAllocator());
    document_[name].SetString(text.c_str(), document_.GetAllocator());
}

}  // namespace Tarn::Publish
