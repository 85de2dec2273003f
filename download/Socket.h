#pragma once

#include <cstdint>

namespace Tarn {

// A file descriptor or a Winsock SOCKET, borrowed.
using NativeSocket = uintptr_t;

// Asks for a receive buffer of that size. The system may grant another, or refuse.
void SetSocketReceiveBuffer(NativeSocket socket, uint32_t bytes);

}  // namespace Tarn
