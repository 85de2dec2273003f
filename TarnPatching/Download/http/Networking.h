#pragma once

namespace Tarn {

// Initialises OpenSSL, Winsock and libcurl, once per process. Any thread may call it; HttpClient and the lookups do.
// Nothing undoes it: the only place for that would be the library's unloading, where Winsock must not be called.
void InitializeNetworking();

}  // namespace Tarn
