// Reports are written as tables of keys and values. Those who read them depend on every key and on its unit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include "core/Field.h"
#include "sdk/TelemetrySender.h"

namespace Tarn::Client::QelPatch {

// A value becomes "true" or "false", an integer in decimal, a double with six decimals, or the text that it is.
using ReportRows = std::initializer_list<FieldMap::Entry>;

// Replaces what the keys held.
inline void SetFields(TelemetryFields& fields, ReportRows rows) {
    for (const auto& [key, value] : rows) fields[key] = value.ToString();
}

inline TelemetryFields MakeFields(ReportRows rows) {
    TelemetryFields fields;
    SetFields(fields, rows);
    return fields;
}

// Drops the fraction, and stays within the type.
template <class Integer>
Integer Truncate(double value) {
    using Limits = std::numeric_limits<Integer>;
    static_assert(Limits::digits <= std::numeric_limits<double>::digits);
    return value > 0 ? static_cast<Integer>(std::min<double>(value, Limits::max())) : 0;
}

inline int32_t WholeMilliseconds(double seconds) { return Truncate<int32_t>(seconds * 1000.0); }

inline int IpVersion(const std::string& address) { return address.find(':') == std::string::npos ? 4 : 6; }

}  // namespace Tarn::Client::QelPatch
