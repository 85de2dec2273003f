#include "core/Uuid.h"

#include <tuple>

#include "core/CheckedFormat.h"

namespace Tarn {

std::string FormatUuidText(const Uuid& uuid) {
    constexpr const char* kFormat = "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x";
    return std::apply([](auto... bytes) { return CheckedFormat(kFormat, bytes...); }, uuid);
}

}  // namespace Tarn
