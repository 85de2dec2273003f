/*
 * Turns the text of a request into BindingValues. The query splits into decoded name and value
 * pairs, one parameter's text is read by its content type or, failing that, by its look, and a
 * body by its content type alone. Content types are compared as prefixes without regard to case,
 * so "Application/JSON; charset=utf-8" still selects JSON. A reader's failure comes back as a
 * failed BindingResult, and no state is kept between calls.
 */
#include "sdk/api/RequestDecoding.h"

#include "core/CheckedFormat.h"
#include "core/HttpText.h"
#include "core/Strings.h"
#include "sdk/readers/JsonReader.h"
#include "sdk/readers/MessagePackReader.h"
#include "sdk/readers/YamlReader.h"

namespace Tarn {
namespace {

constexpr std::string_view kMessagePackType = "application/x-msgpack";
constexpr std::string_view kJsonType = "application/json";

}  // namespace

TextMap ParseQueryString(std::string_view query) {
    TextMap parameters;
    if (query.empty()) return parameters;
    for (const std::string_view piece : SplitString(query, "&")) {
        // The first "=" divides the pair, so "a=b=c" gives "a" the value "b=c". Without one, the
        // whole piece is the name and its value is empty.
        const size_t equals = piece.find('=');
        parameters[UrlDecode(piece.substr(0, equals))] =
            equals == piece.npos ? "" : UrlDecode(piece.substr(equals + 1));
    }
    return parameters;
}

BindingResult DecodeParameter(std::string_view text, const ParameterSource& source) {
    // An argument that is no container is not sniffed, so a string argument keeps the text "[1]"
    // as it is.
    const bool sniff = source.isContainer && source.contentType.empty();
    const auto hasType = [&](std::string_view type) { return StartsWithNoCase(source.contentType, type); };
    const auto explain = [&](BindingResult read, std::string_view format) {
        if (!read.IsOk()) read.SetError(CheckedFormat(format, source.name, source.functionName, read.GetError()));
        return read;
    };

    if (hasType(kMessagePackType) || (sniff && LooksLikeMessagePackContainer(text))) {
        return explain(ParseMessagePack(text).result,
                       "Couldn't deserialize MessagePack value for parameter '%1' of '%2': %3");
    }
    if (hasType(kJsonType) || (sniff && LooksLikeJson(text))) {
        return explain(ParseJsonText(text), "Couldn't deserialize JSON value for parameter '%1' of '%2': %3");
    }
    if (hasType("text/x-yaml") || (sniff && LooksLikeYamlDocument(text))) {
        return explain(ParseYamlText(text), "Couldn't deserialize YAML value for parameter '%1' of '%2': %3");
    }
    if (hasType("application/octet-stream")) return MakeBlobValue(text);
    return MakeStringValue(text);
}

BindingResult DecodeBody(std::string_view body, std::string_view contentType) {
    const auto hasType = [&](std::string_view type) { return StartsWithNoCase(contentType, type); };
    if (hasType(kMessagePackType)) {
        MessagePackResult read = ParseMessagePack(body);
        if (read.result.IsOk() && read.consumed != body.size()) {
            return BindingResult::Error("Extra MessgePack data found in body");
        }
        // A member of a local is not moved by a plain return, so the move is spelled out to avoid
        // a copy.
        return std::move(read.result);
    }

    // The text formats end at the first NUL. MessagePack is handled above this cut because zero
    // bytes are part of its data.
    const std::string_view text = body.substr(0, body.find('\0'));
    if (hasType(kJsonType) || hasType("application/vnd.api+json")) return ParseJsonText(text);
    if (hasType("application/x-yaml")) return ParseYamlText(text);
    return BindingResult::Error("Unsupported body content type");
}

}  // namespace Tarn
