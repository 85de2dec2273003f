#include "download/Socket.h"

#include <curl/curl.h>

namespace Tarn {

void SetSocketReceiveBuffer(NativeSocket socket, uint32_t bytes) {
    setsockopt(static_cast<curl_socket_t>(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
               sizeof bytes);
}

}  // namespace Tarn
