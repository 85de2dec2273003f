#include "download/Networking.h"

#include <curl/curl.h>

#include <mutex>

#include "data/OpenSsl.h"

namespace Tarn {

void InitializeNetworking() {
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeOpenSsl();
        if (const CURLcode code = curl_global_init(CURL_GLOBAL_ALL); code != CURLE_OK) {
            LogPrintf(LogLevel::Error, kNetworkLog,
                      "HttpClient: Failed to initialize libcurl. curl_global_init returned: %d", code);
        }
    });
}

}  // namespace Tarn
