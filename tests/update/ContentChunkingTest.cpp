#include <xxhash.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <optional>
#include <sstream>
#include <thread>

#include "core/Bytes.h"
#include "data/Sha256.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"
#include "update/chunking/ChunkIdPool.h"
#include "update/chunking/ChunkingEngine.h"
#include "update/chunking/GearTable.h"

namespace Tarn::Testing {
namespace {

using testing::ElementsAre;

std::string SampleInput(size_t size) {
    std::string bytes;
    for (uint32_t counter = 0; bytes.size() < size; ++counter) {
        const Sha256Digest digest = Sha256(Overwrite("", 0, counter));
        bytes.append(digest.begin(), digest.end());
    }
    return bytes.substr(0, size);
}

// As the samples have it: the count, the digest of the list, and the first three chunks.
std::string Summarize(const std::vector<ChunkRecord>& chunks) {
    std::string list;
    for (const ChunkRecord& chunk : chunks) {
        AppendLittleEndian(list, chunk.size);
        AppendLittleEndian(list, chunk.id);
    }
    std::string text = CheckedFormat(" | %1 %2 |", chunks.size(), FormatId(XXH64(list.data(), list.size(), 0)));
    for (size_t i = 0; i < 3; ++i) text += CheckedFormat(" %1:%2", chunks.at(i).size, FormatId(chunks.at(i).id));
    return text;
}

std::vector<uint32_t> ChunkSizes(std::string_view file, uint8_t format, const ChunkingParameters& parameters) {
    std::vector<uint32_t> sizes;
    for (const ChunkRecord& chunk : ChunkBytes(file, format, parameters).ValueOr()) sizes.push_back(chunk.size);
    return sizes;
}

// The cut rule one byte at a time, with nothing done for speed.
size_t PlainCutPoint(std::string_view bytes, const ChunkingParameters& parameters) {
    const size_t minimum = parameters.minChunkSize;
    const size_t limit = std::min<size_t>(bytes.size(), parameters.maxChunkSize);
    if (limit <= minimum) return limit;
    size_t looseEnd = std::max(minimum, std::min<size_t>(parameters.chunkSize, limit / 4 * 4));
    while ((looseEnd - minimum) % 4 != 0) ++looseEnd;

    const int bits = std::bit_width(parameters.chunkSize) - 1;
    uint32_t hash = 0;
    for (size_t i = 0; i < limit; ++i) {
        hash = 2 * hash + kGearTable[static_cast<uint8_t>(bytes[i])];
        if (i + 1 >= minimum && hash % (1U << (i < looseEnd ? bits - 2 : bits + 2)) == 0) return i + 1;
    }
    return limit;
}

TEST(ContentChunking, ReproducesTheSampleCuts) {
    std::istringstream rows(ReadTestFile(TestDataPath("samples/cuts.txt")));
    int count = 0;
    for (std::string row; std::getline(rows, row);) {
        if (row.starts_with('#')) continue;
        std::istringstream fields(row);
        ChunkingParameters parameters;
        int version = 0;
        size_t length = 0;
        fields >> version >> parameters.minChunkSize >> parameters.chunkSize >> parameters.maxChunkSize >> length;
        parameters.version = version;

        ASSERT_OK_AND_ASSIGN(const auto chunks, ChunkBytes(SampleInput(length), kPlainFormat, parameters));
        EXPECT_EQ(Summarize(chunks), row.substr(row.find(" |")));
        ++count;
    }
    EXPECT_EQ(count, 6);
}

TEST(ContentChunking, CutPointsFollowThePlainRuleAtEveryLength) {
    // Runs of one byte stand for the padding in real files.
    const std::string bytes = RandomBytes(3000, 1) + std::string(700, '\0') + RandomBytes(3000, 2);
    const ChunkingParameters cases[] = {{2, 32, 32, 200},    {2, 33, 70, 101},    {2, 35, 300, 1000},
                                        {2, 64, 1024, 3000}, {2, 99, 2049, 6000}, {2, 32, 4096, 4096}};
    for (const ChunkingParameters& parameters : cases) {
        for (size_t start = 0; start < bytes.size(); start += 3) {
            // A copy, so that the address sanitizer sees a read past its end.
            const std::string held = bytes.substr(start, start * 7 % (parameters.maxChunkSize + 10));
            ASSERT_EQ(FindCutPoint(held, parameters), PlainCutPoint(held, parameters))
                << "average " << parameters.chunkSize << " from " << start;
        }
    }
}

// The window one byte at a time: refilled to the maximum size whenever a search runs to the end of what it holds.
std::vector<uint32_t> PlainChunkSizes(std::string_view file, const ChunkingParameters& parameters) {
    std::vector<uint32_t> sizes;
    const size_t capacity = parameters.maxChunkSize;
    size_t readEnd = std::min(file.size(), capacity);
    for (size_t chunkStart = 0; chunkStart < file.size();) {
        if (chunkStart == readEnd) readEnd = std::min(file.size(), chunkStart + capacity);
        const std::string_view held = file.substr(chunkStart, readEnd - chunkStart);
        const size_t size = PlainCutPoint(held, parameters);
        if (size == held.size() && size < capacity && readEnd < file.size()) {
            readEnd = std::min(file.size(), chunkStart + capacity);
            continue;
        }
        sizes.push_back(static_cast<uint32_t>(size));
        chunkStart += size;
    }
    return sizes;
}

TEST(ContentChunking, SearchesThatGoOnAfterARefillCutAsFreshOnes) {
    const std::string bytes = RandomBytes(300'000, 1) + std::string(5'000, '\0') + RandomBytes(100'000, 2);
    const ChunkingParameters cases[] = {{2, 32, 32, 200},   {2, 32, 64, 128},    {2, 33, 70, 101},
                                        {2, 35, 300, 1000}, {2, 64, 1024, 3000}, {2, 99, 2049, 6000}};
    for (const ChunkingParameters& parameters : cases) {
        EXPECT_EQ(ChunkSizes(bytes, kPlainFormat, parameters), PlainChunkSizes(bytes, parameters))
            << "average " << parameters.chunkSize;
    }
}

TEST(ContentChunking, ZerosGiveTheSmallestOrTheLargestChunks) {
    EXPECT_THAT(ChunkSizes(std::string(250, '\0'), kPlainFormat, {2, 100, 2047, 4000}), ElementsAre(100, 100, 50));
    EXPECT_THAT(ChunkSizes(std::string(9000, '\0'), kPlainFormat, {2, 100, 2048, 4000}), ElementsAre(4000, 4000, 1000));
}

TEST(ContentChunking, TheFormatSelectsFixedSizesOrPlainChunking) {
    const ChunkingParameters parameters = {2, 64, 256, 1024};
    const std::string file = RandomBytes(2500, 1);
    EXPECT_THAT(ChunkSizes(file, 4, parameters), ElementsAre(1024, 1024, 452));
    EXPECT_THAT(ChunkSizes(file, 5, parameters), ElementsAre(1024, 1024, 452));
    EXPECT_EQ(ChunkSizes(file, 9, parameters), ChunkSizes(file, kPlainFormat, parameters));
    EXPECT_THAT(ChunkSizes(MakePe(file, RandomBytes(1030, 2)), 3, parameters),
                ElementsAre(400, 1024, 1024, 452, 1024, 6));
}

TEST(ContentChunking, ReadsEachByteOnceAndStopsAtTheFirstFailure) {
    uint64_t readEnd = 0;
    const auto read = [&](uint64_t offset, std::span<char> buffer) -> Maybe<void> {
        EXPECT_EQ(offset, readEnd);
        readEnd += buffer.size();
        if (readEnd > 10'000) return Failure(FailureCode::FileLocked, "Locked");
        RandomBytes(buffer.size(), offset).copy(buffer.data(), buffer.size());
        return kSuccess;
    };
    const ChunkerRegistry registry;
    ChunkingEngine engine(registry, {2, 64, 256, 1024});
    // The low 32 bits of the size are small, so that cutting it to them would end the file early.
    EXPECT_FAILS(engine.ChunkFileContent(4 * kGiB + 5, kPlainFormat, read, [](auto...) { return kSuccess; }),
                 FailureCode::FileLocked);
}

TEST(ContentChunking, IdsFromOtherThreadsComeInOrderWithTheSameFailures) {
    constexpr ChunkingParameters kParameters = {3, 4 * kKiB, 16 * kKiB, 64 * kKiB};
    const std::string file = RandomBytes(5 * kMiB, 1);
    struct Outcome {
        std::vector<ChunkRecord> chunks;
        std::string result;
    };
    // The read fails from some offset on, or the receiver fails at some chunk, as a stopped rechunker does.
    const auto cut = [&](ChunkIdPool* ids, uint64_t failingRead, size_t failingChunk) {
        Outcome outcome;
        const auto read = [&](uint64_t offset, std::span<char> buffer) -> Maybe<void> {
            if (offset + buffer.size() > failingRead) return Failure(FailureCode::FileLocked, "Locked");
            file.copy(buffer.data(), buffer.size(), offset);
            return kSuccess;
        };
        const auto found = [&](uint64_t id, uint64_t offset, uint32_t size) -> Maybe<void> {
            if (outcome.chunks.size() == failingChunk) return MakeCancelledFailure();
            outcome.chunks.push_back({0, offset, id, size});
            return kSuccess;
        };
        const ChunkerRegistry registry;
        const Maybe<void> result =
            ChunkingEngine(registry, kParameters, {}, ids).ChunkFileContent(file.size(), kPlainFormat, read, found);
        outcome.result = result ? "success" : std::string(result.GetFailure().Message());
        return outcome;
    };
    ChunkIdPool ids({.fixed = 3});
    const std::pair<uint64_t, size_t> cases[] = {{file.size(), SIZE_MAX}, {3 * kMiB + 5, SIZE_MAX}, {file.size(), 150}};
    for (const auto& [failingRead, failingChunk] : cases) {
        const Outcome alone = cut(nullptr, failingRead, failingChunk);
        const Outcome parallel = cut(&ids, failingRead, failingChunk);
        EXPECT_EQ(parallel.chunks, alone.chunks) << failingRead << " " << failingChunk;
        EXPECT_EQ(parallel.result, alone.result);
        EXPECT_GT(alone.chunks.size(), 100U);
    }
}

// The IDs of a file cut with the pool's help, or on this thread alone.
std::vector<ChunkRecord> CutWithIds(std::string_view file, const ChunkingParameters& parameters, ChunkIdPool* ids) {
    std::vector<ChunkRecord> chunks;
    const auto read = [&](uint64_t offset, std::span<char> buffer) {
        file.copy(buffer.data(), buffer.size(), offset);
        return kSuccess;
    };
    const auto found = [&](uint64_t id, uint64_t offset, uint32_t size) {
        chunks.push_back({0, offset, id, size});
        return kSuccess;
    };
    const ChunkerRegistry registry;
    EXPECT_OK(ChunkingEngine(registry, parameters, {}, ids).ChunkFileContent(file.size(), kPlainFormat, read, found));
    return chunks;
}

// While it lives, the threads that this one starts share one processor, and so make slow progress at moments that
// nobody foresees, as on a machine with more work than processors. Only Linux lets a thread pass its processors on.
class CrowdedThreads {
public:
#ifdef __linux__
    CrowdedThreads() {
        sched_getaffinity(0, sizeof own_, &own_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &own_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~CrowdedThreads() { sched_setaffinity(0, sizeof own_, &own_); }
    CrowdedThreads(const CrowdedThreads&) = delete;
    CrowdedThreads& operator=(const CrowdedThreads&) = delete;

private:
    cpu_set_t own_;
#endif
};

// Threads that keep a pool busy with jobs of their own, as the other files being cut do, so that the pool takes each
// job of the file under test late and at no foreseeable moment.
class ForeignJobs {
public:
    ForeignJobs(ChunkIdPool& pool, uint32_t threads) {
        for (uint32_t i = 0; i < threads; ++i) {
            threads_.emplace_back([&pool, i](std::stop_token stop) {
                const std::string random = RandomBytes(kMiB, i);
                const std::shared_ptr<char[]> bytes = std::make_shared_for_overwrite<char[]>(random.size());
                random.copy(bytes.get(), random.size());
                const std::vector<uint32_t> sizes(16, 64 * kKiB);
                while (!stop.stop_requested()) {
                    std::vector<std::shared_ptr<ChunkIdJob>> jobs;
                    for (int k = 0; k < 4; ++k) jobs.push_back(pool.Submit(bytes, bytes.get(), sizes, 2));
                    for (const auto& job : jobs) ASSERT_OK(job->Finish(nullptr));
                }
            });
        }
    }

private:
    std::vector<std::jthread> threads_;
};

TEST(ContentChunking, IdsFromABusyPoolAreThoseOfOneThread) {
    struct Case {
        ChunkingParameters parameters;
        size_t fileSize;
        int rounds;
    };
    // Up to the largest chunks that parameters allow, with files that hold several laps of the buffer. Each round cuts
    // other bytes, whose laps end at other places. A round meets the race now and then, and the smallest chunks, with
    // the most laps, meet it most often. The sanitizers hash many times slower, and repeat less.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kRounds = 3;
#else
    constexpr int kRounds = 12;
#endif
    const Case cases[] = {{{2, 64 * kKiB, 256 * kKiB, kMiB}, 16 * kMiB, kRounds},
                          {{2, kMiB, 2 * kMiB, 4 * kMiB}, 32 * kMiB, 1},
                          {{2, 2 * kMiB, 4 * kMiB, 8 * kMiB}, 32 * kMiB, 1}};
    for (const auto& [parameters, fileSize, rounds] : cases) {
        std::optional<CrowdedThreads> crowded(std::in_place);
        ChunkIdPool ids({.fixed = 6});
        const ForeignJobs busy(ids, 6);
        crowded.reset();  // this thread cuts at full speed
        for (int round = 0; round < rounds; ++round) {
            const std::string file = RandomBytes(fileSize, round);
            ASSERT_EQ(CutWithIds(file, parameters, &ids), CutWithIds(file, parameters, nullptr))
                << "maximum " << parameters.maxChunkSize << ", round " << round;
        }
    }
}

}  // namespace
}  // namespace Tarn::Testing
