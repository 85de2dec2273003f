/*
 * Encodes manifest descriptions into bodies, loads them through LoadBody and checks what the
 * loaded manifest answers or why loading fails. The query tests start from a sound description;
 * the check tests spoil one detail of Example(), often through a Fault, and expect its message.
 * Faults come in two kinds: those that skipBodyVerification lets through, and those that fail with
 * or without it because the queries rely on their absence. The last tests leave the description
 * aside and damage the encoded bytes, or build a body by hand.
 */
#include "data/ChunkId.h"
#include "data/Path.h"
#include "data/PathId.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestCdn.h"

namespace Tarn::Testing {
namespace {

using Description = Publish::ManifestDescription;
using testing::ElementsAre;

// Tag IDs 1 to 64 stand for bits 0 to 63 of a file's tags, so the last tag is the top bit.
constexpr uint64_t kTag64 = uint64_t{1} << 63;

// No list is in the order of its IDs, and chunk 2 is in both bundles.
Description Example() {
    // A chunk is given as ID, uncompressed size and compressed size. File 0xF2 lists chunks 2, 1
    // and 2, and 200 + 100 + 200 gives its size of 500. Its directory 0xD1 is "b", whose parent
    // 0xD2 is "a" under the root with ID 0, so its path is "a/b/n". Chunk 2 has another compressed
    // size in each bundle, which shows which of the two a lookup found. Chunk 3 sits exactly on
    // both size limits.
    return {.bundles = {{0xB2, {{1, 100, 10}, {2, 200, 20}}},
                        {0xB1, {{3, kMaxChunkSize, kMaxCompressedChunkSize}, {2, 200, 21}, {4, 1, 1}}}},
            .tags = {{64, "last"}, {1, "first"}},
            .files = {{.id = 0xF2,
                       .directoryId = 0xD1,
                       .size = 500,
                       .name = "n",
                       .tags = kTag64 | 1,
                       .chunkIds = {2, 1, 2},
                       .keyId = 7,
                       .parameterSetId = 5},
                      {.id = 0xF1, .name = "..top"}},
            .directories = {{0xD1, 0xD2, "b"}, {0, 0, ""}, {0xD2, 0, "a"}},
            .keys = {{7, "secret"}},
            .parameterSets = {{5, {2, 32, 32, 32}}, {0, kTestChunking}}};
}

// Packs the body without a signature and under a header that matches it, so that a failure comes
// from the body and not from what surrounds it.
Maybe<std::unique_ptr<ReleaseManifest>> LoadBody(std::string_view body, bool skipVerification) {
    return LoadReleaseManifestFromMemory({.skipBodyVerification = skipVerification},
                                         Publish::PackManifestFile(body, nullptr)->bytes);
}

// One way to spoil Example(), with the text that the failure must then carry. Each Body() call
// edits a new description, so faults don't add up and the same one can be loaded repeatedly.
struct Fault {
    void (*edit)(Description&);
    const char* message;

