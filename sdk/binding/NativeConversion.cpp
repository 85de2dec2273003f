#include "sdk/binding/NativeConversion.h"

#include <cstddef>

#include "core/CheckedFormat.h"

namespace Tarn {
namespace {

using Kind = BindingValueKind;

bool HasContent(const BindingValue& value) {
    switch (value.GetKind()) {
        case Kind::Bool:
            return value.GetBool();
        case Kind::Signed:
            return value.GetSigned() != 0;
        case Kind::Unsigned:
            return value.GetUnsigned() != 0;
        case Kind::Float:
            return value.GetFloat() != 0;
        case Kind::Enum:
            return value.GetEnum().value != 0;
        default:
            return value.Count() > 0;
    }
}

bool IsLeftOut(const FieldRecord& field, const BindingValue& value) {
    return (field.optional && value.IsEmpty()) || (field.options.omitWhenEmpty && !HasContent(value));
}

void RequireStructure(BindingResult& result, const BindingValue& value, std::string_view name,
                      std::string_view typeName) {
    if (!result.IsOk() || value.GetKind() == Kind::Structure) return;
    result.SetError(
        CheckedFormat("Couldn't assign value to '%1' of type %2 because the input not a structure.", name, typeName));
}

}  // namespace

void ValueToStruct(BindingResult& result, void* native, const BindingValue& value, std::string_view name,
                   const TypeRecord* type, const BindingRegistry& registry) {
    if (!RequireValue(result, value, name)) return;
    if (!type) {
        result.SetError(CheckedFormat(
            "Couldn't assign value to '%1' because the input is an unregistered structure or not a structure at all.",
            name));
        return;
    }
    RequireStructure(result, value, name, type->name);

    for (const FieldRecord& field : type->fields) {
        if (!result.IsOk()) return;
        const BindingValue& input = value.FindField(field.name);
        if (!input.IsEmpty()) {
            field.converter.valueToNative(result, static_cast<std::byte*>(native) + field.offset, input, field.name,
                                          registry);
        } else if (field.options.required) {
            result.SetError(
                CheckedFormat("Couldn't assign value to '%1' of type %2 because the input structure doesn't have "
                              "required field '%3'.",
                              name, type->name, field.name));
        }
    }
}

BindingResult StructToValue(const void* native, const TypeRecord* type, const BindingRegistry& registry) {
    if (!type) return BindingResult::Error("Couldn't convert native value because it's an unregistered structure.");

    BindingValue value;
    value.MakeStructure();
    for (const FieldRecord& field : type->fields) {
        BindingResult member =
            field.converter.nativeToValue(static_cast<const std::byte*>(native) + field.offset, registry);
        if (!member.IsOk()) return member;
        if (!IsLeftOut(field, member.Value())) value.GetOrAddField(field.name) = std::move(member.Value());
    }
    return value;
}

int32_t ValueToEnum(BindingResult& result, const BindingValue& value, std::string_view name, StaticType type,
                    const BindingRegistry& registry) {
    if (const TypeRecord* record = registry.FindRegisteredType(type)) return ValueToEnum(result, value, name, *record);
    // An enum that is not declared has no values, and only its key to go by.
    return ValueToEnum(result, value, name, TypeRecord{.name = type.Name()});
}

const BindingValue::Collection& RequireElements(BindingResult& result, const BindingValue& value,
                                                std::string_view name) {
    if (value.GetKind() != Kind::Collection) {
        result.SetError(
            CheckedFormat("Couldn't assign value to '%1' of type vector because the input not a collection.", name));
    }
    return value.Elements();
}

const BindingValue::Structure& RequireFields(BindingResult& result, const BindingValue& value, std::string_view name) {
    RequireStructure(result, value, name, BindingTypeName(BindingTypeId::Map));
    return value.Fields();
}

}  // namespace Tarn
