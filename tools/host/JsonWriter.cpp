#include "tools/host/JsonWriter.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>

namespace Tarn::StandIn {
namespace {

bool Write(rapidjson::Writer<rapidjson::StringBuffer>& writer, const BindingValue& value) {
    using enum BindingValueKind;
    switch (value.GetKind()) {
        case Empty:
            return writer.Null();
        case Bool:
            return writer.Bool(value.GetBool());
        case Signed:
            return writer.Int64(value.GetSigned());
        case Unsigned:
            return writer.Uint64(value.GetUnsigned());
        case Collection:
            writer.StartArray();
            for (const BindingValue& element : value.Elements()) Write(writer, element);
            return writer.EndArray();
        case Structure:
            writer.StartObject();
            for (const auto& [name, field] : value.Fields()) {
                writer.Key(name.c_str());
                Write(writer, field);
            }
            return writer.EndObject();
        case Float:
            if (std::isfinite(value.GetFloat())) return writer.Double(value.GetFloat());
            [[fallthrough]];
        default:
            return writer.String(value.ToText().c_str());
    }
}

}  // namespace

std::string ToJson(const BindingValue& value) {
    rapidjson::StringBuffer text;
    rapidjson::Writer writer(text);
    Write(writer, value);
    return text.GetString();
}

}  // namespace Tarn::StandIn
