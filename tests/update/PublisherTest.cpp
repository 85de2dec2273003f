/*
 * Publishes small file trees to a CDN kept in a local directory and checks the bundles, the
 * manifest and the release record that come out. The fixture's CDN keeps its options and its
 * directory for the whole of a test, so a second release meets the bundles and the record that the
 * first one left. Unpack goes the other way, from the manifest and the bundles on disk back to
 * file contents, and comparing its result with the input closes the circle. Tests of refused
 * sources, of bad records and of the chosen formats call BuildRelease directly and look at its
 * result or its failure.
 */
#include <zstd.h>

#include "data/PatchDiskFileSystem.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestCdn.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

using namespace Publish;
using testing::ElementsAre;
using testing::HasSubstr;

class PublisherTest : public testing::Test {
protected:
    // What an install of the release would hold. The manifest is read with every check.
    FileTree Unpack(const TestRelease& release) {
        // Read from disk with the public key rather than taken from the release in memory, so a
        // manifest that is damaged on disk shows up here.
        const auto manifest =
            *LoadReleaseManifestFile(fs_, {.publicKey = TestSigningKey().Get()}, release.manifestPath);
        // The frame pointers below point into this copy of the bundles, so it has to outlive the
        // loops.
        const FileTree bundles = Bundles();
        FileTree files;
        for (const FileHeader* file : manifest->GetFiles()) {
            // The entry is made before any chunk is looked at, so a file without chunks still
            // appears in the tree, as an empty string.
            std::string& contents = files[manifest->GetFilePath(*file)];
            for (const ManifestChunk* chunk : manifest->GetFileChunks(*file)) {
                // Both lookups throw when the bundle is absent or the offset lies past its end,
                // which fails the test instead of reading elsewhere.
                const char* frame = &bundles.at(BundleFileName(chunk->bundleId)).at(chunk->bundleOffset);
                // Each chunk is a zstd frame of its own, so it decompresses without its
                // neighbours, into a buffer of exactly the size that the manifest gives.
                std::string bytes(chunk->uncompressedSize, '\0');
                ZSTD_decompress(bytes.data(), bytes.size(), frame, chunk->compressedSize);
                contents += bytes;
            }
        }
        return files;
    }

    FileTree Bundles() const { return ReadTree(cdn_.Directory() + "/bundles"); }

    // Reads the directory anew on each call, so the difference between two calls is what the
    // releases between them added.
    size_t BundleBytes() const {
        size_t size = 0;
        for (const auto& [name, bytes] : Bundles()) size += bytes.size();
        return size;
    }

    std::string RecordPath() const { return cdn_.Directory() + "/live.json"; }

    PatchDiskFileSystem fs_;
    TestCdn cdn_;
};

TEST_F(PublisherTest, AReleaseHoldsItsFilesAndEachChunkOnce) {
    cdn_.options.chunking = {3, 4 * kKiB, 16 * kKiB, 64 * kKiB};
    cdn_.options.bundleSize = kMiB;
    // 2.5 MiB in bundles of 1 MiB make three bundles. Had the copy been stored as well, there
    // would be 5 MiB and more bundles than that.
    const std::string large = RandomBytes(5 * kMiB / 2, 1);
    const FileTree files = {{"a/b/large", large}, {"a/copy", large}, {"empty", ""}, {"ü.txt", "text"}};
    // Compared inside EXPECT_TRUE, so that a mismatch doesn't print megabytes of random bytes.
    EXPECT_TRUE(Unpack(cdn_.Publish(files)) == files);
    EXPECT_EQ(Bundles().size(), 3U);
    // Random bytes don't compress, so the bundles come out about as large as the file. The one
    // percent leaves room for the framing of the chunks and for the small text file.
    EXPECT_LT(BundleBytes(), large.size() * 101 / 100);
}

