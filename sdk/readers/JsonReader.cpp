#include "sdk/readers/JsonReader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "core/CheckedFormat.h"
#include "core/Files.h"
#include "core/NativePath.h"
#include "core/Strings.h"
#include "core/SystemError.h"
#include "core/Unicode.h"
#include "sdk/binding/NumberText.h"

namespace Tarn {
namespace {

// The parser's own conversion can read outside its table of powers when an exponent overflows, so numbers arrive as
// text.
constexpr unsigned kParseFlags = rapidjson::kParseNumbersAsStringsFlag;

// An empty value when the number is too large for a double.
BindingValue NumberValue(std::string_view text) {
    if (const std::optional<IntegerText> integer = ParseIntegerText(text)) {
        if (const std::optional<uint64_t> number = integer->ToUnsigned()) return MakeUnsignedValue(*number);
        if (const std::optional<int64_t> number = integer->ToSigned()) return MakeSignedValue(*number);
    }
    const std::optional<FloatText> number = ParseFloatText(text);
    return number && std::isfinite(number->value) ? MakeFloatValue(number->value) : BindingValue();
}

// Builds the value from the parser's events.
class JsonValueBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonValueBuilder> {
public:
    explicit JsonValueBuilder(BindingValue& root) : target_(&root) {}

    bool Null() {
        NextTarget();
        return true;
    }

    bool Bool(bool value) {
        NextTarget().SetBool(value);
        return true;
    }

    bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        BindingValue number = NumberValue({text, length});
        if (number.IsEmpty()) return Refuse(rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig));
        NextTarget() = std::move(number);
        return true;
    }

    bool String(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        NextTarget().SetString({text, length});
        return true;
    }

    bool Key(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        target_ = &open_.back()->GetOrAddField({text, length});
        return true;
    }

    bool StartObject() { return Open(&BindingValue::MakeStructure); }
    bool StartArray() { return Open(&BindingValue::MakeCollection); }
    bool EndObject(rapidjson::SizeType /*count*/) { return Close(); }
    bool EndArray(rapidjson::SizeType /*count*/) { return Close(); }

    // Why the builder stopped the parser, or null.
    const char* Refusal() const { return refusal_; }

private:
    BindingValue& NextTarget() {
        const bool inArray = !open_.empty() && open_.back()->GetKind() == BindingValueKind::Collection;
        return inArray ? open_.back()->AppendElement() : *target_;
    }

    bool Open(void (BindingValue::*makeContainer)()) {
        if (open_.size() == kMaxNestingDepth) return Refuse("Arrays and objects are nested too deeply.");
        BindingValue& container = NextTarget();
        (container.*makeContainer)();
        open_.push_back(&container);
        return true;
    }

    bool Close() {
        open_.pop_back();
        return true;
    }

    bool Refuse(const char* reason) {
        refusal_ = reason;
        return false;
    }

    BindingValue* target_;  // the root, then the field of the latest key
    std::vector<BindingValue*> open_;
    const char* refusal_ = nullptr;
};

// Why the file at the path didn't open, given the system's error code of the open.
std::string DescribeOpenFailure(const std::string& path, uint32_t errorCode) {
    std::error_code ignored;
    const std::filesystem::file_type type = std::filesystem::status(NativePath(path), ignored).type();
    // A FIFO, a socket or a device is never opened, as it may hold a read forever; the system's code says little of it.
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none &&
        type != std::filesystem::file_type::regular && type != std::filesystem::file_type::directory) {
        return "it is no regular file";
    }
    return SystemErrorText(errorCode);
}

// The file's bytes, but no more than the limit; or why they can't be read.
Maybe<std::string> ReadFileStart(const std::string& path, uint64_t limit) {
    const FileStream file = OpenFileUtf8(path, "rb");
    if (!file) return Failure::FromText(DescribeOpenFailure(path, LastErrorCode()));
    std::string content;
    std::array<char, 4096> block;
    while (!std::feof(file.get()) && content.size() < limit) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(block.size(), limit - content.size()));
        content.append(block.data(), std::fread(block.data(), 1, wanted, file.get()));
        if (std::ferror(file.get())) return Failure::FromText(SystemErrorText(LastErrorCode()));
    }
    return content;
}

// Which byte order of UTF-16 the text has: by its byte order mark, or, without one, by the zero byte beside the first
// character of a document that starts with one from ASCII. Nothing when it looks like no UTF-16.
std::optional<const char*> Utf16ByteOrder(std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    const auto first = static_cast<unsigned char>(text[0]);
    const auto second = static_cast<unsigned char>(text[1]);
    if ((first == 0xFF && second == 0xFE) || (first != 0 && first < 0x80 && second == 0)) return "little-endian";
    if ((first == 0xFE && second == 0xFF) || (first == 0 && second != 0 && second < 0x80)) return "big-endian";
    return std::nullopt;
}

}  // namespace

BindingResult ParseJsonText(std::string_view text) {
    const size_t start = Utf8ByteOrderMarkSize(text);
    BindingValue root;
    JsonValueBuilder builder(root);
    rapidjson::MemoryStream input(text.data() + start, text.size() - start);
    const rapidjson::ParseResult parse = rapidjson::Reader().Parse<kParseFlags>(input, builder);
    if (!parse.IsError()) return root;
    // Windows editors may save as UTF-16 too, which reads as no JSON, or, when it starts with a zero byte, as none.
    if (const std::optional<const char*> order = Utf16ByteOrder(text)) {
        return BindingResult::Error(CheckedFormat("Error: The text is UTF-16 (%s), not UTF-8.", *order));
    }
    if (parse.Code() == rapidjson::kParseErrorDocumentEmpty) return root;

    const char* reason = builder.Refusal() ? builder.Refusal() : rapidjson::GetParseError_En(parse.Code());
    return BindingResult::Error(CheckedFormat("Error: %s at offset %u.", reason, start + parse.Offset()));
}

BindingResult ReadAndParseFile(const std::string& path, uint64_t maxSize) {
    // One byte more tells a file of more than the limit.
    const Maybe<std::string> content = ReadFileStart(path, std::max(maxSize, maxSize + 1));
    if (!content)
        return BindingResult::Error(CheckedFormat("Couldn't read file: %1: %2", path, content.GetFailure().Message()));
    if (content->size() > maxSize) {
        return BindingResult::Error(CheckedFormat("File larger than %1 bytes: %2", maxSize, path));
    }
    return ParseJsonText(*content);
}

bool LooksLikeJson(std::string_view text) {
    const std::string_view content = TrimChars(text, " ");
    return content.starts_with('{') || content.starts_with('[');
}

}  // namespace Tarn
