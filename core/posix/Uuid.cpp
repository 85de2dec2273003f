#include "core/Uuid.h"

#include <algorithm>
#include <random>

namespace Tarn {

Uuid CreateUuid() {
    std::random_device random;
    Uuid uuid;
    std::ranges::generate(uuid, [&] { return static_cast<uint8_t>(random()); });
    uuid[6] = (uuid[6] & 0x0F) | 0x40;  // version 4
    uuid[8] = (uuid[8] & 0x3F) | 0x80;  // the variant of RFC 4122
    return uuid;
}

}  // namespace Tarn
