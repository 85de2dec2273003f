#include "core/Uuid.h"

#include <windows.h>

#include <rpc.h>

#include <bit>

namespace Tarn {

// Asks Windows for a new UUID and returns its bytes unchanged; the cast compiles only while both
// types are equally large.
Uuid CreateUuid() {
    UUID uuid{};
    UuidCreate(&uuid);
    return std::bit_cast<Uuid>(uuid);
}

}  // namespace Tarn
