#include "sdk/Epytext.h"

#include "core/CheckedFormat.h"
#include "core/Strings.h"

namespace Tarn {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

class EpytextDocument {
public:
    void AddParagraph(std::string_view text) {
        if (!text.empty()) text_.append(EscapeEpytext(text)).append(kLineEnd).append(kLineEnd);
    }

    // The line "@field name: body". The name and the body may be empty; the body is markup.
    void AddField(std::string_view field, std::string_view name, std::string_view body) {
        text_.append(field);
        if (!name.empty()) text_.append(" ").append(name);
        text_.append(":");
        if (!body.empty()) text_.append(" ").append(body);
        text_.append(kLineEnd);
    }

    // An argument or a struct's field: what it is for, then its type.
    template <class Record>
    void AddVariable(std::string_view field, const Record& variable) {
        AddField(field, variable.name, EscapeEpytext(variable.description));
        AddField("@type", variable.name, EpytextTypeName(variable.type) + (variable.optional ? " (optional)" : ""));
    }

    // Every document ends with its tags.
    std::string Finish(const TagList& tags) {
        if (!tags.empty()) AddField("@tags", {}, EscapeEpytext(JoinStrings(tags, ", ")));
        return text_;
    }

private:
    std::string text_;
};

}  // namespace

std::string WriteEpytextHelp(const FunctionDescriptor& function) {
    EpytextDocument document;
    document.AddParagraph(function.description);
    document.AddParagraph(function.help);
    for (const ArgumentRecord& argument : function.arguments) document.AddVariable("@param", argument);
    if (function.result.IsSet()) document.AddField("@rtype", {}, EpytextTypeName(function.result));
    return document.Finish(function.tags);
}

std::string WriteEpytextHelp(const TypeRecord& type) {
    EpytextDocument document;
    document.AddParagraph(type.description);
    for (const FieldRecord& field : type.fields) document.AddVariable("@ivar", field);
    for (const auto& [name, value] : type.enumValues) {
        std::string body = std::to_string(value.value);
        if (!value.description.empty()) body.append(", ").append(value.description);
        document.AddField("@cvar", name, EscapeEpytext(body));
    }
    return document.Finish(type.tags);
}

std::string WriteEpytextHelp(const EventRecord& event) {
    EpytextDocument document;
    document.AddParagraph(event.description);
    document.AddField("@type", {}, EpytextTypeName(event.PayloadType()));
    return document.Finish(event.tags);
}

std::string EpytextTypeName(const TypeRef& type) {
    switch (type.id) {
        case BindingTypeId::Blob:
            return "bytearray";
        case BindingTypeId::Vector:
            return CheckedFormat("list[%1]", EpytextTypeName(type.Element()));
        case BindingTypeId::Map:
            return CheckedFormat("dict[%1]", EpytextTypeName(type.Element()));
        case BindingTypeId::Enum:
        case BindingTypeId::Struct:
            return type.type ? CheckedFormat("L{%1}", type.type->name) : BindingTypeName(type.id);
        default:
            return BindingTypeName(type.id);
    }
}

std::string EscapeEpytext(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        if (character == '\0') break;
        if (character == '-' && escaped.empty()) {
            escaped += "E{-}";
        } else if (character == '{') {
            escaped += "E{lb}";
        } else if (character == '}') {
            escaped += "E{rb}";
        } else {
            escaped += character;
        }
    }
    return escaped;
}

}  // namespace Tarn
