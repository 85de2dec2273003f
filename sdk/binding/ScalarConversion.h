// The checks behind every scalar argument and field.
//
// Each function converts `value` for the target called `name`. When that fails, it puts the message that the API's
// caller sees into `result` and returns zero; when `result` has already failed, it only returns zero. Number texts are
// in C notation, whatever the process's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sdk/binding/BindingRecords.h"

namespace Tarn {

// Takes a bool or one of the texts "true", "false", "1" and "0".
bool ValueToBool(BindingResult& result, const BindingValue& value, std::string_view name);

// These take any number, enum or number text within the bounds. The integer ones truncate a float toward zero.
int64_t ValueToSigned(BindingResult& result, const BindingValue& value, std::string_view name, int64_t minimum,
                      int64_t maximum, std::string_view typeName);
uint64_t ValueToUnsigned(BindingResult& result, const BindingValue& value, std::string_view name, uint64_t maximum,
                         std::string_view typeName);
double ValueToDouble(BindingResult& result, const BindingValue& value, std::string_view name, double minimum,
                     double maximum, std::string_view typeName);

// Takes the name or the number of one of the enum's values.
int32_t ValueToEnum(BindingResult& result, const BindingValue& value, std::string_view name, const TypeRecord& type);

// Takes a string, or an enum value whose name the registry knows.
std::string ValueToString(BindingResult& result, const BindingValue& value, std::string_view name,
                          const BindingRegistry& registry);

// Whether `result` is ok and `value` is not empty. An empty value fails the result.
bool RequireValue(BindingResult& result, const BindingValue& value, std::string_view name);

}  // namespace Tarn
