#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/FormatArg.h"

namespace Tarn::StructuredLogging {

// A typed value that a failure, a log record or an event carries beside its text.
class Field {
public:
    enum class Tag : uint32_t { None, Bool, Signed, Unsigned, Double, String };

    Field() = default;
    Field(std::string text) : value_(std::move(text)) {}
    // Integers widen to 64 bits and keep their signedness, enumerations are signed, and every text becomes UTF-8.
    explicit Field(const FormatArg& value);
    template <class T>
    requires std::is_constructible_v<FormatArg, const T&> Field(const T& value) : Field(FormatArg(value)) {}

    Tag GetTag() const { return static_cast<Tag>(value_.index()); }

    // The value when it is exactly a T (bool, int64_t, uint64_t, double or std::string), else null.
    template <class T>
    const T* Get() const {
        return std::get_if<T>(&value_);
    }

    // "true" or "false", a number in decimal (a double with six decimals), or the text itself.
    std::string ToString() const;

    bool operator==(const Field&) const = default;

private:
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string> value_;
};

// Fields by name, at most one each, in no defined order. Records have few fields, so a flat list is the fastest map.
class FieldMap {
public:
    using Entry = std::pair<std::string, Field>;
    using value_type = Entry;
    using const_iterator = std::vector<Entry>::const_iterator;

    FieldMap() = default;
    FieldMap(std::initializer_list<Entry> entries);

    // Adds the field, or replaces the one of that name.
    void Set(std::string_view name, Field field);
    // Sets every field of the other map.
    void Merge(FieldMap other);
    void Erase(std::string_view name);
    void Reserve(size_t count) { entries_.reserve(count); }

    // Null when there is no field of that name.
    const Field* Find(std::string_view name) const;

    // Null also when the field holds another type.
    template <class T>
    const T* Get(std::string_view name) const {
        const Field* field = Find(name);
        return field ? field->Get<T>() : nullptr;
    }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace Tarn::StructuredLogging

namespace Tarn {
using StructuredLogging::Field;
using StructuredLogging::FieldMap;
}  // namespace Tarn
