/*
 * Turns a client's options into settings of libcurl handles and header lines of requests. The
 * constructor prepares what requests share: the system's authorities, if wanted, and the resolve
 * list. Apply hands a handle pointers to this state and to the object itself, which libcurl passes
 * back to OnTlsContext when it prepares a TLS connection. The object must therefore stay in place
 * for as long as such a handle is in use.
 */
#include "download/ClientSetup.h"

#include <openssl/ssl.h>

#include <algorithm>

#include "core/CheckedFormat.h"
#include "core/Strings.h"
#include "data/OpenSsl.h"
#include "download/Networking.h"

namespace Tarn {
namespace {

constexpr char kUserAgentLine[] = "User-Agent: TarnNetwork/1.0.0";

// A certificate that cannot be added is logged and the rest are still tried, so one bad entry does
// not stop the connection. The store takes its own reference, which leaves the shared list
// untouched.
void Trust(X509_STORE* store, const CertificateList& certificates) {
    for (const Certificate& certificate : certificates) {
        // A certificate that the store holds already counts as added.
        if (X509_STORE_add_cert(store, certificate.get())) continue;
        LogPrintf(LogLevel::Error, kNetworkLog,
                  "Unable to add certificate to SSL context's certificate store. X509_STORE_add_cert returned: %s",
                  OpenSslErrorText().GetMessageText());
    }
}

}  // namespace

CurlList MakeCurlList(const std::vector<std::string>& texts) {
    CurlList list;
    for (const std::string& text : texts) {
        curl_slist* head = curl_slist_append(list.get(), text.c_str());
        if (!head) throw std::bad_alloc();
        // Appending to a list returns the same head, so only the first append has one to store.
        // Resetting on later ones would free the list still in use.
        if (!list) list.reset(head);
    }
    return list;
}

// The later initializers read options_, because the parameter has been moved from by then.
ClientSetup::ClientSetup(HttpClient::Options options)
    : options_(std::move(options)),
      systemCertificates_(options_.useSystemRootStore ? LoadSystemRootCertificates() : CertificateList()),
      resolveList_(MakeCurlList(options_.resolveEntries)) {}

void ClientSetup::Apply(CURL* easy) const {
    // A distribution's libcurl speaks more protocols than the product's, and trusts the system's authorities.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Null takes away the authorities' directory that libcurl was built with; the next line does
    // the same for its file, unless a bundle is given.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAINFO, options_.caBundlePath.empty() ? nullptr : options_.caBundlePath.c_str());

    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // signal handlers are the host's
    // libcurl keeps the pointer and copies nothing, so the list has to outlive the transfer.
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolveList_.get());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     long{options_.useHttp2OverTls ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1});

    const long verifyPeer = options_.verifyTls;
    // 2 makes libcurl match the certificate against the host name, and 0 turns that check off. The
    // same values serve an HTTPS proxy below.
    const long verifyHost = options_.verifyTls ? 2 : 0;
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verifyPeer);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verifyHost);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, OnTlsContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(easy, CURLOPT_CERTINFO, long{options_.requestCertificateInfo});

    if (options_.proxy.empty()) {
        // The asterisk matches every host, which also overrules proxies named in environment
        // variables.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, options_.proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, verifyPeer);
        curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, verifyHost);
    }
}

std::vector<std::string> ClientSetup::HeaderLines(const HttpRequest& request) const {
    std::vector<std::string> lines;
    for (const auto& [name, value] : request.headers) lines.emplace_back(name).append(": ").append(value);

    const auto lacks = [&](std::string_view name) {
        // Header names ignore case, so a request's own "ACCEPT" also holds back the default.
        return std::ranges::none_of(request.headers,
                                    [&](const auto& header) { return EqualsNoCase(header.first, name); });
    };
    if (lacks("accept")) lines.push_back("Accept: " + options_.defaultAccept);
    // An empty header keeps libcurl from sending its own, and so from waiting for "100 Continue".
    if ((request.method == "PUT" || request.method == "POST") && lacks("expect")) lines.emplace_back("Expect: ");
    if (lacks("user-agent")) {
        const bool hasProduct = !options_.productName.empty() && !options_.productVersion.empty();
        lines.push_back(hasProduct
                            ? CheckedFormat("%1 %2/%3", kUserAgentLine, options_.productName, options_.productVersion)
                            : kUserAgentLine);
    }
    return lines;
}

CURLcode ClientSetup::OnTlsContext(CURL*, void* context, void* self) {
    const auto& setup = *static_cast<const ClientSetup*>(self);
    const HttpClient::Options& options = setup.options_;
    auto* tls = static_cast<SSL_CTX*>(context);

    if (options.clientKey) SSL_CTX_use_PrivateKey(tls, options.clientKey.get());
    if (options.clientCertificate) SSL_CTX_use_certificate(tls, options.clientCertificate.get());
    // The context owns this store. libcurl calls here after loading the bundle file, so these
    // authorities join those of the file and do not replace them.
    if (X509_STORE* store = SSL_CTX_get_cert_store(tls)) {
        Trust(store, options.caCertificates);
        if (options.useBuiltinCaCertificates) Trust(store, LoadBuiltinCaCertificates());
        Trust(store, setup.systemCertificates_);
    }
    return CURLE_OK;
}

}  // namespace Tarn
