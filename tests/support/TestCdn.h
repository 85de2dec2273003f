// Releases for tests, made by the real publisher; link qel_test_cdn. Whatever goes wrong throws, and so fails the test.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "data/ReleaseManifest.h"
#include "tests/support/TestFiles.h"
#include "tools/publish/Publisher.h"

namespace Tarn::Testing {

// Small enough for a few kilobytes to make many chunks.
inline constexpr ChunkingParameters kTestChunking = {2, 64, 256, 1024};

// Made once per process.
const Publish::SigningKey& TestSigningKey();

// The least that loads: the top directory and parameter set 0.
Publish::ManifestDescription EmptyManifestDescription();
// The bytes of its manifest file, signed with the test key.
std::string WriteTestManifest(const Publish::ManifestDescription& description);
// Loaded as the plug-in does, without the body checks.
std::unique_ptr<ReleaseManifest> LoadTestManifest(const Publish::ManifestDescription& description);

struct TestRelease : Publish::PublishedRelease {
    std::shared_ptr<const ReleaseManifest> manifest;  // null when an edit has made it unloadable
};

// A CDN in a temporary directory.
//   const TestRelease first = cdn.Publish({{"game.bin", RandomBytes(5000, 1)}});
//   const TestRelease second = cdn.PublishSource({.files = {{.path = "run", .contents = "#!", .executable = true}}});
class TestCdn {
public:
    TestCdn();

    TestRelease Publish(const FileTree& files);
    // Also with names that the publisher refuses, for the tests of the installs that refuse them too.
    TestRelease PublishUnchecked(const FileTree& files);
    // The edit may change the manifest before it is signed.
    TestRelease PublishSource(const Publish::ReleaseSource& source,
                              const std::function<void(Publish::ManifestDescription&)>& edit = {});

    const std::string& Directory() const { return options.cdnDirectory; }
    std::string BundleUrl() const { return options.baseUrl + "/bundles"; }
    std::string BundlePath(uint64_t bundleId) const { return Directory() + "/bundles/" + BundleFileName(bundleId); }

    // For the releases to come. At first: the test key, kTestChunking, bundles of 8 KiB, and the directory's own path
    // as the URL, which the downloader answers from disk.
    Publish::PublishOptions options;

private:
    TempDirectory directory_;
};

}  // namespace Tarn::Testing
