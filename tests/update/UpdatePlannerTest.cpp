/*
 * Plans updates from an in-memory database and a manifest built by hand, and touches no files.
 * Installed() fills the database and Released() the manifest's description; Plan() loads that
 * description and runs the planner on both. Describe() turns the plan into a short string, so that
 * a test can state slices, sources and order in one line. Both helpers also record each path by
 * its hash, since a plan names files only by id.
 */
#include "update/UpdatePlanner.h"

#include "core/Strings.h"
#include "data/OpenPatchDatabase.h"
#include "data/PathId.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestCdn.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Files = std::map<std::string, std::string>;

// A file is written as one letter per chunk, and every chunk has 100 bytes.
class UpdatePlannerTest : public testing::Test {
protected:
    UpdatePlannerTest() {
        description.tags = {{1, "en"}, {2, "de"}};
        description.bundles = {{.id = 1}};
        for (uint64_t id = 'A'; id <= 'Z'; ++id) description.bundles[0].chunks.push_back({id, 100, 10});
    }

    // Returns nothing because the assertions need that. A failed one ends this helper, not the
    // test that called it.
    void Installed(const Files& files) {
        for (const auto& [path, chunks] : files) {
            const uint64_t pathId = PathIdHash(path);
            paths[pathId] = path;
            ASSERT_OK(database->ReplaceFile({.pathId = pathId, .path = path, .size = chunks.size() * 100}));
            std::vector<ChunkRecord> rows;
            // The offset is computed before the row is added, so "AB" puts A at 0 and B at 100.
            for (const char id : chunks) rows.push_back({pathId, rows.size() * 100, static_cast<uint64_t>(id), 100});
            ASSERT_OK(database->ReplaceChunks(rows));
        }
    }

    // The reference is for setting attributes at once; a further call may move the files. Each
    // call adds its own directory entries, even for a directory that an earlier path already
    // named.
    Publish::ManifestDescription::File& Released(const std::string& path, const std::string& chunks = "") {
        paths[PathIdHash(path)] = path;
        const std::vector<std::string> names = SplitString(path, "/");
        uint64_t directoryId = 0;
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            description.directories.push_back({description.directories.size(), directoryId, names[i]});
            directoryId = description.directories.back().id;
        }
        // The right side is evaluated before the new element exists, so ids start at 1.
        return description.files.emplace_back() = {.id = description.files.size() + 1,
                                                   .directoryId = directoryId,
                                                   .size = chunks.size() * 100,
                                                   .name = names.back(),
                                                   .chunkIds = {chunks.begin(), chunks.end()}};
    }

    // The manifest is kept in a member because the plan refers to its chunks by pointer. Another
    // call replaces it, so describe a plan before planning again.
    Maybe<std::unique_ptr<UpdatePlan>> Plan() {
        manifest = LoadTestManifest(description);
        return CreateUpdatePlan(options, *database, *manifest, installTags, updateTags);
    }

    // "f 2[A<g@0 B]": a slice of file f from its chunk 2, with A from the start of g and B downloaded or cached.
    std::string Describe(const UpdatePlan& plan) {
        // A file without slices appears as its name alone: it is new and empty, is cut short, or
        // only has its attributes changed.
        std::vector<std::string> words;
        for (const FilePlan& file : plan.filePlans) {
            words.push_back(paths[file.pathId]);
            for (const SlicePlan& slice : file.slices) {
                std::vector<std::string> chunks;
                for (const auto& [chunk, sourceIndex] : slice.chunks) {
                    chunks.emplace_back(1, static_cast<char>(chunk->id));
                    if (sourceIndex == SliceChunk::kNoSource) continue;
                    const ChunkLocation& source = slice.sources.at(sourceIndex);
                    chunks.back() += CheckedFormat("<%1@%2", paths[source.pathId], source.offset / 100);
                }
                words.push_back(CheckedFormat("%1[%2]", slice.startOffset / 100, JoinStrings(chunks, " ")));
            }
        }
        return JoinStrings(words, " ");
    }

    Publish::ManifestDescription description = EmptyManifestDescription();
    std::unique_ptr<PatchDatabase> database = *OpenPatchDatabaseReadWrite({}, kInMemoryDatabase, false);
    std::unique_ptr<ReleaseManifest> manifest;
    UpdatePlannerOptions options;
    TagNames installTags;
    TagNames updateTags;
    std::map<uint64_t, std::string> paths;
};

struct SourceCase {
    const char* name;
    uint64_t sliceSize;
    Files installed;
    Files released;
    const char* plan;
    std::string downloads;
    std::string cached;
};

