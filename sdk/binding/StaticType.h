#pragma once

#include <cstdint>
#include <string>

namespace Tarn {

// The identity of a native record or enum. The host sees the key in the API manifest, so it never changes.
struct StaticType {
    uint32_t key = 0;

    // The printable identity: "#" and the key as eight hexadecimal digits.
    std::string Name() const;

    bool operator==(const StaticType&) const = default;
};

template <class T>
struct TypeTag {};

// Gives a record or enum its key. Write it after the type's definition, in the type's namespace.
#define TARN_TYPE_KEY(Type, key) \
    constexpr uint32_t TypeKeyOf(::Tarn::TypeTag<Type>) { return key; }

// Stands for "no native type": a type registered with this key is found by name only.
TARN_TYPE_KEY(void, 0x1BE7EF8E)

template <class T>
concept KeyedType = requires {
    TypeKeyOf(TypeTag<T>{});
};

template <KeyedType T>
constexpr StaticType TypeIdText() {
    return {TypeKeyOf(TypeTag<T>{})};
}

}  // namespace Tarn
