#include "sdk/boundary/HostValues.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

#include "core/CheckedFormat.h"
#include "core/EnumName.h"
#include "core/Ownership.h"
#include "sdk/boundary/HostViews.h"

namespace Tarn {
namespace {

BindingResult Read(const HostValue& value, std::string_view name, size_t depth);

BindingResult ReadContainer(const HostValue& container, std::string_view name, size_t depth) {
    if (depth > kMaxNestingDepth) {
        return BindingResult::Error(
            CheckedFormat("Couldn't assign value to '%1' because the input is nested too deeply.", name));
    }
    BindingValue value;
    if (container.kind == HostValueKind::Collection) {
        value.MakeCollection();
        value.Reserve(SpanOf(container.elements).size());
        for (const HostValue& element : SpanOf(container.elements)) {
            BindingResult child = Read(element, name, depth);
            if (!child.IsOk()) return child;
            value.AppendElement() = std::move(child.Value());
        }
    } else {
        value.MakeStructure();
        for (const HostField& field : SpanOf(container.fields)) {
            BindingResult child = Read(field.value, name, depth);
            if (!child.IsOk()) return child;
            value.GetOrAddField(ViewOf(field.name)) = std::move(child.Value());
        }
    }
    return value;
}

BindingResult Read(const HostValue& value, std::string_view name, size_t depth) {
    using enum HostValueKind;
    switch (value.kind) {
        case Empty:
            return {};
        case Bool:
            return MakeBoolValue(value.boolean != 0);
        case Signed:
            return MakeSignedValue(value.signedNumber);
        case Unsigned:
            return MakeUnsignedValue(value.unsignedNumber);
        case Float:
            return MakeFloatValue(value.floatNumber);
        case BorrowedString:
        case OwnedString:
            return MakeStringValue(ViewOf(value.bytes.data));
        case BorrowedBlob:
        case OwnedBlob:
            return MakeBlobValue(BytesOf(value.bytes));
        case Collection:
        case Structure:
            return ReadContainer(value, name, depth + 1);
    }
    return BindingResult::Error(
        CheckedFormat("Couldn't assign value to '%1' of type object because the input is of an incompatible type '%2'.",
                      name, HostValueKindName(value.kind)));
}

HostValue OwnedBytes(HostValueKind kind, std::string_view bytes) {
    return {.kind = kind, .bytes = {CopyHostText(bytes), static_cast<uint32_t>(bytes.size())}};
}

HostValue WriteEnum(BindingEnum value, const BindingRegistry* registry) {
    const char* name = registry ? registry->EnumValueName(value.type, value.value) : nullptr;
    if (name) return OwnedBytes(HostValueKind::OwnedString, name);
    return {.kind = HostValueKind::Signed, .signedNumber = value.value};
}

HostValue WriteContainer(const BindingValue& value, const BindingRegistry* registry) {
    HostValue container{};
    const ScopeExit freeUnfinished([&] { FreeHostValue(container); });
    if (value.GetKind() == BindingValueKind::Collection) {
        container = {.kind = HostValueKind::Collection, .elements = AllocateHostArray<HostValue>(value.Count())};
        HostValue* next = container.elements.data;
        for (const BindingValue& element : value.Elements()) *next++ = ValueToHostValue(element, registry);
    } else {
        container = {.kind = HostValueKind::Structure, .fields = AllocateHostArray<HostField>(value.Count())};
        HostField* next = container.fields.data;
        for (const auto& [name, field] : value.Fields()) {
            *next = {.name = CopyHostText(name), .ownsName = 1};
            next++->value = ValueToHostValue(field, registry);
        }
    }
    return std::exchange(container, HostValue{});
}

}  // namespace

const char* HostValueKindName(HostValueKind kind) {
    constexpr std::array kNames = {"",       "bool", "signed", "unsigned",   "float",    "string",
                                   "string", "blob", "blob",   "collection", "structure"};
    return EnumName(kind, kNames);
}

BindingResult HostValueToValue(const HostValue& value, std::string_view name) { return Read(value, name, 0); }

HostValue ValueToHostValue(const BindingValue& value, const BindingRegistry* registry) {
    using enum BindingValueKind;
    switch (value.GetKind()) {
        case Empty:
            break;
        case Bool:
            return {.kind = HostValueKind::Bool, .unsignedNumber = value.GetBool()};  // zeroes the other bytes
        case Signed:
            return {.kind = HostValueKind::Signed, .signedNumber = value.GetSigned()};
        case Unsigned:
            return {.kind = HostValueKind::Unsigned, .unsignedNumber = value.GetUnsigned()};
        case Float:
            return {.kind = HostValueKind::Float, .floatNumber = value.GetFloat()};
        case String:
            return OwnedBytes(HostValueKind::OwnedString, value.GetString());
        case Blob:
            return OwnedBytes(HostValueKind::OwnedBlob, value.GetBlob());
        case Enum:
            return WriteEnum(value.GetEnum(), registry);
        case Collection:
        case Structure:
            return WriteContainer(value, registry);
    }
    return {};
}

void FreeHostValue(HostValue& value) {
    if (value.kind == HostValueKind::OwnedString || value.kind == HostValueKind::OwnedBlob) {
        FreeHostMemory(value.bytes.data);
    } else if (value.kind == HostValueKind::Collection) {
        for (HostValue& element : SpanOf(value.elements)) FreeHostValue(element);
        FreeHostMemory(value.elements.data);
    } else if (value.kind == HostValueKind::Structure) {
        for (HostField& field : SpanOf(value.fields)) {
            if (field.ownsName) FreeHostMemory(field.name);
            FreeHostValue(field.value);
        }
        FreeHostMemory(value.fields.data);
    }
    value = {};
}

const char* CopyHostText(std::string_view text) {
    auto* const copy = static_cast<char*>(AllocateHostMemory(text.size() + 1, 1));
    std::ranges::copy(text, copy);
    return copy;
}

void* AllocateHostMemory(size_t count, size_t size) {
    void* const memory = std::calloc(std::max<size_t>(count, 1), size);
    if (!memory) throw std::bad_alloc();
    return memory;
}

void FreeHostMemory(const void* memory) { std::free(const_cast<void*>(memory)); }

HostArgumentList::~HostArgumentList() {
    for (HostArgument& argument : arguments_) FreeHostValue(argument.value);
}

void HostArgumentList::Append(const char* name, const BindingValue& value, const BindingRegistry* registry) {
    arguments_.push_back({name});
    arguments_.back().value = ValueToHostValue(value, registry);
}

HostArray<const HostArgument> HostArgumentList::Get() const { return HostArrayOf(arguments_); }

}  // namespace Tarn
