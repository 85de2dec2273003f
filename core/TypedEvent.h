// Delivers structured events as plain records, so that listeners don't read field maps by hand:
//
//   SubscribeTypedEvent<SliceWrittenEvent>(dispatcher, "executor.slice_written", {{"size", &SliceWrittenEvent::size}},
//                                          [](const SliceWrittenEvent& event, const std::string& text) { … });
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/EventDispatcher.h"
#include "core/Maybe.h"

namespace Tarn {

// A member takes only a field of exactly its own type.
template <class T>
Maybe<void> SetEventField(T& member, const Field& field) {
    const T* value = field.Get<T>();
    if (!value) return Failure("Incompatible value type");
    member = *value;
    return kSuccess;
}

// Says which member of an event record takes a field.
template <class Event>
struct EventFieldDescriptor {
    template <class Member>
    EventFieldDescriptor(std::string_view name, Member member)
        : name(name),
          setter([member](Event& event, const Field& field) { return SetEventField(event.*member, field); }) {}

    std::string_view name;
    std::function<Maybe<void>(Event&, const Field&)> setter;
};

template <class Event>
using EventSchema = std::vector<EventFieldDescriptor<Event>>;

// Members without a field keep their default, and fields outside the schema are ignored.
template <class Event>
Maybe<Event> DeserializeEvent(const EventSchema<Event>& schema, const FieldMap& fields) {
    Event event{};
    for (const EventFieldDescriptor<Event>& descriptor : schema) {
        const Field* field = fields.Find(descriptor.name);
        if (!field) continue;
        TARN_TRY(descriptor.setter(event, *field), "Error deserializing field {field}", descriptor.name);
    }
    return event;
}

// An event that doesn't fit the schema is logged as a warning and dropped.
template <class Event>
void SubscribeTypedEvent(EventDispatcher& dispatcher, const std::string& name, EventSchema<Event> schema,
                         std::function<void(const Event& event, const std::string& text)> handler) {
    dispatcher.Subscribe(name, [&dispatcher, name, schema = std::move(schema), handler = std::move(handler)](
                                   const FieldMap& fields, const std::string& text) {
        Maybe<Event> event = DeserializeEvent(schema, fields);
        if (event) return handler(*event, text);
        LogFailureWarning(dispatcher.GetWrappedLogger(),
                          AddFailureContext(event.GetFailure(), "Failed to deserialize event of type {event}", name));
    });
}

}  // namespace Tarn
