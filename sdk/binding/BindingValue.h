// Entry header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sdk/binding/StaticType.h"

namespace Tarn {

// Copying, comparing and destroying a value recurse, so whatever builds one from outside input refuses to nest more
// containers than this.
inline constexpr size_t kMaxNestingDepth = 256;

enum class BindingValueKind : uint8_t {
    Empty,
    Bool,
    Signed,
    Unsigned,
    Float,
    String,
    Blob,
    Enum,
    Collection,
    Structure,
};

// The kind as messages name it, or "" for a number that is no kind.
const char* BindingValueKindName(BindingValueKind kind);

struct BindingEnum {
    int32_t value = 0;
    StaticType type;

    bool operator==(const BindingEnum&) const = default;
};

// The dynamic value of every argument, result, event payload and parsed document: a tree with scalars at the leaves.
//
// Texts and field names end at their first NUL, as they do at the host boundary. Nothing here fails on content: a
// getter that meets another kind returns its fallback, and a writer replaces what was there. A tree is used by one
// thread at a time.
class BindingValue {
public:
    using Collection = std::vector<BindingValue>;
    using Structure = std::map<std::string, BindingValue, std::less<>>;

    // A moved-from value is empty. The source of an assignment may be a child of the target.
    BindingValue() noexcept;
    BindingValue(const BindingValue& other);
    BindingValue(BindingValue&& other) noexcept;
    BindingValue& operator=(const BindingValue& other);
    BindingValue& operator=(BindingValue&& other) noexcept;
    ~BindingValue();

    void Reset();
    void SetBool(bool value);
    void SetSigned(int64_t value);
    void SetUnsigned(uint64_t value);
    void SetFloat(double value);
    void SetString(std::string_view text);
    void SetBlob(std::string bytes);
    void SetEnum(BindingEnum value);

    // A value that already is of that kind keeps its content.
    void MakeCollection();
    void MakeStructure();

    // Does nothing unless this is a collection.
    void Reserve(size_t count);

    // These make the value a collection and grow it as needed, which invalidates references to its elements.
    BindingValue& ElementAt(size_t index);
    BindingValue& AppendElement();

    // Makes the value a structure and adds an empty field if the name is new.
    BindingValue& GetOrAddField(std::string_view name);

    // A miss gives a shared empty value, so lookups can be chained.
    const BindingValue& FindElement(size_t index) const;
    const BindingValue& FindField(std::string_view name) const;

    // Empty for other kinds. Fields are in the byte order of their names.
    const Collection& Elements() const;
    const Structure& Fields() const;

    BindingValueKind GetKind() const { return static_cast<BindingValueKind>(payload_.index()); }
    bool IsEmpty() const { return GetKind() == BindingValueKind::Empty; }
    bool IsInteger() const { return GetKind() == BindingValueKind::Signed || GetKind() == BindingValueKind::Unsigned; }

    // Bytes of a string or blob, children of a container, 1 for any other scalar and 0 for an empty value.
    size_t Count() const;

    // None of these converts between kinds.
    bool GetBool(bool fallback = false) const;
    int64_t GetSigned(int64_t fallback = 0) const;
    uint64_t GetUnsigned(uint64_t fallback = 0) const;
    double GetFloat(double fallback = 0) const;
    BindingEnum GetEnum(BindingEnum fallback = {}) const;
    std::string_view GetString(std::string_view fallback = "") const;  // the value's own text is NUL-terminated
    std::string_view GetBlob(std::string_view fallback = "") const;

    // An integer's bit pattern or a float truncated toward zero. A float that doesn't fit gives the fallback.
    int64_t GetNumberAsInt64(int64_t fallback = 0) const;

    // A scalar as text: floats with six decimals, blobs in Base64, enums as their number. "" for other kinds.
    std::string ToText() const;

    // Same kind and content: signed 1 differs from unsigned 1, and a NaN from everything.
    bool Equals(const BindingValue& other) const;
    bool operator==(const BindingValue& other) const { return Equals(other); }

private:
    struct Blob {
        std::string bytes;

        bool operator==(const Blob&) const = default;
    };

    template <class T>
    T GetOr(T fallback) const;

    // In the order of BindingValueKind.
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Blob, BindingEnum, Collection, Structure>
        payload_;
};

BindingValue MakeBoolValue(bool value);
BindingValue MakeSignedValue(int64_t value);
BindingValue MakeUnsignedValue(uint64_t value);
BindingValue MakeFloatValue(double value);
BindingValue MakeStringValue(std::string_view text);
BindingValue MakeBlobValue(std::string_view bytes);

}  // namespace Tarn
