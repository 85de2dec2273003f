/*
 * Holds one value of varying kind in a variant whose active alternative is the kind. Setters
 * replace the whole content, and the writing accessors turn the value into a collection or
 * structure when it is something else. Reading accessors change nothing: a different kind gives
 * the caller's fallback, and a missing element or field gives a shared empty value, so lookups can
 * be chained without checks. Strings and field names end at their first NUL, while blobs keep all
 * their bytes.
 */
#include "sdk/binding/BindingValue.h"

#include <array>
#include <charconv>
#include <limits>
#include <utility>

#include "core/Base64.h"
#include "core/EnumName.h"
#include "sdk/binding/NumberText.h"

namespace Tarn {
namespace {

using Kind = BindingValueKind;

// One constant instance per type lets the const lookups return a reference even when there is
// nothing to refer to.
template <class T>
const T& SharedEmpty() {
    static const T empty;
    return empty;
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// As "%f" in the "C" locale.
std::string FixedText(double value) {
    constexpr int kDecimals = 6;
    // The largest double has 309 digits before the point, one more than max_exponent10. The
    // literal's size of 4 covers that digit, the sign, the point and one spare character, so 318
    // characters hold the longest text of 317.
    std::array<char, std::numeric_limits<double>::max_exponent10 + kDecimals + sizeof "-1."> text;
    char* end = std::to_chars(text.begin(), text.end(), value, std::chars_format::fixed, kDecimals).ptr;
    return {text.begin(), end};
}

}  // namespace

const char* BindingValueKindName(BindingValueKind kind) {
    // The order must follow the numbers of BindingValueKind, by which EnumName picks the name.
    static constexpr std::array kNames = {"empty",  "bool", "signed", "unsigned",   "float",
                                          "string", "blob", "enum",   "collection", "structure"};
    return EnumName(kind, kNames);
}

BindingValue::BindingValue() noexcept = default;
BindingValue::BindingValue(const BindingValue& other) = default;
// A moved-from variant keeps its alternative, so without the Reset a moved-from string would still
// be of kind string instead of empty.
BindingValue::BindingValue(BindingValue&& other) noexcept : payload_(std::move(other.payload_)) { other.Reset(); }
BindingValue::~BindingValue() = default;

// The copy is complete before the old content goes, so a value can be assigned one of its own
// elements. If copying throws, the target is unchanged.
BindingValue& BindingValue::operator=(const BindingValue& other) { return *this = BindingValue(other); }

BindingValue& BindingValue::operator=(BindingValue&& other) noexcept {
    // The source leaves its tree first, because the content being replaced may own it.
    BindingValue source(std::move(other));
    payload_ = std::move(source.payload_);
    return *this;
}

void BindingValue::Reset() { payload_.emplace<std::monostate>(); }
void BindingValue::SetBool(bool value) { payload_ = value; }
void BindingValue::SetSigned(int64_t value) { payload_ = value; }
void BindingValue::SetUnsigned(uint64_t value) { payload_ = value; }
void BindingValue::SetFloat(double value) { payload_ = value; }
// The new string is built before the old content is replaced, so the text may be a view of this
// same value. "ab", a NUL and "c" are stored as "ab".
void BindingValue::SetString(std::string_view text) { payload_ = std::string(UpToNul(text)); }
void BindingValue::SetBlob(std::string bytes) { payload_ = Blob{std::move(bytes)}; }
void BindingValue::SetEnum(BindingEnum value) { payload_ = value; }

// An existing collection keeps its elements; content of another kind is dropped.
void BindingValue::MakeCollection() {
    if (GetKind() != Kind::Collection) payload_.emplace<Collection>();
}

void BindingValue::MakeStructure() {
    if (GetKind() != Kind::Structure) payload_.emplace<Structure>();
}

// Has no effect unless the value is already a collection, so MakeCollection must come first.
void BindingValue::Reserve(size_t count) {
    if (auto* elements = std::get_if<Collection>(&payload_)) elements->reserve(count);
}

// Index 2 in an empty collection creates three elements, the first two empty. Growth may move the
// elements, so references to them from earlier calls must not be used afterwards.
BindingValue& BindingValue::ElementAt(size_t index) {
    MakeCollection();
    auto& elements = std::get<Collection>(payload_);
    if (index >= elements.size()) elements.resize(index + 1);
    return elements.at(index);
}

// For another kind, Elements() is the shared empty collection, so the index is 0 and ElementAt
// replaces the old content with a collection of one.
BindingValue& BindingValue::AppendElement() { return ElementAt(Elements().size()); }

BindingValue& BindingValue::GetOrAddField(std::string_view name) {
    std::string key(UpToNul(name));  // the name may be a view of the content that is about to go
    MakeStructure();
    // An existing field is returned with its content, and a new one starts empty.
    return std::get<Structure>(payload_)[std::move(key)];
}

const BindingValue& BindingValue::FindElement(size_t index) const {
    const Collection& elements = Elements();
    return index < elements.size() ? elements[index] : SharedEmpty<BindingValue>();
}

const BindingValue& BindingValue::FindField(std::string_view name) const {
    const Structure& fields = Fields();
    // The name is cut as in GetOrAddField, so a name that was stored shortened is found again by
    // its full form.
    const auto found = fields.find(UpToNul(name));
    return found != fields.end() ? found->second : SharedEmpty<BindingValue>();
}

const BindingValue::Collection& BindingValue::Elements() const {
    const auto* elements = std::get_if<Collection>(&payload_);
    return elements ? *elements : SharedEmpty<Collection>();
}

const BindingValue::Structure& BindingValue::Fields() const {
    const auto* fields = std::get_if<Structure>(&payload_);
    return fields ? *fields : SharedEmpty<Structure>();
}

// Text and blobs count bytes. The kinds under default count 1 whatever they hold, so false and
// zero are not empty.
size_t BindingValue::Count() const {
    switch (GetKind()) {
        case Kind::Empty:
            return 0;
        case Kind::String:
            return GetString().size();
        case Kind::Blob:
            return GetBlob().size();
        case Kind::Collection:
            return Elements().size();
        case Kind::Structure:
            return Fields().size();
        default:
            return 1;
    }
}

// The kind must match exactly, with no conversion between numbers: GetSigned on an unsigned 5
// returns the fallback.
template <class T>
T BindingValue::GetOr(T fallback) const {
    const T* value = std::get_if<T>(&payload_);
    return value ? *value : fallback;
}

bool BindingValue::GetBool(bool fallback) const { return GetOr(fallback); }
int64_t BindingValue::GetSigned(int64_t fallback) const { return GetOr(fallback); }
uint64_t BindingValue::GetUnsigned(uint64_t fallback) const { return GetOr(fallback); }
double BindingValue::GetFloat(double fallback) const { return GetOr(fallback); }
BindingEnum BindingValue::GetEnum(BindingEnum fallback) const { return GetOr(fallback); }

// The view points into this value or into the caller's fallback, so it must not outlive either or
// be used after the value changes.
std::string_view BindingValue::GetString(std::string_view fallback) const {
    const auto* text = std::get_if<std::string>(&payload_);
    return text ? *text : fallback;
}

std::string_view BindingValue::GetBlob(std::string_view fallback) const {
    const auto* blob = std::get_if<Blob>(&payload_);
    return blob ? blob->bytes : fallback;
}

// Converts between the number kinds, unlike GetSigned. An unsigned value above the signed range
// wraps, so 18446744073709551615 gives -1. A float that TruncateToSigned turns down gives the
// fallback, as do bools, enums and text.
int64_t BindingValue::GetNumberAsInt64(int64_t fallback) const {
    switch (GetKind()) {
        case Kind::Signed:
            return GetSigned();
        case Kind::Unsigned:
            return static_cast<int64_t>(GetUnsigned());
        case Kind::Float:
            return TruncateToSigned(GetFloat()).value_or(fallback);
        default:
            return fallback;
    }
}

// A float has six decimals, so 0.5 gives "0.500000", and an enum gives its number, not its name.
// Empty values, collections and structures give an empty text.
std::string BindingValue::ToText() const {
    switch (GetKind()) {
        case Kind::Bool:
            return GetBool() ? "true" : "false";
        case Kind::Signed:
            return std::to_string(GetSigned());
        case Kind::Unsigned:
            return std::to_string(GetUnsigned());
        case Kind::Float:
            return FixedText(GetFloat());
        case Kind::String:
            return std::string(GetString());
        case Kind::Blob:
            return Base64Encode(GetBlob());
        case Kind::Enum:
            return std::to_string(GetEnum().value);
        default:
            return {};
    }
}

// The kinds must agree before the contents are compared, so a signed 1 differs from an unsigned 1.
// A float NaN differs even from itself.
bool BindingValue::Equals(const BindingValue& other) const { return payload_ == other.payload_; }

BindingValue MakeBoolValue(bool value) {
    BindingValue made;
    made.SetBool(value);
    return made;
}

BindingValue MakeSignedValue(int64_t value) {
    BindingValue made;
    made.SetSigned(value);
    return made;
}

BindingValue MakeUnsignedValue(uint64_t value) {
    BindingValue made;
    made.SetUnsigned(value);
    return made;
}

BindingValue MakeFloatValue(double value) {
    BindingValue made;
    made.SetFloat(value);
    return made;
}

BindingValue MakeStringValue(std::string_view text) {
    BindingValue made;
    made.SetString(text);
    return made;
}

// Keeps zero bytes, where MakeStringValue would end the text at the first one.
BindingValue MakeBlobValue(std::string_view bytes) {
    BindingValue made;
    made.SetBlob(std::string(bytes));
    return made;
}

}  // namespace Tarn
