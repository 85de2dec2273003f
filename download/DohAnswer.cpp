#include "download/DohAnswer.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace Tarn {
namespace {

// Null also when the value is no object.
const rapidjson::Value* FindMember(const rapidjson::Value& value, const char* name) {
    return value.IsObject() && value.HasMember(name) ? &value[name] : nullptr;
}

Maybe<void> ReadEntry(const rapidjson::Value& entry, DnsRecordType wanted, AddressList& addresses) {
    if (!entry.IsObject()) return Failure("Error parsing response: Answer entry is not an object");
    const rapidjson::Value* type = FindMember(entry, "type");
    if (!type) return Failure("Error parsing response: Answer entry has no type member");
    if (!type->IsInt()) return Failure("Error parsing response: Answer entry type is not a number");
    if (type->GetInt() != static_cast<int>(wanted)) return kSuccess;

    const rapidjson::Value* data = FindMember(entry, "data");
    if (!data) return Failure("Error parsing response: Answer entry has no data member");
    if (!data->IsString()) return Failure("Error parsing response: Answer entry data is not a string");
    addresses.emplace_back(data->GetString(), data->GetStringLength());
    return kSuccess;
}

}  // namespace

Maybe<AddressList> ParseDohAnswer(std::string_view body, DnsRecordType type) {
    rapidjson::Document document;
    // Iteratively, so that nesting cannot exhaust the stack.
    document.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
    if (document.HasParseError()) {
        return MakeFailure("Error parsing response: {error}", rapidjson::GetParseError_En(document.GetParseError()));
    }
    const rapidjson::Value* answer = FindMember(document, "Answer");
    if (!answer) return Failure("Error parsing response: No Answer member");
    if (!answer->IsArray()) return Failure("Error parsing response: Answer is not an array");

    AddressList addresses;
    for (const rapidjson::Value& entry : answer->GetArray()) TARN_TRY(ReadEntry(entry, type, addresses));
    return addresses;
}

}  // namespace Tarn
