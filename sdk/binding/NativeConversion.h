// Conversion between BindingValue trees and native objects.
//
// The native types are bool, the integers, float, double, std::string, BindingValue, records and enums that have a
// TARN_TYPE_KEY, and std::optional, std::vector and string-keyed maps of these. Any thread may convert.
#pragma once

#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/binding/BindingRegistry.h"
#include "sdk/binding/ScalarConversion.h"

namespace Tarn {

// Specialised below for each family of native types.
template <class T>
struct NativeBinding;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// How the API describes T. An optional is described as its content, and void is not set. A record or enum must be
// declared by now for the reference to name it.
template <class T>
TypeRef TypeRefOf(const BindingRegistry& registry) {
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return NativeBinding<T>::Type(registry);
    }
}

// Fills `native` from `value`, or fails `result` with a message that calls the target `name`. Does nothing when
// `result` has already failed. What was converted before a failure is not rolled back.
template <class T>
void ValueToNative(BindingResult& result, T& native, const BindingValue& value, std::string_view name,
                   const BindingRegistry& registry) {
    if (result.IsOk()) NativeBinding<T>::Read(result, native, value, name, registry);
}

// Fails only on a record that is not declared. A disengaged optional gives an empty value.
template <class T>
BindingResult NativeToValue(const T& native, const BindingRegistry& registry) {
    return NativeBinding<T>::Write(native, registry);
}

// The untyped halves of the templates. `type` is null for a record that is not declared. Fields that `value` lacks keep
// their content, and fields that `type` lacks are ignored.
void ValueToStruct(BindingResult& result, void* native, const BindingValue& value, std::string_view name,
                   const TypeRecord* type, const BindingRegistry& registry);
BindingResult StructToValue(const void* native, const TypeRecord* type, const BindingRegistry& registry);
int32_t ValueToEnum(BindingResult& result, const BindingValue& value, std::string_view name, StaticType type,
                    const BindingRegistry& registry);

// The children of a value meant for a vector or a map. Another kind fails `result` and has none.
const BindingValue::Collection& RequireElements(BindingResult& result, const BindingValue& value,
                                                std::string_view name);
const BindingValue::Structure& RequireFields(BindingResult& result, const BindingValue& value, std::string_view name);

template <>
struct NativeBinding<bool> {
    static TypeRef Type(const BindingRegistry&) { return {BindingTypeId::Bool}; }
    static void Read(BindingResult& result, bool& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry&) {
        native = ValueToBool(result, value, name);
    }
    static BindingResult Write(bool native, const BindingRegistry&) { return MakeBoolValue(native); }
};

template <std::signed_integral T>
struct NativeBinding<T> {
    using enum BindingTypeId;
    static constexpr BindingTypeId kId = sizeof(T) == 1   ? Int8
                                         : sizeof(T) == 2 ? Int16
                                         : sizeof(T) == 4 ? Int32
                                                          : Int64;

    static TypeRef Type(const BindingRegistry&) { return {kId}; }
    static void Read(BindingResult& result, T& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry&) {
        using Limits = std::numeric_limits<T>;
        native = static_cast<T>(ValueToSigned(result, value, name, Limits::min(), Limits::max(), BindingTypeName(kId)));
    }
    static BindingResult Write(T native, const BindingRegistry&) { return MakeSignedValue(native); }
};

template <std::unsigned_integral T>
struct NativeBinding<T> {
    using enum BindingTypeId;
    static constexpr BindingTypeId kId = sizeof(T) == 1   ? UInt8
                                         : sizeof(T) == 2 ? UInt16
                                         : sizeof(T) == 4 ? UInt32
                                                          : UInt64;

    static TypeRef Type(const BindingRegistry&) { return {kId}; }
    static void Read(BindingResult& result, T& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry&) {
        using Limits = std::numeric_limits<T>;
        native = static_cast<T>(ValueToUnsigned(result, value, name, Limits::max(), BindingTypeName(kId)));
    }
    static BindingResult Write(T native, const BindingRegistry&) { return MakeUnsignedValue(native); }
};

template <std::floating_point T>
struct NativeBinding<T> {
    static constexpr BindingTypeId kId = std::is_same_v<T, float> ? BindingTypeId::Float : BindingTypeId::Double;

    static TypeRef Type(const BindingRegistry&) { return {kId}; }
    static void Read(BindingResult& result, T& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry&) {
        constexpr double kLargest = std::numeric_limits<T>::max();
        native = static_cast<T>(ValueToDouble(result, value, name, -kLargest, kLargest, BindingTypeName(kId)));
    }
    static BindingResult Write(T native, const BindingRegistry&) { return MakeFloatValue(native); }
};

