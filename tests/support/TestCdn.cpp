/*
 * Builds and publishes small releases into a temporary directory, and packs single manifests in
 * memory. Every way of publishing ends in PublishSource, which builds a description, lets an edit
 * change it, publishes it and loads the manifest back from disk. Failed results turn into
 * exceptions through ValueOrThrow, except for that last load, which leaves a null manifest. The
 * options are read anew for each release, so a test can change them between two calls.
 */
#include "tests/support/TestCdn.h"

#include <map>
#include <stdexcept>

#include "core/Strings.h"
#include "data/PatchDiskFileSystem.h"

namespace Tarn::Testing {
namespace {

using namespace Publish;

template <class T>
T ValueOrThrow(Maybe<T> result) {
    if (!result) throw std::runtime_error(std::string(result.GetFailure().Message()));
    return *std::move(result);
}

}  // namespace

const SigningKey& TestSigningKey() {
    // Too short for real use, but made ten times as fast.
    static const SigningKey key = ValueOrThrow(SigningKey::Generate(1024));
    return key;
}

ManifestDescription EmptyManifestDescription() {
    return {.directories = {{.id = 0}}, .parameterSets = {{0, kTestChunking}}};
}

std::string WriteTestManifest(const ManifestDescription& description) {
    return ValueOrThrow(PackManifestFile(EncodeManifestBody(description), &TestSigningKey())).bytes;
}

std::unique_ptr<ReleaseManifest> LoadTestManifest(const ManifestDescription& description) {
    // Packed without a key, unlike in WriteTestManifest, as the result is loaded right here and
    // never leaves memory.
    const ManifestFile file = ValueOrThrow(PackManifestFile(EncodeManifestBody(description), nullptr));
    return ValueOrThrow(LoadReleaseManifestFromMemory({.skipBodyVerification = true}, file.bytes));
}

TestCdn::TestCdn() {
    // Set in the body because directory_ is declared after options: an initializer of options
    // would read the path before it exists.
    options = {.cdnDirectory = directory_.Path(),
               .baseUrl = directory_.Path(),
               .key = &TestSigningKey(),
               .chunking = kTestChunking,
               .bundleSize = 8 * kKiB};
}

TestRelease TestCdn::Publish(const FileTree& files) {
    ReleaseSource source;
    for (const auto& [path, contents] : files) source.files.push_back({.path = path, .contents = contents});
    return PublishSource(source);
}

// Each name goes in as a stand-in that the publisher takes, and is put back in the manifest.
TestRelease TestCdn::PublishUnchecked(const FileTree& files) {
    std::map<std::string, std::string> standIns;  // by name
    ReleaseSource source;
    for (const auto& [path, contents] : files) {
        std::string standInPath;
        for (const std::string& name : SplitString(path, "/")) {
            // A name gets the count of names so far as its number, and keeps it when it comes
            // again: "a/b/a" becomes "n0/n1/n0".
            const std::string& standIn =
                standIns.try_emplace(name, "n" + std::to_string(standIns.size())).first->second;
            standInPath += (standInPath.empty() ? "" : "/") + standIn;
        }
        source.files.push_back({.path = standInPath, .contents = contents});
    }
    std::map<std::string, std::string> names;  // by stand-in
    for (const auto& [name, standIn] : standIns) names[standIn] = name;
    return PublishSource(source, [&](ManifestDescription& manifest) {
        for (auto& file : manifest.files) file.name = names.at(file.name);
        for (auto& directory : manifest.directories) {
            if (!directory.name.empty()) directory.name = names.at(directory.name);
        }
    });
}

TestRelease TestCdn::PublishSource(const ReleaseSource& source, const std::function<void(ManifestDescription&)>& edit) {
    PatchDiskFileSystem fs;
    ManifestDescription description = ValueOrThrow(BuildRelease(fs, source, options));
    // Must come between building and publishing, so that the written manifest holds the edit.
    if (edit) edit(description);
    const PublishedRelease release = ValueOrThrow(PublishRelease(fs, description, options));
    return {release, LoadReleaseManifestFile(fs, {.skipBodyVerification = true}, release.manifestPath).ValueOr()};
}

}  // namespace Tarn::Testing
