/*
 * Keeps types, functions and events in tables by name, with a second index of types by their
 * static key, all behind one mutex. A registration adds a blank record under the lock and returns
 * its address, and the caller completes it after the lock is released. Lookups hand out addresses
 * of the same records, so a record should be complete before other threads can look it up.
 */
#include "sdk/binding/BindingRegistry.h"

#include "sdk/binding/BuiltinTypes.h"
#include "sdk/binding/TypeBuilder.h"

namespace Tarn {
namespace {

// A new record that has only its name, or null if the name is taken.
template <class Table>
typename Table::mapped_type* AddRecord(Table& table, std::string_view name) {
    // try_emplace leaves an existing record untouched. Map nodes don't move when others are added,
    // which keeps the returned address valid as the table grows.
    const auto [entry, added] = table.try_emplace(std::string(name));
    if (!added) return nullptr;
    entry->second.name = name;
    return &entry->second;
}

template <class Table>
std::vector<const typename Table::mapped_type*> ListRecords(const Table& table) {
    std::vector<const typename Table::mapped_type*> records;
    records.reserve(table.size());
    for (const auto& [name, record] : table) records.push_back(&record);
    return records;
}

}  // namespace

BindingRegistry::BindingRegistry() = default;
BindingRegistry::~BindingRegistry() = default;

TypeRecord* BindingRegistry::RegisterType(uint32_t size, std::string_view name, StaticType staticType, bool isEnum) {
    std::lock_guard lock(mutex_);
    TypeRecord* type = AddRecord(types_, name);
    if (!type) return nullptr;
    type->staticType = staticType;
    type->size = size;
    type->isEnum = isEnum;
    // A type registered with the static type of void stays out of the index and is listed by name
    // alone. For two names with the same key, the later registration takes over the index entry.
    if (staticType != TypeIdText<void>()) typesByKey_[staticType.key] = type;
    return type;
}

FunctionDescriptor* BindingRegistry::RegisterFunction(std::string_view name, size_t argumentCount) {
    std::lock_guard lock(mutex_);
    FunctionDescriptor* function = AddRecord(functions_, name);
    // With the list sized now, filling arguments below this count doesn't move their records.
    if (function) function->arguments.resize(argumentCount);
    return function;
}

EventRecord* BindingRegistry::RegisterEvent(std::string_view name, const TypeRecord* payload) {
    std::lock_guard lock(mutex_);
    EventRecord* event = AddRecord(events_, name);
    if (event) event->payload = payload;
    return event;
}

const TypeRecord* BindingRegistry::FindRegisteredType(StaticType staticType) const {
    std::lock_guard lock(mutex_);
    const auto found = typesByKey_.find(staticType.key);
    return found != typesByKey_.end() ? found->second : nullptr;
}

const FunctionDescriptor* BindingRegistry::FindFunction(std::string_view name) const {
    std::lock_guard lock(mutex_);
    const auto found = functions_.find(name);
    return found != functions_.end() ? &found->second : nullptr;
}

// The lock is held just for the lookup of the type; the enum's values are read without it. The
// returned text belongs to the record and lasts no longer than that value's entry.
const char* BindingRegistry::EnumValueName(StaticType enumType, int32_t number) const {
    const TypeRecord* type = FindRegisteredType(enumType);
    const EnumValueRecord* value = type ? FindEnumValue(*type, number) : nullptr;
    return value ? value->name.c_str() : nullptr;
}

std::vector<const TypeRecord*> BindingRegistry::GetTypes() const {
    std::lock_guard lock(mutex_);
    return ListRecords(types_);
}

std::vector<const FunctionDescriptor*> BindingRegistry::GetFunctions() const {
    std::lock_guard lock(mutex_);
    return ListRecords(functions_);
}

std::vector<const EventRecord*> BindingRegistry::GetEvents() const {
    std::lock_guard lock(mutex_);
    return ListRecords(events_);
}

void BindingRegistry::RegisterBuiltins() {
    // No lock is taken in this method, because the calls below lock the mutex themselves and it is
    // not recursive. The first call keeps earlier declarations, which then hold their names
    // against the built-in ones.
    if (hasBuiltins_) ClearRegistry();
    RegisterBuiltinTypes(*this);
    BeginEventRegistration<BindingCallbackEvent>(*this, "OnCallback")
        .SetDescription("Fired when a callback is invoked.")
        .AddTag(kBuiltinTag);
    hasBuiltins_ = true;
}

void BindingRegistry::ClearRegistry() {
    std::lock_guard lock(mutex_);
    // Events, functions and the key index can point to type records, so the types go last.
    events_.clear();
    functions_.clear();
    typesByKey_.clear();
    types_.clear();
}

}  // namespace Tarn
