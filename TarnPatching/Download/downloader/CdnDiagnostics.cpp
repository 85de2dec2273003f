/*
 * Gathers facts about the answering server for diagnostics. One function recognises a CDN by its
 * request ID header and picks up the cache status; the other describes the first certificate of a
 * chain. Details that cannot be had are left out or at their defaults, and nothing fails.
 */
#include "TarnPatching/Download/downloader/CdnDiagnostics.h"

#include <openssl/bn.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/Ownership.h"

namespace Tarn {

namespace {

struct RequestIdHeader {
    std::string_view name;
    std::string_view cdn;
};

constexpr RequestIdHeader kRequestIdHeaders[] = {
    {"x-amz-cf-id", "cloudfront"}, {"x-akamai-request-id", "akamai"}, {"cf-ray", "cloudflare"},
    {"x-hw", "highwinds"},         {"x-wz-request-id", "wz"},
};

void SetName(FieldMap& fields, std::string_view field, const X509_NAME* name) {
    // Longer names are cut to 4095 characters plus the terminator.
    std::array<char, 4096> text;
    if (name && X509_NAME_oneline(name, text.data(), text.size())) fields.Set(field, std::string(text.data()));
}

// OPENSSL_free is a macro, so Owned needs a real function to name.
void FreeText(char* text) { OPENSSL_free(text); }

void SetSerial(FieldMap& fields, const ASN1_INTEGER* serial) {
    // Each step passes a null on to the next, so a missing serial or a failed conversion just sets
    // no field. A serial of 255 becomes "FF".
    const Owned<BIGNUM, BN_free> number(serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr);
    const Owned<char, FreeText> text(number ? BN_bn2hex(number.get()) : nullptr);
    if (text) fields.Set("certSerial", std::string(text.get()));
}

}  // namespace

CdnInfo DetectCdn(const HttpHeaders& headers) {
    CdnInfo info;
    bool isNamed = false;
    for (const auto& [name, value] : headers) {
        const auto* known = std::ranges::find(kRequestIdHeaders, name, &RequestIdHeader::name);
        if (known != std::end(kRequestIdHeaders)) {
            // The first known header names the CDN, while the ID follows the last: with cf-ray
            // before x-amz-cf-id, the result is "cloudflare" with the ID from x-amz-cf-id.
            if (!std::exchange(isNamed, true)) info.cdn = known->cdn;
            info.remoteId = value;
        }
        if (name == "x-cache" || name == "cf-cache-status") {
            info.cache = value;
        } else if (const size_t dot = value.rfind('.'); name == "x-hw" && dot != std::string::npos) {
            // Keeps what follows the last dot, so "a.b.c" gives "c".
            info.cache = value.substr(dot + 1);
        }
    }
    return info;
}

void CollectCertificateInfo(FieldMap& fields, const CertificateList& chain) {
    fields.Set("certCount", chain.size());
    if (chain.empty()) return;
    const X509* certificate = chain.front().get();
    SetName(fields, "certSubject", X509_get_subject_name(certificate));
    SetName(fields, "certIssuer", X509_get_issuer_name(certificate));
    SetSerial(fields, X509_get0_serialNumber(certificate));
}

}  // namespace Tarn