template <>
struct NativeBinding<std::string> {
    static TypeRef Type(const BindingRegistry&) { return {BindingTypeId::String}; }
    static void Read(BindingResult& result, std::string& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry& registry) {
        native = ValueToString(result, value, name, registry);
    }
    static BindingResult Write(const std::string& native, const BindingRegistry&) { return MakeStringValue(native); }
};

template <>
struct NativeBinding<BindingValue> {
    static TypeRef Type(const BindingRegistry&) { return {BindingTypeId::Object}; }
    static void Read(BindingResult&, BindingValue& native, const BindingValue& value, std::string_view,
                     const BindingRegistry&) {
        native = value;
    }
    static BindingResult Write(const BindingValue& native, const BindingRegistry&) { return native; }
};

template <KeyedType T>
requires std::is_enum_v<T>
struct NativeBinding<T> {
    static TypeRef Type(const BindingRegistry& registry) {
        return {.id = BindingTypeId::Enum, .type = registry.FindRegisteredType(TypeIdText<T>())};
    }
    static void Read(BindingResult& result, T& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry& registry) {
        native = static_cast<T>(ValueToEnum(result, value, name, TypeIdText<T>(), registry));
    }
    static BindingResult Write(T native, const BindingRegistry&) {
        BindingValue value;
        value.SetEnum({static_cast<int32_t>(native), TypeIdText<T>()});
        return value;
    }
};

template <KeyedType T>
requires std::is_class_v<T>
struct NativeBinding<T> {
    static TypeRef Type(const BindingRegistry& registry) {
        return {.id = BindingTypeId::Struct, .type = registry.FindRegisteredType(TypeIdText<T>())};
    }
    static void Read(BindingResult& result, T& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry& registry) {
        ValueToStruct(result, &native, value, name, Type(registry).type, registry);
    }
    static BindingResult Write(const T& native, const BindingRegistry& registry) {
        return StructToValue(&native, Type(registry).type, registry);
    }
};

template <class T>
struct NativeBinding<std::optional<T>> {
    static TypeRef Type(const BindingRegistry& registry) { return TypeRefOf<T>(registry); }
    static void Read(BindingResult& result, std::optional<T>& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry& registry) {
        if (value.IsEmpty()) return;
        T content{};
        ValueToNative(result, content, value, name, registry);
        if (result.IsOk()) native = std::move(content);
    }
    static BindingResult Write(const std::optional<T>& native, const BindingRegistry& registry) {
        return native ? NativeToValue(*native, registry) : BindingResult();
    }
};

template <class T>
struct NativeBinding<std::vector<T>> {
    static TypeRef Type(const BindingRegistry& registry) {
        const TypeRef element = TypeRefOf<T>(registry);
        return {BindingTypeId::Vector, element.id, element.type};
    }
    static void Read(BindingResult& result, std::vector<T>& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry& registry) {
        native.clear();
        for (const BindingValue& element : RequireElements(result, value, name)) {
            T item{};
            if (!element.IsEmpty()) ValueToNative(result, item, element, name, registry);
            if (!result.IsOk()) return;
            native.push_back(std::move(item));
        }
    }
    static BindingResult Write(const std::vector<T>& native, const BindingRegistry& registry) {
        BindingValue value;
        value.MakeCollection();
        value.Reserve(native.size());
        for (const T& item : native) {
            BindingResult element = NativeToValue(item, registry);
            if (!element.IsOk()) return element;
            value.AppendElement() = std::move(element.Value());
        }
        return value;
    }
};

template <class Map>
requires std::same_as<typename Map::key_type, std::string>
struct NativeBinding<Map> {
    static TypeRef Type(const BindingRegistry& registry) {
        const TypeRef element = TypeRefOf<typename Map::mapped_type>(registry);
        return {BindingTypeId::Map, element.id, element.type};
    }
    static void Read(BindingResult& result, Map& native, const BindingValue& value, std::string_view name,
                     const BindingRegistry& registry) {
        native.clear();
        for (const auto& [key, field] : RequireFields(result, value, name)) {
            if (!field.IsEmpty()) ValueToNative(result, native[key], field, name, registry);
            if (!result.IsOk()) return;
        }
    }
    static BindingResult Write(const Map& native, const BindingRegistry& registry) {
        BindingValue value;
        value.MakeStructure();
        for (const auto& [key, item] : native) {
            BindingResult field = NativeToValue(item, registry);
            if (!field.IsOk()) return field;
            value.GetOrAddField(key) = std::move(field.Value());
        }
        return value;
    }
};

}  // namespace Tarn
