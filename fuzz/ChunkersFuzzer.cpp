// The input is the number of a format, and then a file.
#include "fuzz/Fuzzer.h"
#include "tests/support/TestContainers.h"

namespace Tarn::Fuzzing {
namespace {

constexpr ChunkingParameters kParameters = {2, 32, 64, 128};
// Shared by the encrypted seed and the reading of each input, so that the seed's key is the one
// tried.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

}  // namespace

std::vector<std::string> MakeSeeds() {
    using namespace Testing;
    const Entries entries = {std::string(150, 'a'), "second", ""};
    // The format goes in front as a single byte, which the test takes off again before it reads
    // the file.
    const auto seed = [](ChunkerFormat format, const std::string& file) { return static_cast<char>(format) + file; };
    return {seed(kPakFormat, MakePak(entries)),
            seed(kPakFormat, MakePak(entries, {.version = 3})),
            seed(kPakFormat, MakePak(entries, {.version = 8, .longFooter = true})),
            seed(kPakFormat, MakePak(entries, {.key = std::string(kKey)})),
            seed(kWadFormat, MakeWad(entries)),
            seed(kWadFormat, MakeWad(entries, 2)),
            seed(kPeFormat, MakePe("image", "signature")),
            seed(kPeFormat, MakePe("image", "", /*pe32Plus=*/true)),
            seed(kUnityArchiveFormat, MakeUnityArchive(entries)),
            seed(kUnityArchiveFormat, MakeUnityArchive(entries, {.lz4 = true, .metadataAtEnd = true})),
            seed(kRiffFormat, MakeRiff(entries)),
            seed(kWwiseBankFormat, MakeSoundBank(entries))};
}

void TestOneInput(std::string_view input) {
    // This also shortens the input, so offsets and sizes below count from the start of the file.
    // An empty input gives format 0 and an empty file.
    const uint8_t format = TakeByte(input);
    const auto chunks = Testing::ChunkBytes(input, format, kParameters, kKey);
    if (!chunks) return;

    uint64_t end = 0;
    for (const ChunkRecord& chunk : *chunks) {
        Require(chunk.size != 0 && chunk.size <= kParameters.maxChunkSize, "A chunk has an allowed size");
        // Gaps are allowed, overlaps are not: after a chunk at 0 with 40 bytes, the next may start
        // at 40 or 50, but not at 39.
        Require(chunk.offset >= end, "Chunks ascend without overlap");
        end = chunk.offset + chunk.size;
    }
    // Checking the last end is enough, since the ends ascend. Without chunks it is 0.
    Require(end <= input.size(), "Chunks stay inside the file");
}

}  // namespace Tarn::Fuzzing
