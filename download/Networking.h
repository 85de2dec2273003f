#pragma once

#include "core/Logger.h"

namespace Tarn {

// The categories under which the HTTP client reports its own troubles.
inline constexpr LogCategories kNetworkLog = LogCategory::kDebug | LogCategory::kNetwork;

// Initialises OpenSSL, Winsock and libcurl, once per process. Any thread may call it; HttpClient and the lookups do.
// Nothing undoes it: the only place for that would be the library's unloading, where Winsock must not be called.
void InitializeNetworking();

}  // namespace Tarn