TEST_F(PublisherTest, ALaterReleaseAddsOnlyNewChunksAndListsOnlyBundlesItNeeds) {
    FileTree files = {{"dropped", RandomBytes(30'000, 1)}, {"kept", RandomBytes(30'000, 2)}};
    const TestRelease first = cdn_.Publish(files);
    const size_t firstBytes = BundleBytes();
    // The same files under the same options give the same release ID.
    EXPECT_EQ(cdn_.Publish(files).id, first.id);

    files.erase("dropped");
    // The 8 inserted bytes shift everything behind them. Because cuts follow the content, they
    // fall into step again soon after the insertion, so of 30,000 bytes fewer than 3,000 have to
    // be stored anew.
    files["kept"].insert(10'000, "inserted");
    cdn_.options.component = Component::Client;
    const TestRelease second = cdn_.Publish(files);
    EXPECT_EQ(Unpack(second), files);
    EXPECT_LT(BundleBytes() - firstBytes, 3000U);
    // This bundle is still on the CDN, but the second release needs nothing from it, so its
    // manifest must not list it.
    EXPECT_FALSE(second.manifest->FindBundle(first.manifest->GetBundles()[0]->id()));
}

TEST_F(PublisherTest, BundlesAreListedAsTheFilesFirstNeedThem) {
    const TestRelease first = cdn_.Publish({{"b", "old"}});
    // File "a" comes first and needs the new bundle, so the older bundle, which "b" still uses,
    // moves to second place.
    const auto manifest = cdn_.Publish({{"a", "new"}, {"b", "old"}}).manifest;
    ASSERT_EQ(manifest->GetBundles().size(), 2U);
    EXPECT_EQ(manifest->GetBundles()[1]->id(), first.manifest->GetBundles()[0]->id());
}

TEST_F(PublisherTest, WhatIsLostFromTheCdnIsWrittenAgain) {
    const FileTree files = {{"file", RandomBytes(30'000, 1)}};
    const TestRelease first = cdn_.Publish(files);
    // The second publish must notice that the bundle is gone from disk. If it went by the earlier
    // manifest alone, Unpack would find no such bundle.
    ASSERT_OK(fs_.DeletePath(cdn_.BundlePath(first.manifest->GetBundles()[1]->id())));
    const TestRelease second = cdn_.Publish(files);
    EXPECT_EQ(Unpack(second), files);

    // Unpack loads the manifest from disk, so it succeeds only if publishing the same files again
    // replaced the damaged one.
    WriteTestFile(second.manifestPath, "damaged");
    EXPECT_EQ(Unpack(cdn_.Publish(files)), files);
}

TEST_F(PublisherTest, TheRecordGetsTheNextVersionAndKeepsTheRest) {
    // Version 41 has to become 42. The toggle and the client URL are nothing that this release
    // sets, so they must come through unchanged.
    WriteTestFile(RecordPath(), R"({"version": 41, "toggles": {"x": 0.5}, "client_patch_url": "http://other"})");
    // The base URL ends in a slash, and the manifest URL below must still have just one at that
    // place.
    cdn_.options.baseUrl = "https://cdn.test/channel/";
    const TestRelease release = cdn_.Publish({});
    EXPECT_EQ(release.version, 42);
    EXPECT_EQ(release.manifestUrl, "https://cdn.test/channel/releases/" + FormatId(release.id) + ".manifest");
    // The timestamp is checked only up to its first digit, since the rest depends on when the test
    // runs.
    EXPECT_THAT(ReadTestFile(RecordPath()),
                testing::AllOf(HasSubstr(R"("version": 42)"), HasSubstr(R"("x": 0.5)"), HasSubstr(R"("timestamp": "2)"),
                               HasSubstr(R"("client_patch_url": "http://other")"),
                               HasSubstr(R"("game_patch_url": ")" + release.manifestUrl)));

    // Each patchline counts for itself: "beta" has no record yet and starts at 1, although the
    // live one has reached 42.
    cdn_.options.patchline = "beta";
    EXPECT_EQ(cdn_.Publish({}).version, 1);
}

// Starting over at version 1 would be ignored by every install that is running.
TEST_F(PublisherTest, ARecordWithoutAVersionStopsPublishing) {
    // The text of the record, and the reason that the failure must give. In the second case byte
    // 14 is the closing brace, where a member name should follow the comma. In the last one
    // 2147483647 is the largest signed 32-bit number, so adding one would overflow.
    const std::pair<const char*, const char*> cases[] = {
        {"", "it is no JSON: The document is empty. at byte 0"},
        {R"({"version": 1,})", "it is no JSON: Missing a name for object member. at byte 14"},
        {"[]", "it is no JSON object"},
        {"{}", R"(it has no "version")"},
        {R"({"version": "1"})", R"(its "version" is no whole number that fits in 32 bits)"},
        {R"({"version": 2147483647})", R"(its "version" is the highest there is, so no version can follow it)"}};
    for (const auto& [record, reason] : cases) {
        WriteTestFile(RecordPath(), record);
        EXPECT_FAILS(BuildRelease(fs_, {}, cdn_.options), FailureCode::CorruptData,
                     "Invalid release record " + RecordPath() + ": " + reason)
            << record;
    }
}

TEST_F(PublisherTest, FilesAreCutByTheirSignatureOrElsePlainly) {
    const Entries entries = {RandomBytes(700, 1), RandomBytes(900, 2)};
    const std::string key(32, 'k');
    // The contents, the key that the source gives for them, and the format expected. The last
    // three look like a container by their signature but can't be cut as one, because of trailing
    // bytes, a missing key or an empty index, and must fall back to plain cutting instead of
    // failing the release. Offset 1608 is the 700 + 900 bytes of the entries plus 8.
    const std::tuple<std::string, std::string, uint8_t> cases[] = {
        {MakePak(entries), "", kPakFormat},
        {MakePak(entries, {.key = key}), key, kPakFormat},
        {MakeWad(entries), "", kWadFormat},
        {MakePe(entries[0], entries[1]), "", kPeFormat},
        {MakeUnityArchive(entries), "", kUnityArchiveFormat},
        {MakeRiff(entries), "", kRiffFormat},
        {MakeSoundBank(entries), "", kWwiseBankFormat},
        {entries[0], "", kPlainFormat},
        {MakeRiff(entries) + "refused", "", kPlainFormat},
        {MakePak(entries, {.key = key}), "", kPlainFormat},
        {Overwrite(MakePak(entries), 1608, 0), "", kPlainFormat}};  // an index without records
    for (const auto& [contents, fileKey, format] : cases) {
        const ReleaseSource source = {.files = {{.path = "file", .contents = contents, .key = fileKey}}};
        ASSERT_OK_AND_ASSIGN(const ManifestDescription description, BuildRelease(fs_, source, cdn_.options));
        std::vector<uint64_t> ids;
        // The key is passed in every case, though only the encrypted PAK cut as a PAK needs it. If
        // cutting fails, the list stays empty and doesn't match the IDs of the description.
        for (const ChunkRecord& chunk : ChunkBytes(contents, format, kTestChunking, key).ValueOr()) {
            ids.push_back(chunk.id);
        }
        EXPECT_EQ(description.files[0].format, format);
        // The braces turn the format into an int, because a uint8_t would be printed as a
        // character.
        EXPECT_EQ(description.files[0].chunkIds, ids) << int{format};
    }
}

TEST_F(PublisherTest, TheManifestCarriesEveryAttribute) {
    const auto manifest = cdn_.PublishSource({.files = {{.path = "bin/run",
                                                         .executable = true,
                                                         .tags = {"a", "b"},
                                                         .exactTags = true,
                                                         .level = 3,
                                                         .format = 5,
                                                         .key = "key"},
                                                        {.path = "link", .symlink = "bin/run", .tags = {"b"}}},
                                              .directories = {"saves/empty"}})
                              .manifest;
    const FileHeader& run = *manifest->GetFiles()[0];
    // The tags are a bit mask: "a" is bit 0 and "b" is bit 1, so this file has 0b11 and the link,
    // with "b" alone, 0b10. Format 5 is taken as given, without a look at the contents.
    EXPECT_THAT(std::tuple(run.permissions(), run.tags(), run.exact_tags(), run.level(), run.type(), run.symlink()),
                testing::FieldsAre(1, 0b11, 1, 3, 5, nullptr));
    EXPECT_EQ(ToView(manifest->FindKey(run.key_id())->data()), "key");
    EXPECT_EQ(ToView(manifest->GetFiles()[1]->symlink()), "bin/run");
    EXPECT_EQ(manifest->GetFiles()[1]->tags(), 0b10U);

    std::vector<std::string> directories;
    for (const auto* directory : manifest->GetDirectories()) {
        directories.push_back(manifest->GetDirectoryPath(directory->id()));
    }
    // Parents come before their children, starting with the root, whose path is empty. The
    // directories that the source names precede "bin", which exists only because a file lies in
    // it.
    EXPECT_THAT(directories, ElementsAre("", "saves", "saves/empty", "bin"));
}

TEST_F(PublisherTest, GlobsGiveTheTags) {
    const TempDirectory tree;
    WriteTree(tree.Path(), {{"a.wad", ""}, {"en_US/a.wad.wad", ""}, {"en_US/deep/b", ""}, {"x/en_US/c", ""}});
    const TagRule rules[] = {{"en", "en_?S/*"}, {"wad", "*.wad"}, {"deep", "*/*/?**"}};
    ASSERT_OK_AND_ASSIGN(const ReleaseSource source, ScanFolder(fs_, tree.Path(), rules));

    using Tags = std::set<std::string>;
    std::vector<Tags> tags;
    for (const SourceFile& file : source.files) tags.push_back(file.tags);
    EXPECT_THAT(tags, ElementsAre(Tags{"wad"}, Tags({"en", "wad"}), Tags({"deep", "en"}), Tags{"deep"}));
}

TEST_F(PublisherTest, RefusesWhatNoInstallCouldLoad) {
    SourceFile manyTags = {.path = "file"};
    // 65 different names, one more than a release may have.
    for (int i = 0; i < 65; ++i) manyTags.tags.insert(std::to_string(i));
    const std::pair<ReleaseSource, const char*> cases[] = {{{.files = {{.path = "a:b"}}}, R"("a:b": it holds ":")"},
                                                           {{.directories = {"../up"}}, R"(directory "..": it ends)"},
                                                           {{.files = {{.path = "a", .tags = {""}}}}, "needs a name"},
                                                           {{.files = {manyTags}}, "at most 64 tags"}};
    for (const auto& [source, message] : cases) {
        EXPECT_FAILS(BuildRelease(fs_, source, cdn_.options), FailureCode::InvalidArgument, message);
    }
}

// Each path that no install would take is named, relative to the tree, with what is wrong with it, before anything is
// written.
TEST_F(PublisherTest, NamesEveryPathThatNoInstallWouldTake) {
    ReleaseSource source;
    // Four of these are fine and must stay out of the message: COM10 is no device name, the two
    // dots in notes..txt are not at its end, the sharp s is valid UTF-8, and data/y adds no second
    // report about its directory.
    for (const char* path : {"what?.txt", "sub/con.txt", "A.txt", "a.txt", "Data/x", "data/x", "data/y", "ok/COM10.txt",
                             "ok/notes..txt", "stra\u00DFe.txt", "dot./in", "caf\xE9/x"}) {
        source.files.push_back({.path = path, .contents = "x"});
    }
    source.directories = {"empty "};
    // The problems are listed in the order of the paths, not in that of the source, and a
    // directory is reported once however many files lie in it. The byte that is not UTF-8 is
    // printed as an escape, which keeps the message readable.
    EXPECT_FAILS(BuildRelease(fs_, source, cdn_.options), FailureCode::InvalidArgument,
                 "Every install would refuse this release:\n"
                 "  Release paths \"A.txt\" and \"a.txt\" differ only in case\n"
                 "  Invalid name for directory \"caf\\xE9\": it is not UTF-8\n"
                 "  Release paths \"Data\" and \"data\" differ only in case\n"
                 "  Invalid name for directory \"dot.\": it ends in \".\"\n"
                 "  Invalid name for directory \"empty \": it ends in a space\n"
                 "  Invalid name for file \"sub/con.txt\": Windows takes it for the device CON\n"
                 "  Invalid name for file \"what?.txt\": it holds \"?\"");
    EXPECT_THAT(ReadTree(cdn_.Directory()), testing::IsEmpty());
}

TEST_F(PublisherTest, AFileThatChangesMeanwhileFailsTheRelease) {
    // Gives the file new contents each time it is opened for reading. The size stays at the 100
    // bytes that the source declares, so only the contents can give the change away.
    struct ChangingFileSystem : PatchDiskFileSystem {
        Maybe<FileHandle> OpenForRead(const std::string& path) override {
            // The write comes before the open, so the handle returned already sees the new bytes,
            // and the rising seed makes them differ from those of the previous open.
            if (path.ends_with("busy")) WriteTestFile(path, RandomBytes(100, ++opened));
            return PatchDiskFileSystem::OpenForRead(path);
        }
        int opened = 0;
    } fs;
    const TempDirectory tree;
    const ReleaseSource source = {.files = {{.path = "busy", .contents = DiskFile{tree / "busy", 100}}}};
    EXPECT_FAILS(BuildRelease(fs, source, cdn_.options), FailureCode::CorruptData, "busy changed while");
}

}  // namespace
}  // namespace Tarn::Testing