    std::string Body() const {
        Description description = Example();
        edit(description);
        return EncodeManifestBody(description);
    }
};

TEST(ManifestQueries, FindEachTableByItsId) {
    // The tables keep the order of the description, so bundle 0xB2 is at position 0 although 0xB1
    // is the smaller ID. A lookup must find the entry by its ID wherever it stands in the list.
    ASSERT_OK_AND_ASSIGN(const auto manifest, LoadBody(EncodeManifestBody(Example()), false));
    EXPECT_EQ(manifest->FindBundle(0xB2), manifest->GetBundles()[0]);
    EXPECT_EQ(manifest->FindFile(0xF1), manifest->GetFiles()[1]);
    EXPECT_EQ(manifest->FindDirectory(0xD1), manifest->GetDirectories()[0]);
    EXPECT_EQ(ToView(manifest->FindKey(7)->data()), "secret");
    EXPECT_EQ(manifest->FindChunkingParameterSet(5)->max_chunk_size(), 32U);

    // In the example 6 lies below the lowest bundle, file and key ID and just past the last chunk
    // and parameter set, while 0xFFFF lies above all of them. A search that stops at the nearest
    // entry without comparing IDs would be caught by one or the other.
    for (const uint16_t unknown : {6, 0xFFFF}) {
        EXPECT_FALSE(manifest->FindBundle(unknown) || manifest->FindChunk(unknown) ||
                     manifest->FindChunkBundle(unknown) || manifest->FindFile(unknown) ||
                     manifest->FindDirectory(unknown) || manifest->FindKey(unknown) ||
                     manifest->FindChunkingParameterSet(unknown));
        // The queries that return a list or a path answer an unknown ID with an empty one, where
        // the Find functions return null.
        EXPECT_TRUE(manifest->GetFileChunks(unknown).empty());
        EXPECT_EQ(manifest->GetFilePath(unknown) + manifest->GetDirectoryPath(unknown), "");
    }
}

TEST(ManifestQueries, LocateAChunkInTheFirstBundleThatListsIt) {
    const auto manifest = LoadTestManifest(Example());
    // The fields are chunk ID, bundle ID, offset in the bundle, compressed size and uncompressed
    // size. The offset is the sum of the compressed sizes before the chunk: chunk 2 follows the 10
    // bytes of chunk 1 in bundle 0xB2. Its other entry, in 0xB1, would show 21 as the compressed
    // size.
    EXPECT_THAT(*manifest->FindChunk(2), testing::FieldsAre(2, 0xB2, 10, 20, 200));
    EXPECT_THAT(*manifest->FindChunk(4), testing::FieldsAre(4, 0xB1, kMaxCompressedChunkSize + 21, 1, 1));
    // The chunks come in the order of the file's contents, and a chunk used twice is listed twice.
    EXPECT_THAT(manifest->GetFileChunks(0xF2),
                ElementsAre(manifest->FindChunk(2), manifest->FindChunk(1), manifest->FindChunk(2)));
    EXPECT_TRUE(manifest->GetFileChunks(0xF1).empty());
}

TEST(ManifestQueries, FindAChunksBundleWhereverItsTableLies) {
    // Built front to back, which puts later tables at lower addresses.
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<BundleHeader>> bundles;
    for (uint64_t id = 1; id <= 5; ++id) {
        // FlatBuffers can't nest the building of tables, so the chunk has to be complete before
        // its bundle is begun. Bundle 5 ends up at the lowest address though it is last in the
        // list, so a lookup that took address order for list order would name the wrong bundle.
        const std::vector chunks = {CreateChunkHeader(builder, 10 * id, 1, 1)};
        bundles.push_back(CreateBundleHeaderDirect(builder, id, &chunks));
    }
    // A body without a directory, or without a parameter set of ID 0, is refused even when
    // verification is skipped, so this hand-built one needs both.
    const std::vector directories = {CreateDirectoryHeader(builder)};
    const std::vector sets = {CreateChunkingParameterSetHeader(builder, 0, 2, 32, 32, 32)};
    builder.Finish(CreateManifestBodyDirect(builder, &bundles, nullptr, nullptr, &directories, nullptr, &sets));

    ASSERT_OK_AND_ASSIGN(const auto manifest,
                         LoadBody({reinterpret_cast<char*>(builder.GetBufferPointer()), builder.GetSize()}, false));
    for (uint64_t id = 1; id <= 5; ++id) EXPECT_EQ(manifest->FindChunkBundle(10 * id)->id(), id);
}

TEST(ManifestQueries, BuildPathsAndTheirIds) {
    const auto manifest = LoadTestManifest(Example());
    EXPECT_EQ(manifest->GetFilePath(0xF2), "a/b/n");
    EXPECT_EQ(manifest->GetFilePath(0xF1), "..top");
    // The root adds neither a name nor a slash, which is why a file directly in it has its bare
    // name as its path.
    EXPECT_EQ(manifest->GetDirectoryPath(0), "");
    EXPECT_EQ(HashManifestFilePath(*manifest, *manifest->FindFile(0xF2)), PathIdHash("a/b/n"));
    EXPECT_EQ(HashManifestDirectoryPath(*manifest, 0xD1), PathIdHash("a/b"));
}

TEST(ManifestQueries, NeedNoStackForDeepDirectories) {
    constexpr uint64_t kDepth = 100'000;
    Description description = EmptyManifestDescription();
    // Each directory is the child of the one with the next lower ID, down to the root, and stands
    // in the list before its parent. The path has 100,000 letters and 99,999 slashes, 2 * kDepth -
    // 1 characters in all. One nested call per level could run out of stack, both in the checks
    // while loading and in the query.
    for (uint64_t id = kDepth; id > 0; --id) description.directories.push_back({id, id - 1, "d"});
    EXPECT_EQ(LoadTestManifest(description)->GetDirectoryPath(kDepth).size(), 2 * kDepth - 1);
}

TEST(ManifestQueries, SelectFilesByTags) {
    const struct {
        uint64_t tags;
        bool exact;
        uint64_t mask;
        // A file without tags matches whatever the mask, unless its tags are exact. Otherwise one
        // shared bit is enough: 0b101 matches 0b100 but not 0b010. With exactTags the mask has to
        // equal the tags, so 0b101 is refused for 0b100, which lacks a bit, and for 0b111, which
        // has one too many.
        bool matches;
    } cases[] = {{0, false, 0, true},          {0, false, 0b10, true},      {0b101, false, 0b100, true},
                 {0b101, false, 0b010, false}, {0b101, false, 0, false},    {0b101, true, 0b101, true},
                 {0b101, true, 0b100, false},  {0b101, true, 0b111, false}, {0, true, 1, false}};
    for (const auto& [tags, exact, mask, matches] : cases) {
        Description description = EmptyManifestDescription();
        description.files = {{.id = 1, .name = "n", .tags = tags, .exactTags = exact}};
        EXPECT_EQ(FileHeaderMatchesTags(*LoadTestManifest(description)->FindFile(1), mask), matches)
            << tags << " " << exact << " " << mask;
    }
}

TEST(ManifestChecks, InconsistenciesFailUnlessVerificationIsSkipped) {
    // The size faults add one to chunk 3, which is at both limits: 8388608 becomes 8388609
    // uncompressed, and 8421376 becomes 8421377 compressed. Tag 65 would need a bit that a 64-bit
    // mask doesn't have. The file of 500 bytes claims 501 while its chunks still add up to 500.
    // Tags 0b110 name the unlisted tags 2 and 3, and the lower one is reported.
    const Fault faults[] = {
        {[](auto& m) { m.bundles[0].id = 0; }, "Invalid bundle header ID 0000000000000000"},
        {[](auto& m) { m.bundles[1].chunks = {}; }, "Invalid number of chunks for bundle 00000000000000B1: 0"},
        {[](auto& m) { m.bundles[1].id = 0xB2; }, "Duplicate bundle header 00000000000000B2"},
        {[](auto& m) { m.bundles[1].chunks[0].id = 0; }, "Invalid chunk header ID"},
        {[](auto& m) { m.bundles[1].chunks[0].compressedSize = 0; }, "Invalid compressed size 0 for chunk"},
        {[](auto& m) { m.bundles[1].chunks[0].compressedSize++; }, "Invalid compressed size 8421377 for chunk"},
        {[](auto& m) { m.bundles[1].chunks[0].uncompressedSize = 0; }, "Invalid uncompressed size 0 for chunk"},
        {[](auto& m) { m.bundles[1].chunks[0].uncompressedSize++; }, "Invalid uncompressed size 8388609 for chunk"},
        {[](auto& m) { m.tags[0].id = 0; }, "Invalid tag header ID 0"},
        {[](auto& m) { m.tags[0].id = 65; }, "Invalid tag header ID 65"},
        {[](auto& m) { m.tags[0].id = 1; }, "Duplicate tag ID 1"},
        {[](auto& m) { m.tags[0].name = "first"; }, "Duplicate tag name first"},
        {[](auto& m) { m.tags[0].name = ""; }, "Invalid tag name"},
        {[](auto& m) {
             m.keys.push_back({0, "k"});
         },
         "Invalid key header ID 0"},
        {[](auto& m) { m.keys[0].data = ""; }, "Empty key 7"},
        {[](auto& m) {
             m.keys.push_back({7, "k"});
         },
         "Duplicate key header 7"},
        {[](auto& m) { m.parameterSets[0].parameters.version = 0; }, "Invalid chunking parameter set 5 version 0"},
        {[](auto& m) { m.parameterSets[0].parameters.chunkSize = 0; }, "Invalid chunking parameter set 5"},
        {[](auto& m) {
             m.parameterSets.push_back({5, kTestChunking});
         },
         "Duplicate chunking parameter set header 5"},
        {[](auto& m) { m.parameterSets[0].parameters.version = 3; }, "Inconsistent chunking parameter set 5 version 3"},
        {[](auto& m) { m.files[0].id = 0; }, "Invalid file header ID"},
        {[](auto& m) { m.files[0].size++; }, "Inconsistent file chunk header sizes for file 00000000000000F2"},
        {[](auto& m) { m.files[0].tags |= 0b110; }, "Invalid tag 2 referenced by file 00000000000000F2"},
        {[](auto& m) { m.files[0].id = 0xF1; }, "Duplicate file header 00000000000000F1"},
        {[](auto& m) {
             m.directories.push_back({0xD2, 0, "c"});
         },
         "Duplicate directory header 00000000000000D2"}};
    for (const Fault& fault : faults) {
        EXPECT_FAILS(LoadBody(fault.Body(), false), FailureCode::CorruptData, fault.message) << fault.message;
        // The same body has to load when verification is skipped, which shows that the fault is
        // one of consistency only.
        EXPECT_OK(LoadBody(fault.Body(), true)) << fault.message;
    }
}

TEST(ManifestChecks, DanglingReferencesAndCyclesAlwaysFail) {
    // Queries follow these references without a further check. A parent chain that returns to
    // itself would have no end: directories[2] is 0xD2, so parent 0xD2 makes a loop of one and
    // parent 0xD1 a loop of two, as 0xD1 already lies in 0xD2. The pop_back() removes the set with
    // ID 0, which files without a set of their own use, and leaves set 5.
    const Fault faults[] = {
        {[](auto& m) { m.directories = {}; }, "Invalid directory count: 0"},
        {[](auto& m) { m.parameterSets = {}; }, "Missing chunking parameter sets"},
        {[](auto& m) { m.parameterSets.pop_back(); }, "Missing default chunking parameter set"},
        {[](auto& m) { m.files[0].keyId = 8; }, "Invalid key ID 8 referenced by file 00000000000000F2"},
        {[](auto& m) { m.files[0].parameterSetId = 6; }, "Invalid chunking parameter set ID 6 referenced by file"},
        {[](auto& m) { m.files[0].chunkIds[2] = 9; }, "Invalid chunk 0000000000000009 referenced by file"},
        {[](auto& m) { m.files[0].directoryId = 0xD3; }, "Invalid directory 00000000000000D3 referenced by file"},
        {[](auto& m) { m.directories[2].parentId = 0xD3; }, "Invalid parent 00000000000000D3"},
        {[](auto& m) { m.directories[2].parentId = 0xD2; }, "is its own ancestor"},
        {[](auto& m) { m.directories[2].parentId = 0xD1; }, "is its own ancestor"}};
    for (const Fault& fault : faults) {
        for (const bool skip : {false, true}) {
            EXPECT_FAILS(LoadBody(fault.Body(), skip), FailureCode::CorruptData, fault.message) << fault.message;
        }
    }
}

// Also those that Windows cannot hold, on every build, so that both refuse the same releases.
TEST(ManifestChecks, ANameThatCouldLeaveTheInstallOrThatWindowsCannotHoldAlwaysFails) {
    // Windows drops dots and spaces at the end of a name, and takes device names such as CON for
    // the device in either case and with an extension. COM and LPT count with the superscript
    // digits as well. The name with a zero byte is built from a list, since a literal would end
    // there. Length is counted in UTF-16 units: 128 + 1 + 127 = 256 is one too many.
    const std::vector<std::string> names = {"",
                                            ".",
                                            "..",
                                            "/",
                                            "\\",
                                            "a/b",
                                            "a\\b",
                                            "../x",
                                            "..\\x",
                                            "C:",
                                            "x:y",
                                            {'a', 0, 'b'},
                                            "x.",
                                            "x ",
                                            "x. ",
                                            "CON",
                                            "con",
                                            "nul.bin",
                                            "NuL.tar.gz",
                                            "COM1.dat",
                                            "com0",
                                            "LPT9",
                                            "COM\u00B9",
                                            "lpt\u00B3.x",
                                            "CONIN$",
                                            "conout$.log",
                                            "aux .txt",
                                            "PRN",
                                            "a*b",
                                            "q?.txt",
                                            "a<b",
                                            "a>b",
                                            "a\"b",
                                            "a|b",
                                            "tab\there",
                                            "\x1F",
                                            std::string(256, 'n'),
                                            std::string(128, 'a') + "\u00E9" + std::string(127, 'a'),
                                            // Not UTF-8: Latin-1, a stray byte, a surrogate written out.
                                            "caf\xE9.txt",
                                            "a\xFF",
                                            "\xED\xA0\x80"};
    for (const std::string& name : names) {
        // Each name is tried for a file in the root and for the directory "a", as both kinds of
        // name become part of a path on disk.
        Description badFile = Example();
        badFile.files[1].name = name;
        Description badDirectory = Example();
        badDirectory.directories[2].name = name;
        for (const bool skip : {false, true}) {
            EXPECT_FAILS(LoadBody(EncodeManifestBody(badFile), skip), FailureCode::CorruptData,
                         "Invalid name for file");
            EXPECT_FAILS(LoadBody(EncodeManifestBody(badDirectory), skip), FailureCode::CorruptData,
                         "Invalid name for directory");
        }
    }
    // The path is shown with its directories, in quotes and with what is not text escaped, and what is wrong with it.
    const struct {
        void (*edit)(Description&);
        std::string message;
    } shown[] = {
        {[](auto& m) { m.files[0].name = "caf\xE9.txt"; },
         R"(Invalid name for file "a/b/caf\xE9.txt": it is not UTF-8)"},
        {[](auto& m) { m.files[0].name = "what?.txt"; }, R"(Invalid name for file "a/b/what?.txt": it holds "?")"},
        {[](auto& m) { m.files[0].name = "tab\there"; }, R"(Invalid name for file "a/b/tab\x09here": it holds "\x09")"},
        {[](auto& m) { m.files[0].name = "space "; }, R"(Invalid name for file "a/b/space ": it ends in a space)"},
        {[](auto& m) { m.files[0].name = "dot."; }, R"(Invalid name for file "a/b/dot.": it ends in ".")"},
        {[](auto& m) { m.directories[0].name = "con.txt"; },
         R"(Invalid name for directory "a/con.txt": Windows takes it for the device CON)"},
        {[](auto& m) { m.directories[0].name = std::string(256, 'n'); },
         "Invalid name for directory \"a/" + std::string(256, 'n') + "\": it is longer than 255 UTF-16 units"},
        {[](auto& m) { m.directories[0].name = ""; }, R"(Invalid name for directory "a/": it is empty)"},
    };
    for (const auto& [edit, message] : shown) {
        Description description = Example();
        edit(description);
        EXPECT_FAILS(LoadBody(EncodeManifestBody(description), true), FailureCode::CorruptData, message) << message;
    }
}

// Each would fail the update only when it is carried out, after the install is verified.
TEST(ManifestChecks, PathsThatCannotBeWrittenAlwaysFail) {
    // Case is compared beyond ASCII, as the pairs of umlauts and omegas show, and between files
    // and directories too, as they share one namespace on disk.
    const Fault faults[] = {
        {[](auto& m) { m.files[1].name = "a"; }, R"(Release path "a" is both a file and a directory)"},
        {[](auto& m) { m.files[1].name = "A"; }, R"(Release paths "a" and "A" differ only in case)"},
        {[](auto& m) { m.files.push_back({.id = 0xF3, .directoryId = 0xD2, .name = "B"}); },
         R"(Release paths "a/b" and "a/B" differ only in case)"},
        {[](auto& m) {
             m.directories.push_back({0xD3, 0, "A"});
         },
         R"(Release paths "a" and "A" differ only in case)"},
        {[](auto& m) {
             m.files[1].name = "\u00C4.bin";
             m.files.push_back({.id = 0xF3, .name = "\u00E4.bin"});
         },
         "Release paths \"\u00C4.bin\" and \"\u00E4.bin\" differ only in case"},
        {[](auto& m) {
             m.directories[2].name = "\u03A9";
             m.files.push_back({.id = 0xF3, .name = "\u03C9"});
         },
         "differ only in case"},
        {[](auto& m) {
             m.files[1].symlink = "a";
             // Chunk 4 holds one byte, so the size agrees with the chunks and the only fault left
             // is a link that has contents.
             m.files[1].chunkIds = {4};
             m.files[1].size = 1;
         },
         "Symbolic link 00000000000000F1 has contents"}};
    for (const Fault& fault : faults) {
        for (const bool skip : {false, true}) {
            EXPECT_FAILS(LoadBody(fault.Body(), skip), FailureCode::CorruptData, fault.message) << fault.message;
        }
    }

    // Files of one path may differ in their tags, and a link may point at a directory. Names near the refused ones,
    // and pairs that Windows keeps apart, load, and so do names of 255 bytes, which every system holds.
    Description variants = Example();
    // The example already has a file "..top" in the root. Two files of exactly the same path load;
    // the refusal is for paths that differ only in case.
    variants.files.push_back({.id = 0xF3, .name = "..top"});
    const std::vector<std::string> names = {"CONSOLE",
                                            "COM10",
                                            "LPT",
                                            "nul_",
                                            "xnul.bin",
                                            "\u00DF",
                                            "\u0131",
                                            "I",
                                            "\u03C2",
                                            "\u03A3",
                                            "SS",
                                            "\u00C4x",
                                            "\u00E4y",
                                            std::string(255, 'n'),
                                            std::string(126, 'a') + "\u00E9" + std::string(127, 'a')};
    for (const std::string& name : names) {
        // The list grows with each name, so the IDs stay distinct: with three files in it the
        // first new ID is 0xF7. A repeated ID would fail the verification that is left on here.
        variants.files.push_back({.id = 0xF4 + variants.files.size(), .name = name});
    }
    variants.files[1].symlink = "a";
    EXPECT_OK(LoadBody(EncodeManifestBody(variants), false));
}

// The header is right for each damaged body, so only the body's own checks stand between it and the queries.
TEST(ManifestChecks, ADamagedBodyFailsOrAnswersEveryQuerySafely) {
    const std::string body = EncodeManifestBody(Example());
    EXPECT_FAILS(LoadBody(body.substr(0, body.size() / 2), true), FailureCode::CorruptData,
                 "Error verifying manifest body");

    for (size_t i = 0; i < body.size(); ++i) {
        // For each position the body is cut off there, has one bit flipped there, and has the
        // whole byte inverted there. The changed copies keep their length, so they reach checks
        // that a truncated body may not.
        std::vector<std::string> damaged = {body.substr(0, i), body, body};
        damaged[1][i] ^= 0x04;
        damaged[2][i] ^= 0xFF;
        for (const std::string& bytes : damaged) {
            // A refusal gives a null pointer and is a good outcome. A body that still loads must
            // keep what the queries promise, although verification was skipped: a default
            // parameter set, paths that stay inside the install, and a known bundle for each chunk
            // of a file.
            const auto manifest = LoadBody(bytes, true).ValueOr();
            if (!manifest) continue;
            ASSERT_TRUE(manifest->FindChunkingParameterSet(0)) << i;
            for (const FileHeader* file : manifest->GetFiles()) {
                EXPECT_TRUE(IsSafeRelativePath(manifest->GetFilePath(*file))) << i;
                for (const ManifestChunk* chunk : manifest->GetFileChunks(*file)) {
                    EXPECT_TRUE(chunk && manifest->FindChunkBundle(chunk->id)) << i;
                }
            }
        }
    }
}

TEST(ManifestChecks, SharedVectorsCannotInflateTheIndex) {
    flatbuffers::FlatBufferBuilder builder;
    // The vector repeats the offset of a single chunk, and the next one repeats the offset of a
    // single bundle. At 4 bytes an offset that is some 160,000 bytes, yet walking it would visit
    // 20,000 * 20,000 = 400 million chunks. The body has no directory either, so the expected
    // message shows that it is refused before that is noticed.
    const std::vector chunks(20'000, CreateChunkHeader(builder, 1, 1, 1));
    const std::vector bundles(20'000, CreateBundleHeaderDirect(builder, 1, &chunks));
    builder.Finish(CreateManifestBodyDirect(builder, &bundles));
    EXPECT_FAILS(LoadBody({reinterpret_cast<char*>(builder.GetBufferPointer()), builder.GetSize()}, true),
                 FailureCode::CorruptData, "Error verifying manifest body");
}

}  // namespace
}  // namespace Tarn::Testing