// The fields after the name are slice size (0 for no limit), installed, released, plan, downloads
// and cached chunks. With 250, two chunks fit and a third would make 300. In SwapWithinASlice both
// chunks are read before either is written; in SwapAcrossSlices writing B at 0 destroys A, so A is
// cached. In TailIsCutOffFirst "f" shrinks before "g" is written, so B is cached; in
// TailIsCutOffLater "f" reads B while "g" is still whole. A moved file is deleted, so all of its
// chunks are cached.
const SourceCase kSourceCases[] = {
    {"ChunksInPlaceSplitSlices", 0, {{"f", "XYCZ"}}, {{"f", "ABCD"}}, "f 0[A B] 3[D]", "ABD", ""},
    {"SliceSizeSplitsSlices", 250, {}, {{"f", "DCBA"}}, "f 0[D C] 2[B A]", "DCBA", ""},
    {"RepeatWithinASlice", 0, {}, {{"f", "AAA"}}, "f 0[A A A]", "A", "A"},
    {"RepeatInALaterFile", 0, {}, {{"f", "BA"}, {"g", "A"}}, "f 0[B A] g 0[A<f@1]", "BA", ""},
    {"OwnFileIsPreferred",
     0,
     {{"e", "A"}, {"f", "BAA"}, {"g", "A"}},
     {{"e", "A"}, {"f", "AAA"}, {"g", "A"}},
     "f 0[A<f@1]",
     "",
     ""},
    {"SwapWithinASlice", 0, {{"f", "AB"}}, {{"f", "BA"}}, "f 0[B<f@1 A<f@0]", "", ""},
    {"SwapAcrossSlices", 100, {{"f", "AB"}}, {{"f", "BA"}}, "f 0[B<f@1] 1[A]", "", "A"},
    {"TailIsCutOffFirst", 0, {{"f", "AB"}}, {{"f", "A"}, {"g", "B"}}, "f g 0[B]", "", "B"},
    {"TailIsCutOffLater", 0, {{"g", "AB"}}, {{"f", "B"}, {"g", "A"}}, "f 0[B<g@1] g", "", ""},
    {"MovedFile", 0, {{"f", "AB"}}, {{"g", "AB"}}, "g 0[A B]", "", "AB"},
    {"NewEmptyFile", 0, {}, {{"f", ""}}, "f", "", ""},
};

class ChunkSourceTest : public UpdatePlannerTest, public testing::WithParamInterface<SourceCase> {};

TEST_P(ChunkSourceTest, IsChosen) {
    options.sliceSize = GetParam().sliceSize;
    Installed(GetParam().installed);
    for (const auto& [path, chunks] : GetParam().released) Released(path, chunks);
    ASSERT_OK_AND_ASSIGN(const auto plan, Plan());
    EXPECT_EQ(Describe(*plan), GetParam().plan);
    // Downloads are compared in order, as the slices need them; the cached chunks have no order to
    // rely on.
    EXPECT_THAT(plan->chunksToDownload, testing::ElementsAreArray(GetParam().downloads));
    EXPECT_THAT(plan->cachedChunks, testing::UnorderedElementsAreArray(GetParam().cached));
}

INSTANTIATE_TEST_SUITE_P(Planner, ChunkSourceTest, testing::ValuesIn(kSourceCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(UpdatePlannerTest, AMatchingInstallHasNoPlanUntilAnAttributeChanges) {
    Installed({{"f", "AB"}});
    ASSERT_OK(database->ReplaceFile({.pathId = PathIdHash("link"), .path = "link", .symlink = "f"}));
    Released("f", "AB");
    Released("link").symlink = "f";
    description.files[1].executable = true;  // which no link's row records
    // A null plan means that there is nothing to do, which is not the same as an empty one.
    EXPECT_EQ(*Plan(), nullptr);

    description.files[0].executable = true;
    description.files[1].symlink = "g";
    // Both files are listed without slices: the contents stay, and only the attribute and the
    // link's target are written.
    EXPECT_EQ(Describe(**Plan()), "f link");
}

TEST_F(UpdatePlannerTest, FilesOutsideTheUpdateStayAndServeAsSources) {
    Installed({{"german", "A"}, {"late", "B"}});
    Released("second", "A").level = 2;
    Released("first", "B").level = 1;
    Released("third", "C").level = 2;
    Released("late", "Y").level = 3;
    Released("german", "Z").tags = 2;
    options.maxStage = 2;
    installTags = {"en", "de"};
    // "en" leaves out "german", which is for "de". A tag that the release doesn't know is ignored,
    // although it isn't among the install tags.
    updateTags = {"en", "unknown"};
    ASSERT_OK_AND_ASSIGN(const auto plan, Plan());
    // Lower levels come first, whatever the order in the release. "late" is beyond the last stage,
    // so it keeps its old B, and "german" keeps its A.
    EXPECT_EQ(Describe(*plan), "first 0[B<late@0] second 0[A<german@0] third 0[C]");
    EXPECT_THAT(plan->filesToDelete, IsEmpty());
}

TEST_F(UpdatePlannerTest, DeletesWhatTheReleaseDropsOrTurnsIntoALink) {
    Installed({{"a/b/c/old", ""}, {"a/kept", ""}, {"link", ""}, {"z/old", ""}});
    Released("a/kept");
    Released("link").symlink = "a";
    ASSERT_OK_AND_ASSIGN(const auto plan, Plan());
    EXPECT_THAT(plan->filesToDelete, ElementsAre(PathIdHash("a/b/c/old"), PathIdHash("link"), PathIdHash("z/old")));
    // "a/b/c" has to go before "a/b", which is empty only then. "a" stays because of "a/kept".
    EXPECT_THAT(plan->directoriesToDelete, ElementsAre("z", "a/b/c", "a/b"));
    EXPECT_EQ(Describe(*plan), "link");
}

TEST_F(UpdatePlannerTest, RefusesWhatCannotBeCarriedOut) {
    Released("dir/f", "A");
    // No install tags are set, so "de" cannot be among them.
    updateTags = {"de"};
    EXPECT_FAILS(Plan(), FailureCode::InvalidArgument, "Update tags must be a subset of install tags");
    updateTags = {};

    // A chunk is never split between slices, so 99 bytes cannot hold one of 100, while a slice
    // size of 100 just does.
    options.sliceSize = 99;
    EXPECT_FAILS(
        Plan(), FailureCode::InvalidArgument,
        "Error generating plan for file f: 100-byte chunk 0000000000000041 is larger than the slice size of 99");
    options.sliceSize = 100;

    // Two files of one path are for different tags, or the release is wrong. A release whose paths cannot stand
    // side by side is refused as it is read.
    Released("dir/f");
    EXPECT_FAILS(Plan(), FailureCode::Unspecified, "conflicts with another file for path dir/f");
}

}  // namespace
}  // namespace Tarn::Testing
