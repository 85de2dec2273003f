#include "core/Field.h"

#include <algorithm>

#include "core/CheckedFormat.h"
#include "core/Unicode.h"

namespace Tarn::StructuredLogging {

Field::Field(const FormatArg& value) {
    switch (value.kind) {
        case FormatArg::Kind::Bool:
            value_ = value.bits != 0;
            break;
        case FormatArg::Kind::Char:
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Enum:
            value_ = static_cast<int64_t>(value.bits);
            break;
        case FormatArg::Kind::Unsigned:
            value_ = value.bits;
            break;
        case FormatArg::Kind::Double:
            value_ = value.real;
            break;
        case FormatArg::Kind::Text:
            value_.emplace<std::string>(value.text);
            break;
        case FormatArg::Kind::WideText:
            value_ = WideToUtf8(value.wideText);
            break;
    }
}

std::string Field::ToString() const {
    if (const auto* flag = Get<bool>()) return *flag ? "true" : "false";
    if (const auto* number = Get<int64_t>()) return std::to_string(*number);
    if (const auto* number = Get<uint64_t>()) return std::to_string(*number);
    if (const auto* number = Get<double>()) return CheckedFormat("%f", *number);
    if (const auto* text = Get<std::string>()) return *text;
    return "";
}

FieldMap::FieldMap(std::initializer_list<Entry> entries) {
    Reserve(entries.size());
    for (const auto& [name, field] : entries) Set(name, field);
}

void FieldMap::Set(std::string_view name, Field field) {
    const auto existing = std::ranges::find(entries_, name, &Entry::first);
    if (existing == entries_.end()) {
        entries_.emplace_back(name, std::move(field));
    } else {
        existing->second = std::move(field);
    }
}

void FieldMap::Merge(FieldMap other) {
    for (Entry& entry : other.entries_) Set(entry.first, std::move(entry.second));
}

void FieldMap::Erase(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.first == name; });
}

const Field* FieldMap::Find(std::string_view name) const {
    const auto entry = std::ranges::find(entries_, name, &Entry::first);
    return entry == entries_.end() ? nullptr : &entry->second;
}

}  // namespace Tarn::StructuredLogging
