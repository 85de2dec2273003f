#pragma once

#include <string>

#include "download/HttpClient.h"

namespace Tarn::Testing {

inline HttpRequest Get(std::string url, HttpHeaders headers = {}) {
    return {.method = "GET", .url = std::move(url), .headers = std::move(headers)};
}

// Runs one request on a client of its own.
inline HttpResponse Fetch(HttpRequest request, const HttpClient::Options& options = {}) {
    return HttpClient(options).SendRequest(std::move(request)).response.get();
}

}  // namespace Tarn::Testing
