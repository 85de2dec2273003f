// Entry header.
// Declaring records, enums and events, at a line per field or value:
//
//     struct Lamp {
//         Colour colour = Colour::Red;
//         std::optional<double> watts;
//     };
//     TARN_TYPE_KEY(Lamp, 0x5A1C09E4)
//
//     BeginTypeRegistration<Colour>(registry, "Colour")
//         .AddEnumValue("Red", Colour::Red)
//         .AddEnumValue("Green", Colour::Green);
//     BeginTypeRegistration<Lamp>(registry, "Lamp")
//         .AddField("colour", &Lamp::colour)
//         .AddField("watts", &Lamp::watts);
//
// Declare a type before the types that contain it. When a name is declared again, every step does nothing.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "sdk/binding/NativeConversion.h"

namespace Tarn {

// The steps that types and events share. They return the derived builder, so that a declaration is one expression.
template <class Builder, class Record>
class DeclarationBuilder {
public:
    Builder& SetDescription(std::string_view description) {
        if (record_) record_->description = description;
        return static_cast<Builder&>(*this);
    }
    Builder& AddTag(std::string_view tag) {
        if (record_) Tarn::AddTag(record_->tags, tag);
        return static_cast<Builder&>(*this);
    }
    Builder& AddTags(const TagList& tags) {
        if (record_) Tarn::AddTags(record_->tags, tags);
        return static_cast<Builder&>(*this);
    }

protected:
    explicit DeclarationBuilder(Record* record) : record_(record) {}

    Record* record_;  // null when the name was already declared
};

// Adds to `type` the field whose native member of type Member lies at `offset`.
template <class Member>
void RegisterApiField(TypeRecord& type, std::string_view name, uint32_t offset, std::string_view description,
                      const FieldOptions& options, const BindingRegistry& registry) {
    FieldRecord& field = type.fields.emplace_back();
    field.name = name;
    field.description = description;
    field.offset = offset;
    field.type = TypeRefOf<Member>(registry);
    field.options = options;
    field.optional = kIsOptional<Member>;
    field.converter.valueToNative = [](BindingResult& result, void* native, const BindingValue& value,
                                       std::string_view fieldName, const BindingRegistry& types) {
        ValueToNative(result, *static_cast<Member*>(native), value, fieldName, types);
    };
    field.converter.nativeToValue = [](const void* native, const BindingRegistry& types) {
        return NativeToValue(*static_cast<const Member*>(native), types);
    };
}

template <KeyedType T>
class TypeBuilder : public DeclarationBuilder<TypeBuilder<T>, TypeRecord> {
public:
    TypeBuilder(const BindingRegistry& registry, TypeRecord* record)
        : DeclarationBuilder<TypeBuilder, TypeRecord>(record), registry_(registry) {}

    template <class Member, std::same_as<T> Owner>
    TypeBuilder& AddField(std::string_view name, Member Owner::*member, std::string_view description = {},
                          const FieldOptions& options = {}) {
        if (!this->record_) return *this;
        const auto offset = reinterpret_cast<uintptr_t>(&(sample_.*member)) - reinterpret_cast<uintptr_t>(&sample_);
        RegisterApiField<Member>(*this->record_, name, static_cast<uint32_t>(offset), description, options, registry_);
        return *this;
    }

    TypeBuilder& AddEnumValue(std::string_view name, T value,
                              std::string_view description = {}) requires std::is_enum_v<T> {
        if (this->record_) Tarn::AddEnumValue(*this->record_, name, static_cast<int32_t>(value), description);
        return *this;
    }

private:
    const BindingRegistry& registry_;
    T sample_{};  // a member pointer tells its offset only when applied to an object
};

class EventBuilder : public DeclarationBuilder<EventBuilder, EventRecord> {
public:
    explicit EventBuilder(EventRecord* record) : DeclarationBuilder(record) {}
};

template <KeyedType T>
TypeBuilder<T> BeginTypeRegistration(BindingRegistry& registry, std::string_view name) {
    return {registry, registry.RegisterType(sizeof(T), name, TypeIdText<T>(), std::is_enum_v<T>)};
}

// Payload must be declared by now.
template <KeyedType Payload>
EventBuilder BeginEventRegistration(BindingRegistry& registry, std::string_view name) {
    return EventBuilder(registry.RegisterEvent(name, registry.FindRegisteredType(TypeIdText<Payload>())));
}

}  // namespace Tarn
