// An item's first byte gives its format. Whatever follows is big-endian.
//
//   00-7f  integer 0 to 127          c0     nil                     cc-cf  unsigned of 1, 2, 4, 8 bytes
//   80-8f  map of 0-15 entries       c2 c3  false, true             d0-d3  signed of 1, 2, 4, 8 bytes
//   90-9f  array of 0-15 elements    c4-c6  blob, length in 1, 2, 4 d9-db  string, length in 1, 2, 4
//   a0-bf  string of 0-31 bytes      ca cb  float of 4, 8 bytes     dc dd  array, count in 2, 4
//   e0-ff  integer -32 to -1                                        de df  map, count in 2, 4
//
// c1 is never used; c7-c9 and d4-d8 are the extension types.
#include "sdk/readers/MessagePackReader.h"

#include <bit>
#include <cstdint>
#include <string>
#include <utility>

#include "core/CheckedFormat.h"

namespace Tarn {
namespace {

enum class Family { Unsupported, Nil, Bool, Signed, Unsigned, Float, String, Blob, Array, Map };

// Every item starts with one number: its value, its length or its count.
struct Format {
    Family family = Family::Unsupported;
    size_t width = 0;       // of the number that follows the first byte; 0 when that byte holds it
    int64_t immediate = 0;  // the number that the first byte holds
};

Format FormatOf(uint8_t first) {
    const auto within = [first](uint8_t low, uint8_t high) { return first >= low && first <= high; };
    const auto doubling = [first](uint8_t low, size_t lowWidth) { return lowWidth << (first - low); };

    if (within(0x80, 0x8f)) return {Family::Map, 0, first & 0x0f};
    if (within(0x90, 0x9f)) return {Family::Array, 0, first & 0x0f};
    if (within(0xa0, 0xbf)) return {Family::String, 0, first & 0x1f};
    if (first == 0xc0) return {Family::Nil};
    if (within(0xc2, 0xc3)) return {Family::Bool, 0, first & 1};
    if (within(0xc4, 0xc6)) return {Family::Blob, doubling(0xc4, 1)};
    if (within(0xca, 0xcb)) return {Family::Float, doubling(0xca, 4)};
    if (within(0xcc, 0xcf)) return {Family::Unsigned, doubling(0xcc, 1)};
    if (within(0xd0, 0xd3)) return {Family::Signed, doubling(0xd0, 1)};
    if (within(0xd9, 0xdb)) return {Family::String, doubling(0xd9, 1)};
    if (within(0xdc, 0xdd)) return {Family::Array, doubling(0xdc, 2)};
    if (within(0xde, 0xdf)) return {Family::Map, doubling(0xde, 2)};
    if (within(0xc1, 0xd8)) return {Family::Unsupported};
    return {Family::Signed, 0, static_cast<int8_t>(first)};
}

int64_t SignExtend(uint64_t bits, size_t width) {
    const size_t unused = width == 0 ? 0 : 64 - 8 * width;
    return static_cast<int64_t>(bits << unused) >> unused;
}

double FloatFromBits(uint64_t bits, size_t width) {
    return width == sizeof(float) ? std::bit_cast<float>(static_cast<uint32_t>(bits)) : std::bit_cast<double>(bits);
}

// The first failure sticks: after it, every read gives zero or no bytes and the position stays.
class MessagePackReader {
public:
    explicit MessagePackReader(std::string_view bytes) : bytes_(bytes) {}

    MessagePackResult Read() && {
        BindingValue root;
        if (!bytes_.empty()) ReadItem(root, 0);
        if (result_.IsOk()) result_.SetValue(std::move(root));
        return {std::move(result_), position_};
    }

private:
    // `depth` counts the containers around the item.
    void ReadItem(BindingValue& target, size_t depth) {
        const Format format = ReadFormat();
        const uint64_t number = ReadNumber(format);
        switch (format.family) {
            case Family::Unsupported:
                return Fail("Invalid MessagePack data at position %1.", position_);
            case Family::Nil:
                return;
            case Family::Bool:
                return target.SetBool(number != 0);
            case Family::Signed:
                return target.SetSigned(SignExtend(number, format.width));
            case Family::Unsigned:
                return target.SetUnsigned(number);
            case Family::Float:
                return target.SetFloat(FloatFromBits(number, format.width));
            case Family::String:
                return target.SetString(ReadString(number));
            case Family::Blob:
                return target.SetBlob(std::string(ReadBlob(number)));
            case Family::Array:
                return ReadArray(target, number, depth + 1);
            case Family::Map:
                return ReadMap(target, number, depth + 1);
        }
    }

    void ReadArray(BindingValue& target, uint64_t count, size_t depth) {
        StartContainer(target, depth);
        target.MakeCollection();
        for (uint64_t i = 0; i < count && result_.IsOk(); ++i) ReadItem(target.AppendElement(), depth);
    }

    void ReadMap(BindingValue& target, uint64_t count, size_t depth) {
        StartContainer(target, depth);
        target.MakeStructure();
        for (uint64_t i = 0; i < count && result_.IsOk(); ++i) ReadItem(target.GetOrAddField(ReadKey()), depth);
    }

    void StartContainer(BindingValue& target, size_t depth) {
        target.Reset();  // under a repeated key, the later value stands
        if (depth > kMaxNestingDepth) {
            Fail("Invalid MessagePack data at position %1. Arrays and maps are nested too deeply.", position_);
        }
    }

    std::string_view ReadKey() {
        const Format format = ReadFormat();
        if (format.family != Family::String) {
            Fail("Invalid MessagePack data at position %1. Map keys must be strings.", position_);
        }
        return ReadString(ReadNumber(format));
    }

    Format ReadFormat() { return FormatOf(static_cast<uint8_t>(ReadInteger(1))); }

    uint64_t ReadNumber(const Format& format) {
        return format.width == 0 ? static_cast<uint64_t>(format.immediate) : ReadInteger(format.width);
    }

    uint64_t ReadInteger(size_t width) {
        if (!Has(width)) {
            Fail("Invalid MessagePack data. %1-bit integer value at position %2 is truncated.", 8 * width, position_);
        }
        uint64_t value = 0;
        for (const char byte : Take(width)) value = value << 8 | static_cast<uint8_t>(byte);
        return value;
    }

    std::string_view ReadString(uint64_t size) {
        if (!Has(size)) {
            Fail("Invalid MessagePack data. String of size %1 at position %2 is truncated.", size, position_);
        }
        return Take(size);
    }

    std::string_view ReadBlob(uint64_t size) {
        if (!Has(size)) {
            Fail("Invalid MessagePack data. Raw bytes of size %1 at position %2 are truncated.", size, position_);
        }
        return Take(size);
    }

    bool Has(uint64_t size) const { return size <= bytes_.size() - position_; }

    std::string_view Take(uint64_t size) {
        if (!result_.IsOk()) return {};
        const std::string_view taken = bytes_.substr(position_, static_cast<size_t>(size));
        position_ += taken.size();
        return taken;
    }

    template <class... Values>
    void Fail(std::string_view format, const Values&... values) {
        if (result_.IsOk()) result_.SetError(CheckedFormat(format, values...));
    }

    std::string_view bytes_;
    size_t position_ = 0;
    BindingResult result_;
};

}  // namespace

MessagePackResult ParseMessagePack(std::string_view bytes) { return MessagePackReader(bytes).Read(); }

bool LooksLikeMessagePackContainer(std::string_view bytes) {
    if (bytes.empty()) return false;
    const Family family = FormatOf(static_cast<uint8_t>(bytes.front())).family;
    return family == Family::Array || family == Family::Map;
}

}  // namespace Tarn
