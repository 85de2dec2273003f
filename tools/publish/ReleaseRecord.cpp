#include "tools/publish/ReleaseRecord.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <limits>

#include "core/Clock.h"

namespace Tarn::Publish {
namespace {

constexpr const char* kVersionName = "version";
constexpr std::string_view kFirstRecord =
    R"({"version": 0, "toggles": {}, "client_patch_url": "", "game_patch_url": "", "timestamp": ""})";

const char* UrlName(Component component) {
    return component == Component::Game ? "game_patch_url" : "client_patch_url";
}

bool HasVersionToAdvance(const rapidjson::Document& document) {
    if (document.HasParseError() || !document.IsObject() || !document.HasMember(kVersionName)) return false;
    const rapidjson::Value& version = document[kVersionName];
    return version.IsInt() && version.GetInt() < std::numeric_limits<int32_t>::max();
}

}  // namespace

Maybe<ReleaseRecord> ReleaseRecord::Load(PatchFileSystem& fileSystem, const std::string& path) {
    Maybe<std::string> file = fileSystem.ReadWholeFile(path);
    if (!file && file.GetFailure().GetCode() == FailureCode::FileNotFound) file = std::string(kFirstRecord);
    TARN_ASSIGN(const std::string json, std::move(file), "Error reading {path}", path);

    ReleaseRecord record;
    record.document_.Parse<rapidjson::kParseFullPrecisionFlag>(json.c_str());
    if (!HasVersionToAdvance(record.document_)) {
        return MakeFailure(FailureCode::CorruptData, "Invalid release record {path}", path);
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
