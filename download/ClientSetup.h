// Private to the HTTP client.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

#include "core/Ownership.h"
#include "download/HttpClient.h"

namespace Tarn {

using CurlList = Owned<curl_slist, curl_slist_free_all>;

CurlList MakeCurlList(const std::vector<std::string>& texts);

// What a client's options mean for each of its transfers. It must outlive them.
class ClientSetup {
public:
    explicit ClientSetup(HttpClient::Options options);

    const HttpClient::Options& GetOptions() const { return options_; }

    // Sets the protocols, the proxy, the fixed addresses and the TLS settings.
    void Apply(CURL* easy) const;

    // The request's header lines, followed by the defaults for those it lacks.
    std::vector<std::string> HeaderLines(const HttpRequest& request) const;

private:
    static CURLcode OnTlsContext(CURL*, void* context, void* self);

    const HttpClient::Options options_;
    const CertificateList systemCertificates_;
    const CurlList resolveList_;
};

}  // namespace Tarn
