/*
 * Loads whole manifest files from memory and from disk, and checks the header, the size limits,
 * the signature and the wording of failures. The cases start from a small valid file and overwrite
 * single header fields at fixed offsets, so each fails at the step that reads that field.
 */
#include "data/PatchDiskFileSystem.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestCdn.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

class ManifestFileTest : public testing::Test {
protected:
    // Members are initialized in the order of their declaration, so the body has to stay ahead of
    // the two that are computed from it.
    const std::string body_ = EncodeManifestBody(EmptyManifestDescription());
    const uint32_t bodySize_ = body_.size();
    const std::string unsigned_ = Publish::PackManifestFile(body_, nullptr)->bytes;
};

TEST_F(ManifestFileTest, RefusesABadHeader) {
    const uint32_t fileSize = unsigned_.size();
    // The header takes 28 bytes, so 27 are too few and 27 is too low an offset for the body.
    // Numbers are little-endian: 0x0701 puts 1 at byte 4 and 7 at byte 5, version 1.7. A body
    // offset equal to the file size is in range but leaves no body, while one more is out of
    // range. For the compressed size 0xFFFFFFFF, a 32-bit sum with the offset 28 would wrap to 27
    // and seem to fit.
    const std::pair<std::string, std::string> cases[] = {
        {unsigned_.substr(0, 27), "Truncated manifest header"},
        {Overwrite(unsigned_, 3, 'X'), "Invalid manifest header signature"},
        {Overwrite<uint16_t>(unsigned_, 4, 0x0701), "Unsupported manifest version 1.7"},
        {Overwrite<uint8_t>(unsigned_, 4, 3), "Unsupported manifest version 3.0"},
        {Overwrite<uint32_t>(unsigned_, 8, 27), "Invalid manifest body offset"},
        {Overwrite(unsigned_, 8, fileSize + 1), "Invalid manifest body offset"},
        {Overwrite(unsigned_, 8, fileSize), "Truncated manifest body"},
        {Overwrite<uint32_t>(unsigned_, 12, 0xFFFFFFFF), "Truncated manifest body"},
        {Overwrite<uint32_t>(unsigned_, 24, 64 * kMiB + 1), "Manifest too large at 67108865 bytes"},
        {unsigned_ + "x", "Trailing data after manifest body"},
        {Overwrite<uint8_t>(unsigned_, 7, 1), "No signature data after manifest body"},
        {Overwrite(unsigned_, 28, 'X'), "Error decompressing manifest body: Unknown frame descriptor"},
        {Overwrite(unsigned_, 24, bodySize_ - 1), "Error decompressing manifest body"},
        {Overwrite(unsigned_, 24, bodySize_ + 1), "Error decompressing manifest body: Shorter than its header says"},
        {Overwrite<uint64_t>(unsigned_, 16, 0xAB), "Invalid manifest ID 00000000000000AB: Expected "}};
    for (const auto& [file, message] : cases) {
        EXPECT_FAILS(LoadReleaseManifestFromMemory({}, file), FailureCode::CorruptData, message) << message;
    }
    EXPECT_FAILS(LoadReleaseManifestFromMemory({}, {}), FailureCode::InvalidArgument, "Argument data can't be null");
}

TEST_F(ManifestFileTest, AcceptsOtherVersionsAndAGapBeforeTheBody) {
    EXPECT_OK(LoadReleaseManifestFromMemory({}, Overwrite<uint16_t>(unsigned_, 4, 0xFF00)));
    // The offset 31 is the 28 header bytes plus the three inserted ones; the loader has to go by
    // the field and not by the header's length.
    EXPECT_OK(LoadReleaseManifestFromMemory({}, Overwrite<uint32_t>(unsigned_, 8, 31).insert(28, "gap")));
}

TEST_F(ManifestFileTest, BoundsTheSizeOfTheBody) {
    EXPECT_OK(LoadReleaseManifestFromMemory({.maxUncompressedSize = bodySize_}, unsigned_));
    // Zero selects a default limit and not an unlimited size, as the refusal of 0xFFFFFFFF below
    // shows. A limit given by the caller is inclusive.
    EXPECT_OK(LoadReleaseManifestFromMemory({.maxUncompressedSize = 0}, unsigned_));
    EXPECT_FAILS(LoadReleaseManifestFromMemory({.maxUncompressedSize = bodySize_ - 1}, unsigned_),
                 FailureCode::CorruptData, "Manifest too large");
    EXPECT_FAILS(
        LoadReleaseManifestFromMemory({.maxUncompressedSize = 0}, Overwrite<uint32_t>(unsigned_, 24, 0xFFFFFFFF)),
        FailureCode::CorruptData, "Manifest too large");
}

TEST_F(ManifestFileTest, ExaminesTheSignatureOnlyWithAKey) {
    const std::string file = WriteTestManifest(EmptyManifestDescription());
    // The signature ends the file, so flipping a bit of the last byte spoils it and leaves header
    // and body intact.
    const std::string forged = Overwrite<char>(file, file.size() - 1, file.back() ^ 1);
    const ManifestParseOptions withKey = {.publicKey = TestSigningKey().Get(), .skipBodyVerification = true};

    EXPECT_OK(LoadReleaseManifestFromMemory(withKey, file));
    // Without a public key the signature isn't looked at, so even a spoiled one loads.
    EXPECT_OK(LoadReleaseManifestFromMemory({}, forged));
    EXPECT_FAILS(LoadReleaseManifestFromMemory(withKey, forged), FailureCode::CorruptData,
                 "Invalid 128-byte digital signature: EVP_DigestVerifyFinal returned error:");
    EXPECT_FAILS(LoadReleaseManifestFromMemory(withKey, unsigned_), FailureCode::CorruptData,
                 "No manifest signature found");
}

TEST_F(ManifestFileTest, SaysWhichStepOfLoadingAFileFailed) {
    PatchDiskFileSystem fs;
    const TempDirectory directory;
    const std::string path = directory / "game.manifest";
    EXPECT_FAILS(LoadReleaseManifestFile(fs, {}, path), FailureCode::FileNotFound, "Error opening file: ");

    WriteTestFile(path, "");
    EXPECT_FAILS(LoadReleaseManifestFile(fs, {}, path), FailureCode::CorruptData,
                 "Error reading manifest: Truncated manifest header");

    // The file itself is held to the limit before its contents are parsed; otherwise these 101
    // bytes would fail for their header.
    WriteTestFile(path, std::string(101, 'x'));
    EXPECT_FAILS(LoadReleaseManifestFile(fs, {.maxUncompressedSize = 100}, path), FailureCode::CorruptData,
                 "Manifest file too large at 101 bytes");
}

}  // namespace
}  // namespace Tarn::Testing
