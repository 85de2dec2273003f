/*
 * Builds small archives and executables in memory, has them cut into chunks by format number, and
 * checks where the cuts fall. The parameterised tests hold every container in the table to the
 * same rules: an entry that moves keeps its chunk IDs, and a damaged file fails or is still
 * chunked to its exact end. The later tests make each region a single chunk, so the chunk sizes
 * show the regions themselves.
 */
#include "data/ChunkId.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestData.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;

constexpr ChunkingParameters kSmallChunks = {2, 32, 64, 128};
constexpr ChunkingParameters kOneChunkPerRegion = {2, 4096, 4096, 4096};
const std::string kKey(40, 'k');  // only its first 32 bytes count

struct Container {
    const char* name;
    uint8_t format;
    std::string (*make)(const Entries&);
};

// The formats are given by number, because the numbers are stored.
const Container kContainers[] = {
    {"Pak3", 1, [](auto& entries) { return MakePak(entries, {.version = 3}); }},
    {"Pak4Encrypted", 1, [](auto& entries) { return MakePak(entries, {.version = 4, .key = kKey}); }},
    {"Pak7", 1, [](auto& entries) { return MakePak(entries); }},
    {"Pak8Encrypted", 1,
     [](auto& entries) {
         return MakePak(entries, {8, true, kKey});
     }},
    {"Wad2", 2, [](auto& entries) { return MakeWad(entries, 2); }},
    {"Wad3", 2, [](auto& entries) { return MakeWad(entries, 3); }},
    {"Pe32", 3, [](auto& entries) { return MakePe(entries[0] + entries[1], entries[2]); }},
    {"Pe32Plus", 3, [](auto& entries) { return MakePe(entries[0] + entries[1], entries[2], true); }},
    {"Unity", 6, [](auto& entries) { return MakeUnityArchive(entries); }},
    {"UnityLz4AtEnd", 6,
     [](auto& entries) {
         return MakeUnityArchive(entries, {true, true});
     }},
    {"Riff", 7, MakeRiff},
    {"SoundBank", 8, MakeSoundBank}};

class ContainerTest : public testing::TestWithParam<Container> {
protected:
    static Maybe<std::vector<ChunkRecord>> Chunk(std::string_view file) {
        return ChunkBytes(file, GetParam().format, kSmallChunks, kKey);
    }

    // Chunks must join without gap or overlap from 0 to the end, each hashing to its ID. An empty
    // file is covered by no chunks at all, which the shortest cut below relies on.
    static bool Cover(const std::vector<ChunkRecord>& chunks, std::string_view file) {
        uint64_t end = 0;
        for (const ChunkRecord& chunk : chunks) {
            if (chunk.offset != end || chunk.id != ChunkIdHash(file.substr(end, chunk.size), 2)) return false;
            end += chunk.size;
        }
        return end == file.size();
    }

    const std::string entry_ = RandomBytes(500, 1);
    const std::string file_ = GetParam().make({RandomBytes(70, 2), RandomBytes(41, 3), entry_});
};

TEST_P(ContainerTest, AnEntryThatMovesKeepsItsChunks) {
    const auto chunksOfEntry = [&](const std::string& file) {
        std::vector<uint64_t> ids;
        const size_t start = file.find(entry_);
        for (const ChunkRecord& chunk : Chunk(file).ValueOr()) {
            // A chunk that overlaps the entry only partly counts as well, so the IDs agree only if
            // cuts fall exactly at both its ends; otherwise neighbouring bytes would enter a hash.
            if (chunk.offset + chunk.size > start && chunk.offset < start + entry_.size()) ids.push_back(chunk.id);
        }
        return ids;
    };
    ASSERT_OK_AND_ASSIGN(const auto chunks, Chunk(file_));
    EXPECT_TRUE(Cover(chunks, file_));
    EXPECT_EQ(chunksOfEntry(GetParam().make({RandomBytes(333, 4), RandomBytes(7, 5), entry_})), chunksOfEntry(file_));
}

TEST_P(ContainerTest, AFileCutShortFailsOrIsCoveredExactly) {
    for (size_t size = 0; size < file_.size(); ++size) {
        const std::string_view file(file_.data(), size);
        const auto chunks = Chunk(file);
        EXPECT_TRUE(chunks ? Cover(*chunks, file) : FailedWith(chunks, FailureCode::Unspecified)) << size;
    }
}

TEST_P(ContainerTest, AFileWithAByteChangedFailsOrIsReadWithinItsBounds) {
    for (size_t i = 0; i < file_.size(); ++i) {
        // Inverts all bits of one byte. A refusal is as good as a result here: what counts is that
        // no list of chunks ends elsewhere than the file.
        const auto chunks = Chunk(Overwrite<char>(file_, i, ~file_[i]));
        if (!chunks) continue;
        EXPECT_EQ(chunks->back().offset + chunks->back().size, file_.size()) << i;
    }
}

TEST_P(ContainerTest, RegionsAreTheSameFarIntoALargerFile) {
    const auto findRegions = [&](uint64_t start) {
        std::vector<std::pair<uint64_t, uint64_t>> regions;
        ChunkingContext context = {.parameters = kSmallChunks, .key = kKey};
        context.read = [&](uint64_t offset, std::span<char> buffer) {
            EXPECT_GE(offset, start);
            file_.copy(buffer.data(), buffer.size(), offset - start);
            return kSuccess;
        };
        context.chunkRegion = [&](const ChunkingContext&, uint8_t, uint64_t from, uint64_t to) {
            regions.emplace_back(from - start, to - start);
            return kSuccess;
        };
        EXPECT_OK(CreateChunkerRegistry().at(GetParam().format)(context, start, start + file_.size()));
        return regions;
    };
    // 5 GiB + 1 does not fit in 32 bits and is odd. An offset cut to 32 bits would come out near 1
    // GiB, below start, and fail the check in read.
    EXPECT_EQ(findRegions(5 * kGiB + 1), findRegions(0));
}

