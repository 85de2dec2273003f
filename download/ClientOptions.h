// Entry header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/HttpClient.h"

namespace Tarn {

// The settings of name resolution.
struct ClientOptions {
    uint32_t addressLifetimeSeconds = 60;          // after that a host is resolved again
    std::vector<std::string> fallbackNameServers;  // addresses, asked when the system's resolver finds nothing
    std::vector<std::string> fallbackDohUrls;      // DNS-over-HTTPS endpoints, asked last
    HttpClient::Options httpClientOptions;         // for DNS-over-HTTPS
};

}  // namespace Tarn
