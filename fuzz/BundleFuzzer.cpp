// The input is a bundle file, whose index is read and whose chunks are decoded.
#include "core/Bytes.h"
#include "data/Bundle.h"
#include "data/ChunkId.h"
#include "data/PatchDiskFileSystem.h"
#include "download/chunks/ChunkDecoder.h"
#include "fuzz/Fuzzer.h"

namespace Tarn::Fuzzing {
namespace {

// Stands in for the disk, so that the bundle readers run on the input itself. It only views the
// text, which must outlive it.
class OneFileInMemory : public PatchDiskFileSystem {
public:
    explicit OneFileInMemory(std::string_view contents) : contents_(contents) {}

    Maybe<void> ReadAt(FileHandle, uint64_t offset, void* data, uint64_t size) override {
        // Subtracts instead of adding, as a sum could wrap: with 10 bytes, offset 4 and size 2^64
        // - 1 the sum would be 3, but the size is compared with 6 and refused.
        if (offset > contents_.size() || size > contents_.size() - offset) return Failure("Read past the end");
        if (size != 0) contents_.copy(static_cast<char*>(data), size, offset);
        return kSuccess;
    }

private:
    const std::string_view contents_;
};

}  // namespace

std::vector<std::string> MakeSeeds() { return ReadSamples("samples/cdn/bundles"); }

void TestOneInput(std::string_view input) {
    OneFileInMemory fileSystem(input);
    const auto entries = ReadBundleIndex(fileSystem, FileHandle{}, input.size());
    // Refusing a malformed index is a proper outcome; the promises bind only once an index is
    // accepted.
    if (!entries) return;
    const auto chunks = ReadBundleChunks(fileSystem, FileHandle{}, 0, *entries);
    Require(chunks.Ok(), "The chunks of an index lie inside the file");

    static ChunkDecoder decoder;
    for (size_t i = 0; i < chunks->size(); ++i) {
        // Chunks and entries are matched by position, so both lists must keep the same order.
        const BundleChunkEntry& entry = (*entries)[i];
        if (entry.uncompressedSize > kMiB) continue;  // the product takes this size from the signed manifest
        const auto data =
            decoder.DecompressAndVerifyChunk((*chunks)[i], entry.id, entry.uncompressedSize, kLatestChunkingVersion);
        Require(!data || data->size() == entry.uncompressedSize, "A decoded chunk has its size");
    }
}

}  // namespace Tarn::Fuzzing
