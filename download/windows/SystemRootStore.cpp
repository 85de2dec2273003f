/*
 * Collects the certificates of the Windows store "ROOT", skipping entries that can't be read, and
 * gives an empty list if the store doesn't open.
 */
#include "core/windows/Win32.h"
#include "download/Certificates.h"

// After windows.h, which it needs.
#include <wincrypt.h>

namespace Tarn {

CertificateList LoadSystemRootCertificates() {
    const HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
    if (!store) return {};
    const ScopeExit close([&] { CertCloseStore(store, 0); });

    CertificateList certificates;
    // Each call frees the entry passed to it, so none may be kept, and a full pass leaves nothing
    // to free.
    for (PCCERT_CONTEXT entry = nullptr; (entry = CertEnumCertificatesInStore(store, entry));) {
        const std::string_view der(reinterpret_cast<const char*>(entry->pbCertEncoded), entry->cbCertEncoded);
        if (Certificate certificate = ReadDerCertificate(der)) certificates.push_back(std::move(certificate));
    }
    return certificates;
}

}  // namespace Tarn
