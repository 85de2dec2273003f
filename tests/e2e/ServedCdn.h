#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/NginxServer.h"
#include "tests/support/TestCdn.h"

namespace Tarn::Testing {

// The PEM file of the key that the built plug-in trusts.
std::string TrustedKeyPath();

// Releases that the built plug-in accepts, behind nginx.
class ServedCdn : public TestCdn {
public:
    ServedCdn();

    const std::string& Url() const { return options.baseUrl; }

    // From now on the release's last bundle comes at a byte a second, or at full speed again.
    void HoldBackLastBundle(const TestRelease& release, bool held = true);
    void HoldBackBundle(uint64_t bundleId, bool held = true);

    // What nginx has sent of bundles since the last call.
    uint64_t TakeBundleBytes();
    // The path of each request that nginx has seen, in order.
    std::vector<std::string> RequestedPaths() const;

private:
    const Publish::SigningKey key_;
    const NginxServer nginx_;
    size_t requestsSeen_ = 0;
};

}  // namespace Tarn::Testing
