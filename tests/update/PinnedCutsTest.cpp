// Published chunk IDs depend on every cut, so these samples hold the cuts of the chunking code against values recorded
// from it: a change that moves a single cut, or the ID of a single chunk, fails here, whether it cuts in memory or
// through the rechunker's threads.
#include <xxhash.h>

#include <map>
#include <sstream>

#include "core/Bytes.h"
#include "core/Strings.h"
#include "data/PatchDiskFileSystem.h"
#include "data/PathId.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"
#include "update/chunking/RechunkerPool.h"

namespace Tarn::Testing {
namespace {

constexpr ChunkingParameters kReleases = {3, 16 * kKiB, 64 * kKiB, 256 * kKiB};  // what the publisher uses
constexpr ChunkingParameters kSmall = {2, 64, 256, 1024};
const std::string kKey(32, 'k');

struct Sample {
    std::string name;
    ChunkingParameters parameters;
    uint8_t format = kPlainFormat;
    std::string bytes;
};

std::vector<Sample> Samples() {
    const std::string random = RandomBytes(3 * kMiB + 12'345, 1);
    const std::string small = RandomBytes(20'000, 2);
    // Runs of one byte, as padding and empty space have them, between stretches that are cut by content.
    const std::string runs = RandomBytes(100'000, 3) + std::string(600'000, '\0') + RandomBytes(70'000, 4) +
                             std::string(300'000, '\xFF') + RandomBytes(50'000, 5);
    const Entries entries = {RandomBytes(90'000, 6), std::string(40'000, 'a'), RandomBytes(300'000, 7), "x"};

    std::vector<Sample> samples = {
        {"random, version 1", {1, 16 * kKiB, 64 * kKiB, 256 * kKiB}, kPlainFormat, random},
        {"random, version 2", {2, 16 * kKiB, 64 * kKiB, 256 * kKiB}, kPlainFormat, random},
        {"random, version 3", kReleases, kPlainFormat, random},
        {"random, odd sizes", {3, 1000, 3000, 9001}, kPlainFormat, random.substr(0, 400'000)},
        {"random, small chunks", kSmall, kPlainFormat, small},
        {"random, one size", {2, 100, 100, 100}, kPlainFormat, small.substr(0, 1'050)},
        {"runs of one byte", kReleases, kPlainFormat, runs},
        {"runs of one byte, small chunks", kSmall, kPlainFormat, runs.substr(95'000, 20'000)},
        {"zeros, small average", {2, 100, 2047, 4000}, kPlainFormat, std::string(9'000, '\0')},
        {"shorter than the minimum", kReleases, kPlainFormat, random.substr(0, 100)},
        {"the minimum", kReleases, kPlainFormat, random.substr(0, 16 * kKiB)},
        {"one past the minimum", kReleases, kPlainFormat, random.substr(0, 16 * kKiB + 1)},
        {"RIFF", kSmall, kRiffFormat, MakeRiff(entries)},
        {"sound bank", kReleases, kWwiseBankFormat, MakeSoundBank(entries)},
        {"PE", kReleases, kPeFormat, MakePe(JoinStrings(entries, ""), RandomBytes(3'000, 8))},
        {"PAK, encrypted index", kReleases, kPakFormat, MakePak(entries, {.version = 8, .key = kKey})},
        {"Wad", kSmall, kWadFormat, MakeWad(entries)},
        {"UnityFS", kReleases, kUnityArchiveFormat, MakeUnityArchive(entries)},
        {"fixed size", kReleases, kFixedSizeFormat, random.substr(0, 600'000)},
    };
    // Around the window of the maximum chunk size, and of twice that.
    for (const int64_t change : {-1, 0, 1}) {
        for (const uint64_t windows : {1, 2}) {
            const size_t size = windows * kReleases.maxChunkSize + change;
            samples.push_back({CheckedFormat("%1 bytes", size), kReleases, kPlainFormat, random.substr(0, size)});
        }
    }
    return samples;
}

// The count, a digest of every offset, size and ID in order, and the last chunk.
std::string Summarize(const std::vector<ChunkRecord>& chunks) {
    std::string list;
    for (const ChunkRecord& chunk : chunks) {
        AppendLittleEndian(list, chunk.offset);
        AppendLittleEndian(list, chunk.size);
        AppendLittleEndian(list, chunk.id);
    }
    const ChunkRecord& last = chunks.at(chunks.size() - 1);
    return CheckedFormat("%1 %2 %3:%4:%5", chunks.size(), FormatId(XXH64(list.data(), list.size(), 0)), last.offset,
                         last.size, FormatId(last.id));
}

// By sample name.
std::map<std::string, std::string> PinnedSummaries() {
    std::map<std::string, std::string> pinned;
    std::istringstream rows(ReadTestFile(TestDataPath("samples/pinned-cuts.txt")));
    for (std::string row; std::getline(rows, row);) {
        const size_t bar = row.find(" | ");
        if (row.starts_with('#') || bar == std::string::npos) continue;
        pinned[row.substr(0, bar)] = row.substr(bar + 3);
    }
    return pinned;
}

// The sample's row as the pinned file should have it, against the row that it has.
void ExpectPinned(const std::map<std::string, std::string>& pinned, const Sample& sample,
                  const std::vector<ChunkRecord>& chunks) {
    const auto row = pinned.find(sample.name);
    EXPECT_EQ(sample.name + " | " + Summarize(chunks),
              sample.name + " | " + (row != pinned.end() ? row->second : "(not pinned)"));
}

TEST(PinnedCuts, CuttingInMemoryKeepsEveryCut) {
    const auto pinned = PinnedSummaries();
    const auto samples = Samples();
    EXPECT_EQ(pinned.size(), samples.size());
    for (const Sample& sample : samples) {
        ASSERT_OK_AND_ASSIGN(const auto chunks, ChunkBytes(sample.bytes, sample.format, sample.parameters, kKey));
        ExpectPinned(pinned, sample, chunks);
    }
}

TEST(PinnedCuts, TheRechunkerKeepsEveryCut) {
    const auto pinned = PinnedSummaries();
    const TempDirectory install;
    PatchDiskFileSystem fs;
    // Fewer threads than files, so that a thread takes a second one while others hash chunks of the first.
    RechunkerPool pool({.workerCount = 4}, {}, install.Path(), fs);
    std::vector<std::pair<const Sample*, RechunkResult>> results;
    const auto samples = Samples();
    for (const Sample& sample : samples) {
        const std::string path = "samples/" + std::to_string(results.size());
        WriteTestFile(install / path, sample.bytes);
        results.emplace_back(&sample, pool.CheckChunkingParameters(path, sample.parameters, sample.format, kKey));
    }
    for (const auto& [sample, result] : results) {
        ASSERT_OK_AND_ASSIGN(const auto chunks, result.Wait());
        ExpectPinned(pinned, *sample, chunks);
    }
}

}  // namespace
}  // namespace Tarn::Testing
