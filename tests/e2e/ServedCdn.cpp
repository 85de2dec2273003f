/*
 * Publishes a test's releases into a folder that a real nginx serves, signed with the key read
 * from the trusted PEM file. An empty marker beside a bundle slows it: nginx looks for the marker
 * at each request, so no restart is needed. What was fetched is read back from nginx's access log.
 */
#include "tests/e2e/ServedCdn.h"

#include "data/PatchDiskFileSystem.h"
#include "tests/support/Assertions.h"

namespace Tarn::Testing {

std::string TrustedKeyPath() { return ProgramDirectory() + "/../../keys/manifest.pem"; }

ServedCdn::ServedCdn()
    : key_(*Publish::SigningKey::FromPem(ReadTestFile(TrustedKeyPath()))),
      nginx_(Directory(), "if (-f $request_filename.held) { set $limit_rate 1; }") {
    options.key = &key_;
    options.baseUrl = nginx_.Url();
    options.chunking = {3, 1024, 4096, 16384};
    options.bundleSize = 64 * kKiB;
}

void ServedCdn::HoldBackLastBundle(const TestRelease& release, bool held) {
    HoldBackBundle(release.manifest->GetBundles().back()->id(), held);
}

void ServedCdn::HoldBackBundle(uint64_t bundleId, bool held) {
    const std::string marker = BundlePath(bundleId) + ".held";
    if (held) return WriteTestFile(marker, "");
    EXPECT_OK(PatchDiskFileSystem().DeletePath(marker));
}

uint64_t ServedCdn::TakeBundleBytes() {
    const std::vector<NginxServer::LogEntry> log = nginx_.AccessLog();
    uint64_t bytes = 0;
    // requestsSeen_ outlives the call: after 5 entries at one call and 8 at the next, the second
    // adds up entries 5 to 7.
    for (; requestsSeen_ < log.size(); ++requestsSeen_) {
        if (log[requestsSeen_].target.starts_with("/bundles/")) bytes += log[requestsSeen_].bodyBytesSent;
    }
    return bytes;
}

std::vector<std::string> ServedCdn::RequestedPaths() const {
    std::vector<std::string> paths;
    for (const NginxServer::LogEntry& entry : nginx_.AccessLog()) paths.push_back(entry.target);
    return paths;
}

}  // namespace Tarn::Testing