INSTANTIATE_TEST_SUITE_P(, ContainerTest, testing::ValuesIn(kContainers), [](auto& test) { return test.param.name; });

// The sizes of the regions that are not empty.
std::vector<uint32_t> Regions(uint8_t format, std::string_view file) {
    std::vector<uint32_t> sizes;
    for (const ChunkRecord& chunk : ChunkBytes(file, format, kOneChunkPerRegion).ValueOr()) sizes.push_back(chunk.size);
    return sizes;
}

const Entries kEntries = {std::string(11, 'a'), std::string(20, 'b'), std::string(30, 'c')};

TEST(ContainerRegions, Pak) {
    constexpr uint32_t kIndexAndFooter = 12 + 3 * 61 + 36 + 61;
    EXPECT_THAT(Regions(kPakFormat, MakePak(kEntries)), ElementsAre(11, 20, 30, kIndexAndFooter));
    EXPECT_THAT(Regions(kPakFormat, MakePak({"a", "", "bc"})), ElementsAre(1, 2, kIndexAndFooter));

    const std::string version3 = MakePak(kEntries, {.version = 3});
    const std::string flagged = Overwrite<uint8_t>(version3, version3.size() - 61 + 16, 1);
    EXPECT_EQ(Regions(kPakFormat, flagged), Regions(kPakFormat, version3)) << "version 3 knows no encryption";
}

TEST(ContainerRegions, Wad) {
    const std::string wad = MakeWad(kEntries);
    // The table starts at 272 with 32 bytes an entry, so three entries end at 368, where the data
    // begins. The second entry's data follows 11 bytes later, at 379.
    constexpr size_t kSecond = 272 + 32;  // the table entry of the 20 bytes at 379
    EXPECT_THAT(Regions(kWadFormat, wad + "tail"), ElementsAre(368, 11, 20, 30, 4));
    EXPECT_THAT(Regions(kWadFormat, MakeWad(kEntries, 2)), ElementsAre(200, 11, 20, 30));
    // The entry now claims 15 of its 20 bytes, and the 5 left over become a region of their own.
    EXPECT_THAT(Regions(kWadFormat, Overwrite<uint32_t>(wad, kSecond + 12, 15)), ElementsAre(368, 11, 15, 5, 30));

    // Each of these would overlap the first entry if it were not skipped.
    const std::string overlapping = Overwrite<uint32_t>(wad, kSecond + 8, 368);
    // The three are skipped for different reasons: a byte set at 21; a size of zero, since the
    // 64-bit write also clears the size behind the offset 369; and exactly the range of the first
    // entry, 11 bytes at 368. The 20 bytes at 379 then belong to no entry and form a region as a
    // gap.
    for (const std::string& skipped :
         {Overwrite<uint8_t>(overlapping, kSecond + 21, 1), Overwrite<uint64_t>(overlapping, kSecond + 8, 369),
          Overwrite<uint32_t>(overlapping, kSecond + 12, 11)}) {
        EXPECT_THAT(Regions(kWadFormat, skipped), ElementsAre(368, 11, 20, 30));
    }
}

TEST(ContainerRegions, Pe) {
    const std::string pe = MakePe("image", "signature");
    EXPECT_THAT(Regions(kPeFormat, pe), ElementsAre(400, 5, 9));
    EXPECT_THAT(Regions(kPeFormat, MakePe("image", "")), ElementsAre(400, 5));
    // With 4 directories the signature is not looked up, so its 9 bytes stay with the 5 of the
    // image.
    EXPECT_THAT(Regions(kPeFormat, Overwrite<uint32_t>(pe, 64 + 116, 4)), ElementsAre(400, 14))
        << "too few directories";
}

TEST(ContainerRegions, UnityArchive) {
    EXPECT_THAT(Regions(kUnityArchiveFormat, MakeUnityArchive(kEntries) + "tail"), ElementsAre(42, 50, 11, 20, 30, 4));
    EXPECT_THAT(Regions(kUnityArchiveFormat, MakeUnityArchive(kEntries, {.metadataAtEnd = true})),
                ElementsAre(42, 11, 20, 30, 50));
    EXPECT_THAT(Regions(kUnityArchiveFormat, MakeUnityArchive(kEntries, {.lz4 = true})),
                ElementsAre(42, testing::Lt(50), 11, 20, 30));
}

TEST(ContainerRegions, Riff) {
    EXPECT_THAT(Regions(kRiffFormat, MakeRiff({})), ElementsAre(12));
    // Each section is one region of an 8-byte header and its payload: 8 + 11 = 19, 8 + 20 = 28, 8
    // + 30 = 38, and 8 + 1 = 9 for the appended one.
    EXPECT_THAT(Regions(kRiffFormat, MakeRiff(kEntries) + MakeSection("more", "x")), ElementsAre(12, 19, 28, 38, 9));
}

TEST(ContainerRegions, SoundBank) {
    // The 11 and 13 are "one" and "three" behind 8-byte headers, and the final 9 is the appended
    // section.
    EXPECT_THAT(Regions(kWwiseBankFormat, MakeSoundBank({"one", "three"}) + MakeSection("HIRC", "x")),
                ElementsAre(16, 32, 8, 12, 11, 4, 12, 13, 4, 9));
    // Without an index the data cannot be divided, so its 8 bytes follow the section's 8-byte
    // header as one region.
    EXPECT_THAT(Regions(kWwiseBankFormat, MakeSection("BKHD", "") + MakeSection("DATA", "no index")),
                ElementsAre(8, 8, 8));
}

}  // namespace
}  // namespace Tarn::Testing
