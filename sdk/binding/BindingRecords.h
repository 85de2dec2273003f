// What a BindingRegistry knows of each declared type, function and event.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/binding/BindingResult.h"
#include "sdk/binding/StaticType.h"

namespace Tarn {

class BindingRegistry;
struct TypeRecord;

using TagList = std::vector<std::string>;

// The host reads these numbers in the API manifest.
enum class BindingTypeId : uint32_t {
    None = 0,
    Bool = 1,
    Int8 = 2,
    UInt8 = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    String = 12,
    Object = 13,  // a BindingValue, held unchanged
    Blob = 14,
    Vector = 15,
    Enum = 16,
    Struct = 17,
    Callback = 18,
    Map = 19,
};

// "" for None and for a number that is no id.
const char* BindingTypeName(BindingTypeId id);

// The type of a field, an argument or a result.
struct TypeRef {
    BindingTypeId id = BindingTypeId::None;
    BindingTypeId elementId = BindingTypeId::None;  // of a vector's elements or a map's values
    const TypeRecord* type = nullptr;               // of the struct or enum, or of such elements

    bool IsSet() const { return id != BindingTypeId::None; }
    TypeRef Element() const { return {elementId, BindingTypeId::None, type}; }
};

// The two conversions of one native member type, given the member's address.
struct NativeConverter {
    void (*valueToNative)(BindingResult& result, void* native, const BindingValue& value, std::string_view name,
                          const BindingRegistry& registry) = nullptr;
    BindingResult (*nativeToValue)(const void* native, const BindingRegistry& registry) = nullptr;
};

struct FieldOptions {
    bool omitWhenEmpty = false;  // false, zero and anything without content stay out of the converted value
    bool required = false;       // an incoming value must have the field
    TypeRef overrideType = {};   // when set, the API manifest shows this in place of the member's own type
};

struct FieldRecord {
    std::string name;
    std::string description;
    uint32_t offset = 0;
    TypeRef type;
    FieldOptions options;
    bool optional = false;  // the member is a std::optional
    NativeConverter converter;
};

struct EnumValueRecord {
    int32_t value = 0;
    std::string name;
    std::string description;
};

struct TypeRecord {
    std::string name;
    StaticType staticType;
    uint32_t size = 0;
    bool isEnum = false;
    std::string nameSpace;
    std::string description;
    TagList tags;
    std::vector<FieldRecord> fields;                                 // in declaration order
    std::map<std::string, EnumValueRecord, std::less<>> enumValues;  // by name
};

struct ArgumentRecord {
    std::string name;
    std::string description;
    bool optional = false;
    TypeRef type;
    TypeRef overrideType;  // as for a field
};

struct FunctionDescriptor {
    std::string name;
    std::vector<ArgumentRecord> arguments;
    TypeRef result;
    TagList tags;
    std::string nameSpace;
    std::string description;
    std::string help;
    bool threadSafe = false;
    bool async = false;
};

struct EventRecord {
    std::string name;
    const TypeRecord* payload = nullptr;
    std::string nameSpace;
    std::string description;
    TagList tags;

    TypeRef PayloadType() const {
        return {.id = payload && payload->isEnum ? BindingTypeId::Enum : BindingTypeId::Struct, .type = payload};
    }
};

// Appends a tag unless it is empty. Duplicates stay.
void AddTag(TagList& tags, std::string_view tag);
void AddTags(TagList& tags, const TagList& more);

// Inserts the value, or replaces the one of the same name.
void AddEnumValue(TypeRecord& type, std::string_view name, int32_t value, std::string_view description);

// The first value in name order that has this number, or null.
const EnumValueRecord* FindEnumValue(const TypeRecord& type, int32_t number);
inline bool IsEnumValue(const TypeRecord& type, int32_t number) { return FindEnumValue(type, number) != nullptr; }

// Each fills its half of the argument at `index`, growing the list as needed.
void SetArgumentType(FunctionDescriptor& function, size_t index, TypeRef type, bool optional);
void AddFunctionArgument(FunctionDescriptor& function, size_t index, std::string_view name,
                         std::string_view description = {}, TypeRef overrideType = {});

}  // namespace Tarn
