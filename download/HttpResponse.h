// Entry header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "download/Certificates.h"

namespace Tarn {

// Names and values in wire order. A name may repeat.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How a request ended. A cancelled one keeps the headers and body it had collected, and every number stays 0.
struct HttpResponse {
    bool success = false;  // no transport error, and a status from 200 to 399
    bool cancelled = false;
    int32_t curlCode = 0;      // libcurl's result; an error status is no transport error
    int32_t responseCode = 0;  // the status of the last answer; 0 when none came
    HttpHeaders headers;       // names in lower case, values trimmed; empty when the request has onHeader
    std::string body;          // empty when the request has onData or downloadFilePath
    std::string primaryIp;
    std::string errorText;
    CertificateList certificates;  // the server's chain, when the client's options ask for it
    uint64_t bytesUploaded = 0;
    uint64_t bytesDownloaded = 0;

    // From the start of the transfer.
    double nameLookupSeconds = 0;
    double connectSeconds = 0;
    double appConnectSeconds = 0;
    double preTransferSeconds = 0;
    double startTransferSeconds = 0;
    double totalSeconds = 0;
    double redirectSeconds = 0;
};

}  // namespace Tarn
