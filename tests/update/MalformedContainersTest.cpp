/*
 * Feeds damaged container files to the chunker of each format and checks that it refuses them with
 * the right message. Each test builds a valid file in memory, then cuts it, overwrites single
 * fields or surrounds it with zeros, and hands the variants to one shared helper. The helper
 * serves the bytes through a read callback, so a file can claim gigabytes without taking memory.
 * Field positions are literal offsets into what the Make functions build, so a change to their
 * layout or to the entries moves them.
 */
#include "core/Bytes.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestContainers.h"
#include "tests/support/TestData.h"
#include "update/chunking/ChunkingEngine.h"

namespace Tarn::Testing {
namespace {

// As a 32-bit size or offset this also wraps when something is added to it: 436 + 0xFFFFFFFF gives
// 435 in 32 bits, which would pass a careless bounds check.
constexpr uint32_t kHuge = 0xFFFFFFFF;
// One byte above 64 MiB, which is the 67108865 in the expected messages.
constexpr uint32_t kTooLarge = 64 * kMiB + 1;
// The unequal lengths, 100 and 20, enter into the offsets used below, such as 336 + 100 = 436 in
// the Wad test.
const Entries kEntries = {std::string(100, 'a'), std::string(20, 'b')};

// Most rows are initialized by position as bytes, message and key, so the order of these fields
// matters.
struct Malformed {
    std::string bytes;
    std::string message;
    std::string key;
    // A large tail lets an oversized length still fit in the file, so that the limit on the size
    // is what refuses it and not the check for truncation.
    uint64_t zerosAfter = 0;  // zeros that take no memory
    uint64_t zerosBefore = 0;
};

// Runs the chunker over the whole simulated file and expects it to fail. A message may be just a
// fragment of the real one, such as "LZ4_decompress_safe returned -".
void ExpectRefused(uint8_t format, std::initializer_list<Malformed> files) {
    for (const Malformed& file : files) {
        ChunkingContext context = {.parameters = {2, 32, 64, 128}, .key = file.key};
        context.read = [&](uint64_t offset, std::span<char> buffer) {
            // Whatever the bytes don't cover stays zero, which is how the padding on both sides
            // comes about.
            std::memset(buffer.data(), 0, buffer.size());
            // For an offset inside the leading zeros the subtraction wraps to a huge number, fails
            // the next check and so leaves the buffer zeroed.
            const uint64_t at = offset - file.zerosBefore;
            // std::string::copy throws if the position is past the end, and otherwise stops at the
            // end by itself, so a read may run over into the trailing zeros.
            if (at < file.bytes.size()) file.bytes.copy(buffer.data(), buffer.size(), at);
            return kSuccess;
        };
        // Accepts every region, so a failure can't come from the chunking of the contents.
        context.chunkRegion = [](auto&&...) { return kSuccess; };
        const uint64_t size = file.zerosBefore + file.bytes.size() + file.zerosAfter;
        EXPECT_FAILS(CreateChunkerRegistry().at(format)(context, 0, size), FailureCode::Unspecified, file.message)
            << file.message;
    }
}

TEST(MalformedContainers, Pe) {
    const std::string pe = MakePe("image", "signature");
    // The PE header starts at 64, right after the DOS header, so its fields are written as 64 plus
    // their offset within it. Cutting at 63 leaves the DOS header one byte short.
    ExpectRefused(kPeFormat, {{pe.substr(0, 63), "Truncated PE file"},
                              {Overwrite(pe, 1, 'X'), "Invalid PE DOS signature"},
                              {Overwrite(pe, 60, kHuge), "Invalid PE header offset"},
                              {pe.substr(0, 64 + 263), "Truncated PE header"},
                              {Overwrite(pe, 67, 'X'), "Invalid PE NT signature"},
                              {Overwrite<uint16_t>(pe, 64 + 24, 263), "Unsupported PE type 263"},
                              {Overwrite(pe, 64 + 84, 415), "Invalid PE header size 415"},
                              {Overwrite(pe, 64 + 152, 399), "Invalid PE signature offset 399"},
                              {Overwrite(pe, 64 + 152, 415), "Invalid PE signature offset 415"}});
}

TEST(MalformedContainers, Riff) {
    const std::string riff = MakeRiff({"data"});
    // The 8 GiB tail must be stopped by the count of sections instead of being walked to its end:
    // it has 2^33 bytes, against a limit of 2^20 sections.
    ExpectRefused(kRiffFormat, {{riff.substr(0, 11), "Truncated RIFF file header"},
                                {Overwrite(riff, 3, 'X'), "Invalid RIFF file"},
                                {Overwrite(riff, 4, 17), "Truncated RIFF file"},
                                {riff + "1234567", "Truncated RIFF file"},
                                {Overwrite(riff, 16, 5), "Truncated RIFF chunk"},
                                {Overwrite(riff, 16, kHuge), "Truncated RIFF chunk"},
                                {.bytes = riff, .message = "More than 1048576 sections", .zerosAfter = 8 * kGiB}});
}

TEST(MalformedContainers, SoundBank) {
    // The index lists entry 1 at 24 and entry 0 at 36; the data is at 56.
    const std::string bank = MakeSoundBank(kEntries);
    // An index entry takes 12 bytes (24 to 36), with its offset at +4 and its size at +8. So 28
    // and 32 are the offset and size of entry 1, while 20 holds the size of the index and 52 that
    // of the data.
    ExpectRefused(
        kWwiseBankFormat,
        {{bank + "1234567", "Truncated Wwise sound bank file"},
         {Overwrite(bank, 3, 'X'), "Invalid Wwise sound bank file"},
         {Overwrite(bank, 52, kHuge), "Truncated Wwise sound bank section"},
         {.bytes = Overwrite(bank, 20, kTooLarge), .message = "index too large at 67108865", .zerosAfter = kGiB},
         {Overwrite(bank, 28, 119), "Invalid offset 119 for Wwise sound bank file entry 0000000000000001"},
         {Overwrite(bank, 28, 169), "Invalid offset 169 for"},
         {Overwrite(bank, 32, kHuge), "Invalid size 4294967295 for Wwise sound bank file entry"},
         {Overwrite(bank, 56, 'X'), "Invalid RIFF file"},
         {.bytes = bank, .message = "More than 1048576 sections", .zerosAfter = 8 * kGiB}});
}

TEST(MalformedContainers, Wad) {
    // The table lists entry 1 at 272 and entry 0 at 304; their data is at 436 and 336.
    const std::string wad = MakeWad(kEntries);
    const std::string wad2 = MakeWad(kEntries, 2);
    // A table entry takes 32 bytes (272 to 304), and the count is at 268. A count of 1 << 22 gives
    // 134217728 bytes, over the limit, and 1 << 27 gives 2^32. Entry 0 fills 336 to 436, so offset
    // 435 for entry 1 would overlap its last byte.
    ExpectRefused(kWadFormat,
                  {{"TW\3", "Truncated Wad file"},
                   {wad.substr(0, 271), "Truncated Wad file"},
                   {Overwrite(wad, 1, 'X'), "Invalid Wad file identifier"},
                   {Overwrite<uint8_t>(wad, 2, 4), "Unsupported Wad file version 4"},
                   {Overwrite<uint16_t>(wad2, 98, 24), "Invalid Wad file table of contents entry size 24"},
                   {Overwrite<uint16_t>(wad2, 96, 9999), "Invalid table of contents offset"},
                   {Overwrite(wad, 268, 1 << 27), "Invalid table of contents size"},  // wraps to 0 in 32 bits
                   {.bytes = Overwrite(wad, 268, 1 << 22), .message = "too large at 134217728", .zerosAfter = kGiB},
                   {Overwrite(wad, 280, 435), "Invalid offset 435 for Wad file chunk 0000000000000001"},
                   {Overwrite(wad, 284, kHuge), "Truncated Wad file chunk data for chunk ID 0000000000000001"}});
}

TEST(MalformedContainers, UnityArchive) {
    // The sizes of the metadata are at 30 and 34, the compression at 41 and the metadata at 42.
    const std::string stored = MakeUnityArchive(kEntries);
    const std::string lz4 = MakeUnityArchive(kEntries, {.lz4 = true});
    // The string does have a terminator, but too far away: the reader has to give up on its length
    // before it gets there.
    const std::string longText = std::string(100'000, 'x') + '\0';
    // The numbers are stored big-endian, hence ByteSwap32, and the low byte of a field is its last
    // one, as with the version at 11. The LZ4 metadata unpacks to 40 bytes: room for 64 MiB, a
    // size still within the limit, returns 40 and a mismatch, while room for 39 makes LZ4 return a
    // negative number.
    ExpectRefused(
        kUnityArchiveFormat,
        {{longText, "Error reading Unity archive signature: Truncated string at offset 0"},
         {stored.substr(0, 12) + longText, "Error reading Unity archive Unity version: Truncated string at offset 12"},
         {stored.substr(0, 18) + longText, "Error reading Unity archive generator version: Truncated string"},
         {Overwrite(stored, 6, 'X'), "Invalid Unity archive signature"},
         {stored.substr(0, 11), "Truncated Unity archive"},
         {stored.substr(0, 41), "Truncated Unity archive"},
         {Overwrite<uint8_t>(stored, 11, 7).substr(0, 12), "Unsupported Unity archive version 7"},
         {Overwrite(stored, 30, ByteSwap32(kTooLarge)), "Unity archive metadata size too large at 67108865 bytes"},
         {Overwrite(stored, 34, ByteSwap32(kTooLarge)), "Unity archive metadata size too large at 67108865 bytes"},
         {Overwrite(stored, 30, ByteSwap32(161)), "Invalid Unity archive compressed metadata size"},
         {Overwrite(stored, 34, ByteSwap32(161)), "Truncated Unity archive"},
         {Overwrite<uint8_t>(stored, 41, 1), "Unsupported non-chunk-based compression LZMA in Unity archive"},
         {Overwrite<uint8_t>(stored, 41, 4), "Unsupported non-chunk-based compression LZHAM in Unity archive"},
         {Overwrite<uint8_t>(stored, 41, 5), "Unknown Unity archive compression type: 5"},
         {Overwrite(lz4, 34, ByteSwap32(64 * kMiB)), "LZ4_decompress_safe returned 40"},
         {Overwrite(lz4, 34, ByteSwap32(39)), "LZ4_decompress_safe returned -"},
         {Overwrite(stored, 34, ByteSwap32(19)), "Truncated Unity archive metadata"},
         {Overwrite(stored, 58, ByteSwap32(0x80000000)), "Truncated Unity archive metadata"},
         {Overwrite(stored, 76, kHuge), "Truncated Unity archive"}});
}

TEST(MalformedContainers, Pak) {
    // The index is at 120, with its records at 132 and 193.
    const std::string pak = MakePak(kEntries);
    // The footer is the last 61 bytes, with the identifier at +17, the version at +21, the index
    // offset at +25 and the index size at +33.
    const size_t footer = pak.size() - 61;
    const std::string key(32, 'k');
    const std::string encrypted = MakePak(kEntries, {.key = key});
    // With the index at 0 and a gigabyte of zeros in front, the oversized index lies within the
    // file, so only the size limit can refuse it.
    const std::string indexAtStart = Overwrite<uint64_t>(pak, footer + 25, 0);
    // The low 32 bits of 4 GiB + 120 are the correct offset 120, so cutting the field to 32 bits
    // would wrongly accept it. A count of 0x7FFFFFFF fails at record 2 because records 0 and 1 are
    // real. The entries fill 0 to 120, so offset 121 lies past the start of the index. The
    // encrypted file locates its footer from its own size, which can differ from that of pak.
    ExpectRefused(kPakFormat,
                  {{pak.substr(pak.size() - 188), "Truncated PAK file of size 188"},
                   {Overwrite(pak, footer + 17, 'X'), "Invalid PAK file identifier"},
                   {Overwrite(pak, footer + 21, 2), "Unsupported PAK file version 2"},
                   {Overwrite(pak, footer + 21, 9), "Unsupported PAK file version 9"},
                   {Overwrite(pak, footer + 25, 4 * kGiB + 120), "Invalid index offset"},
                   {Overwrite<int64_t>(pak, footer + 33, -1), "Invalid index size"},
                   {.bytes = Overwrite(indexAtStart, footer + 33, kTooLarge),
                    .message = "too large at 67108865",
                    .zerosBefore = kGiB},
                   {encrypted, "PAK file key wasn't provided"},
                   {encrypted, "Invalid PAK 31-byte key", key.substr(1)},
                   {encrypted, "Incorrect PAK file key", std::string(32, 'x')},
                   {Overwrite(encrypted, encrypted.size() - 61 + 33, 17), "Invalid PAK file index of size 17", key},
                   {Overwrite(pak, 120, kHuge), "Invalid PAK file index"},
                   {Overwrite(pak, 128, 0x7FFFFFFF), "Truncated PAK file index record 2"},
                   {Overwrite(pak, 193, kHuge), "Truncated PAK file index record 1"},
                   {Overwrite(pak, 193 + 56, 1 << 28), "Truncated PAK file index record 1"},  // wraps to 0 in 32 bits
                   {Overwrite(pak, 132 + 8, 1), "Invalid offset in PAK file index record 0"},
                   {Overwrite(pak, 193 + 8, 121), "Invalid offset in PAK file index record 1"}});
}

}  // namespace
}  // namespace Tarn::Testing
