// What an answer tells about the server that gave it, for logs and telemetry.
#pragma once

#include <string>

#include "TarnPatching/Download/http/HttpResponse.h"
#include "core/Field.h"

namespace Tarn {

struct CdnInfo {
    std::string cdn = "unknown";  // named after the first header that gives one away
    std::string remoteId;         // the CDN's ID of the request; the last one told
    std::string cache;            // the cache status; the last one told

    bool operator==(const CdnInfo&) const = default;
};

// For headers with names in lower case.
CdnInfo DetectCdn(const HttpHeaders& headers);

// Sets "certCount" and, for the first certificate of the chain, "certSubject", "certIssuer" and "certSerial".
void CollectCertificateInfo(FieldMap& fields, const CertificateList& chain);

}  // namespace Tarn
