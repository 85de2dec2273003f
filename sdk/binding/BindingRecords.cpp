/*
 * Fills and searches the plain records that describe types, functions and arguments. The type half
 * and the name half of an argument are written by separate calls, in either order, and whichever
 * comes first makes room for the record. Nothing here takes a lock.
 */
#include "sdk/binding/BindingRecords.h"

#include <array>

#include "core/EnumName.h"

namespace Tarn {
namespace {

// Index 2 in an empty list creates three records, the first two blank. Growing may move the
// records, so a reference from an earlier call must not be kept.
ArgumentRecord& ArgumentAt(FunctionDescriptor& function, size_t index) {
    if (index >= function.arguments.size()) function.arguments.resize(index + 1);
    return function.arguments[index];
}

}  // namespace

const char* BindingTypeName(BindingTypeId id) {
    // The names stand in the order of the ids' numbers, for example "string" at 12, so a new id
    // needs its name at the same position.
    static constexpr std::array kNames = {"",       "bool",   "int8",   "uint8",  "int16",    "uint16", "int32",
                                          "uint32", "int64",  "uint64", "float",  "double",   "string", "object",
                                          "blob",   "vector", "enum",   "struct", "callback", "map"};
    return EnumName(id, kNames);
}

void AddTag(TagList& tags, std::string_view tag) {
    if (!tag.empty()) tags.emplace_back(tag);
}

void AddTags(TagList& tags, const TagList& more) {
    for (const std::string& tag : more) AddTag(tags, tag);
}

void AddEnumValue(TypeRecord& type, std::string_view name, int32_t value, std::string_view description) {
    type.enumValues[std::string(name)] = {value, std::string(name), std::string(description)};
}

const EnumValueRecord* FindEnumValue(const TypeRecord& type, int32_t number) {
    // The map is ordered by name, so of "Alpha" and "Beta" with the same number, "Alpha" is
    // returned.
    for (const auto& [name, record] : type.enumValues) {
        if (record.value == number) return &record;
    }
    return nullptr;
}

void SetArgumentType(FunctionDescriptor& function, size_t index, TypeRef type, bool optional) {
    ArgumentRecord& argument = ArgumentAt(function, index);
    argument.type = type;
    argument.optional = optional;
}

void AddFunctionArgument(FunctionDescriptor& function, size_t index, std::string_view name,
                         std::string_view description, TypeRef overrideType) {
    ArgumentRecord& argument = ArgumentAt(function, index);
    argument.name = name;
    argument.description = description;
    argument.overrideType = overrideType;
}

}  // namespace Tarn
