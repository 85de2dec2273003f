// Releases that this project's publisher did not make, so that reader and writer cannot share a mistake.

#include <zstd.h>

#include <map>
#include <sstream>

#include "data/Bundle.h"
#include "data/ChunkId.h"
#include "data/OpenSsl.h"
#include "data/PatchDiskFileSystem.h"
#include "data/ReleaseManifest.h"
#include "data/ScopedFile.h"
#include "data/Sha256.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

// Each ID gives the name of its manifest file and must also be the ID stored in that manifest.
constexpr uint64_t kFirstRelease = 0x18EF89EA7702A6D8;
constexpr uint64_t kSecondRelease = 0x964015BBC1B8F0A0;

std::string ManifestPath(uint64_t id) { return TestDataPath("samples/cdn/releases/" + FormatId(id) + ".manifest"); }
std::string BundlePath(uint64_t id) { return TestDataPath("samples/cdn/bundles/" + BundleFileName(id)); }

// The digest of each file by its path.
FileTree ReadChecksums(const std::string& name) {
    // Entries are read as pairs of words split by white space, so a listed path cannot contain a
    // space, and a "#" must be followed by exactly one word to keep the pairs in step.
    std::istringstream lines(ReadTestFile(TestDataPath("samples/" + name)));
    FileTree checksums;
    for (std::string digest, path; lines >> digest >> path;) {
        if (digest != "#") checksums[path] = digest;
    }
    return checksums;
}

// Rebuilds the file from its chunks in manifest order: cut each frame out of its bundle,
// decompress it, check it against its ID, and append it. The digest is taken over the whole
// result.
std::string ChecksumOf(const ReleaseManifest& manifest, const FileHeader& file) {
    std::string contents;
    for (const ManifestChunk* chunk : manifest.GetFileChunks(file)) {
        const std::string frame =
            ReadTestFile(BundlePath(chunk->bundleId)).substr(chunk->bundleOffset, chunk->compressedSize);
        std::string bytes(chunk->uncompressedSize, '\0');
        // On an error ZSTD_decompress returns a code that is a very large size_t, so this one
        // comparison catches both a bad frame and a wrong length.
        EXPECT_EQ(ZSTD_decompress(bytes.data(), bytes.size(), frame.data(), frame.size()), bytes.size());
        // The ID is a hash of the uncompressed bytes, and which hash depends on the manifest's
        // chunking version.
        EXPECT_EQ(ChunkIdHash(bytes, manifest.GetChunkingVersion()), chunk->id);
        contents += bytes;
    }
    std::string digest;
    // Two digits per byte, so 10 becomes "0a" and the text matches the lists.
    for (const uint8_t byte : Sha256(contents)) digest += CheckedFormat("%02x", byte);
    return digest;
}

class SampleReleasesTest : public testing::Test {
protected:
    // Must stay declared before the options, which take a raw pointer to the key while the members
    // are initialized in this order.
    const EvpPkeyPtr key_ = ReadDerPublicKey(ReadTestFile(TestDataPath("samples/public-key.der")));
    const ManifestParseOptions options_ = {.publicKey = key_.get()};
    PatchDiskFileSystem fs_;
};

TEST_F(SampleReleasesTest, GiveTheListedFiles) {
    for (const auto& [id, list] : {std::pair{kFirstRelease, "release1.sha256"}, {kSecondRelease, "release2.sha256"}}) {
        ASSERT_OK_AND_ASSIGN(const auto manifest, LoadReleaseManifestFile(fs_, options_, ManifestPath(id)));
        EXPECT_EQ(manifest->GetId(), id);

        std::map<std::string, uint64_t> tagBits;
        for (const TagHeader* tag : manifest->GetTags()) {
            // Tag IDs start at 1 and bits at 0, so tag 1 gives the mask 1 and tag 2 gives 2.
            tagBits[std::string(ToView(tag->name()))] = uint64_t{1} << (tag->id() - 1);
        }
        EXPECT_EQ(tagBits.size(), 2u);

        FileTree checksums;
        for (const FileHeader* file : manifest->GetFiles()) {
            const std::string path = manifest->GetFilePath(*file);
            checksums[path] = ChecksumOf(*manifest, *file);
            // The folders en_US/ and de_DE/ carry the tag of their name, and nothing else carries one.
            const auto tag = tagBits.find(path.substr(0, path.find('/')));
            // For a path without a slash, find returns npos and the whole name is looked up, which
            // matches no tag, so 0 is expected.
            EXPECT_EQ(file->tags(), tag == tagBits.end() ? 0 : tag->second) << path;
        }
        // Comparing whole maps also catches a file that only one side has.
        EXPECT_EQ(checksums, ReadChecksums(list));
    }
}

TEST_F(SampleReleasesTest, BundlesAreReadAndWrittenByteForByte) {
    ASSERT_OK_AND_ASSIGN(const auto manifest, LoadReleaseManifestFile(fs_, options_, ManifestPath(kSecondRelease)));
    // Without a bundle the loop below would pass without checking anything.
    ASSERT_FALSE(manifest->GetBundles().empty());
    for (const BundleHeader* bundle : manifest->GetBundles()) {
        const std::string original = ReadTestFile(BundlePath(bundle->id()));
        ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForRead(fs_, BundlePath(bundle->id())));
        ASSERT_OK_AND_ASSIGN(const auto entries, ReadBundleIndex(fs_, file.Handle(), original.size()));
        ASSERT_OK_AND_ASSIGN(const auto chunks, ReadBundleChunks(fs_, file.Handle(), 0, entries));
        // A failed encoding falls back to an empty string, which cannot equal the bundle just
        // read.
        EXPECT_EQ(EncodeBundle(bundle->id(), entries, chunks).ValueOr(), original);

        // Ties the bundle's own index to the manifest: the chunk must be known there under the
        // same ID and with the same size.
        const ManifestChunk* first = manifest->FindChunk(entries.at(0).id);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->uncompressedSize, entries[0].uncompressedSize);
    }
}

TEST_F(SampleReleasesTest, AManifestCutShortOrChangedAnywhereFails) {
    for (const uint64_t id : {kFirstRelease, kSecondRelease}) {
        const std::string file = ReadTestFile(ManifestPath(id));
        // The untouched file has to load first, or the failures below would prove nothing about
        // the changes.
        ASSERT_OK(LoadReleaseManifestFromMemory(options_, file));
        for (size_t i = 0; i < file.size(); ++i) {
            EXPECT_FAILS(LoadReleaseManifestFromMemory(options_, file.substr(0, i)), FailureCode::CorruptData) << i;
            // The first change flips a single bit that moves with the position, so byte 10 gets 1
            // << 2, which is 4. The second flips all eight. Neither mask is zero, so the byte
            // always differs from the original.
            for (const int change : {1 << i % 8, 0xFF}) {
                std::string changed = file;
                changed[i] = static_cast<char>(changed[i] ^ change);
                EXPECT_FAILS(LoadReleaseManifestFromMemory(options_, changed), FailureCode::CorruptData) << i;
            }
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
