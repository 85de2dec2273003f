#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/binding/BindingRecords.h"

namespace Tarn {

// The catalogue of the types, functions and events that a plug-in exposes.
//
// Declarations are made on the host's thread at start; lookups may come from any thread. The lock guards the tables,
// not the records, whose addresses hold until they are removed.
class BindingRegistry {
public:
    BindingRegistry();
    virtual ~BindingRegistry();

    // Each returns the new record for the caller to complete, or null if the name is taken: the first declaration of
    // a name stands. Types and events are usually declared through the builders of TypeBuilder.h.
    TypeRecord* RegisterType(uint32_t size, std::string_view name, StaticType staticType, bool isEnum);
    FunctionDescriptor* RegisterFunction(std::string_view name, size_t argumentCount);
    EventRecord* RegisterEvent(std::string_view name, const TypeRecord* payload);

    // Null when there is none.
    const TypeRecord* FindRegisteredType(StaticType staticType) const;
    const FunctionDescriptor* FindFunction(std::string_view name) const;

    // The first name in byte order that the enum has for this number, or null.
    const char* EnumValueName(StaticType enumType, int32_t number) const;

    // In the byte order of their names.
    std::vector<const TypeRecord*> GetTypes() const;
    std::vector<const FunctionDescriptor*> GetFunctions() const;
    std::vector<const EventRecord*> GetEvents() const;

    // Declares the help types, the payload types of asynchronous operations and the event "OnCallback". A second call
    // first drops everything declared so far, so no other thread may be using the registry.
    void RegisterBuiltins();

private:
    template <class Record>
    using Table = std::map<std::string, Record, std::less<>>;

    void ClearRegistry();

    mutable std::mutex mutex_;
    Table<TypeRecord> types_;
    Table<FunctionDescriptor> functions_;
    Table<EventRecord> events_;
    std::map<uint32_t, const TypeRecord*> typesByKey_;
    bool hasBuiltins_ = false;
};

}  // namespace Tarn
