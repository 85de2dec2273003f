// qel-bench-chunking [MIB]: on one thread, cuts MIB mebibytes (default 256) of random bytes into content-defined chunks
// with their IDs, as the rechunker does when it has no threads to spare for the IDs, and sets the rate against plain
// SHA-256 over the same bytes. Prints one line
// per chunking version and exits 1 when a ratio is under the target.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/Bytes.h"
#include "core/Strings.h"
#include "data/Sha256.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn {
namespace {

constexpr double kTarget = 0.6;
constexpr int kRuns = 5;

std::string RandomBytes(size_t size) {
    std::mt19937_64 random(1);
    std::string bytes(size, '\0');
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint64_t word = random();
        std::memcpy(&bytes[at], &word, sizeof word);
    }
    return bytes;
}

// The best of a few runs, in bytes per second: the others lost time to something else on the machine.
template <class Work>
double Rate(size_t bytes, Work work) {
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(bytes) / seconds.count());
    }
    return best;
}

// Reads from memory, so that the figure is the cutting and hashing and not the disk.
double ChunkingRate(const std::string& file, const ChunkingParameters& parameters, uint64_t& checksum) {
    const ChunkerRegistry registry = CreateChunkerRegistry();
    return Rate(file.size(), [&] {
        ChunkingEngine engine(registry, parameters, {});
        const auto read = [&](uint64_t offset, std::span<char> buffer) -> Maybe<void> {
            std::memcpy(buffer.data(), file.data() + offset, buffer.size());
            return kSuccess;
        };
        const auto found = [&](uint64_t id, uint64_t, uint32_t) -> Maybe<void> {
            checksum += id;
            return kSuccess;
        };
        if (!engine.ChunkFileContent(file.size(), kPlainFormat, read, found)) std::abort();
    });
}

int Main(int argc, char** argv) {
    const size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 256;
    const std::string file = RandomBytes(mebibytes * kMiB);

    char sink = 0;
    const double plain = Rate(file.size(), [&] { sink ^= Sha256(file)[0]; });
    std::printf("plain SHA-256: %.0f MiB/s over %zu MiB\n", plain / kMiB, mebibytes);

    bool met = true;
    for (const uint8_t version : {2, 3}) {
        const ChunkingParameters parameters = {version, 16 * kKiB, 64 * kKiB, 256 * kKiB};
        uint64_t checksum = 0;
        const double rate = ChunkingRate(file, parameters, checksum);
        const double ratio = rate / plain;
        met = met && ratio >= kTarget;
        std::printf("version %u, sizes 16/64/256 KiB: %.0f MiB/s, ratio %.3f (target %.2f) %s [%016llX]\n", version,
                    rate / kMiB, ratio, kTarget, ratio >= kTarget ? "met" : "NOT MET",
                    static_cast<unsigned long long>(checksum) + static_cast<unsigned char>(sink));
    }
    return met ? 0 : 1;
}

}  // namespace
}  // namespace Tarn

int main(int argc, char** argv) { return Tarn::Main(argc, argv); }
