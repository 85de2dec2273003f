/*
 * Writes small bundles, damages them byte by byte and checks that the index reader accepts or
 * names each state. A bundle holds the chunks back to back, then a table with 16 bytes for each
 * chunk, then a 20-byte footer. The reader starts from the footer at the end of the file, so the
 * tests pass the size along with the handle.
 */
#include "data/Bundle.h"

#include "data/PatchDiskFileSystem.h"
#include "data/ScopedFile.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

class BundleTest : public testing::Test {
protected:
    ScopedFile Open(std::string_view bytes) {
        WriteTestFile(directory_ / "bundle", bytes);
        return *ScopedFile::OpenForRead(fs_, directory_ / "bundle");
    }

    Maybe<std::vector<BundleChunkEntry>> ReadIndex(std::string_view bytes) {
        // The temporary file object lives until the end of the full expression, so the handle
        // stays open while the index is read.
        return ReadBundleIndex(fs_, Open(bytes).Handle(), bytes.size());
    }

    const std::vector<BundleChunkEntry> entries_ = {{0x11, 50, 5}, {0x22, 70, 7}};
    const std::vector<std::string> chunks_ = {"first", "second!"};
    // Must be declared after entries_ and chunks_, since members are initialized in order of
    // declaration.
    const std::string bundle_ = *EncodeBundle(0xAB, entries_, chunks_);  // the table is at 12, the footer at 44
    TempDirectory directory_;
    PatchDiskFileSystem fs_;
};

TEST_F(BundleTest, ReadsBackWhatWasWritten) {
    ASSERT_OK_AND_ASSIGN(const auto entries, ReadIndex(bundle_));
    EXPECT_EQ(entries, entries_);

    const ScopedFile file = Open(bundle_);
    EXPECT_EQ(ReadBundleChunks(fs_, file.Handle(), 0, entries).ValueOr(), chunks_);
    // The offset is where the first requested chunk begins: 5 skips "first".
    EXPECT_THAT(ReadBundleChunks(fs_, file.Handle(), 5, std::span(entries).last(1)).ValueOr(),
                testing::ElementsAre("second!"));
    // The file has 64 bytes, so five bytes from offset 60 run past its end.
    EXPECT_FAILS(ReadBundleChunks(fs_, file.Handle(), 60, entries), FailureCode::CorruptData,
                 "Error reading from bundle");
}

TEST_F(BundleTest, AcceptsNoChunksAndOtherKnownVersions) {
    ASSERT_OK_AND_ASSIGN(const auto entries, ReadIndex(*EncodeBundle(1, {}, {})));
    EXPECT_TRUE(entries.empty());
    EXPECT_OK(ReadIndex(std::string(bundle_).replace(56, 2, {0, 9})));
}

TEST_F(BundleTest, RefusesADamagedTableOrFooter) {
    const struct {
        size_t offset;
        char value;
        // With the table at 12, the second entry starts at 28, its sizes lie at 36 and 40, the
        // chunk count at 52 and the version at 56. A count of 0x10000002 times 16 would wrap to
        // the correct 32. A last size of 8 makes 5 + 8 = 13 bytes of chunks where only 12 precede
        // the table.
        const char* message;
    } cases[] = {{63, 'X', "Invalid bundle footer magic"},
                 {56, 2, "Unsupported bundle format version 2.0"},
                 {52, 3, "Truncated bundle"},
                 {55, 0x10, "Truncated bundle"},  // the table's size wraps in 32 bits
                 {28, 0, "Invalid chunk in bundle"},
                 {36, 0, "Invalid chunk in bundle"},
                 {40, 0, "Invalid chunk in bundle"},
                 {40, 8, "Truncated chunk in bundle"}};
    for (const auto& [offset, value, message] : cases) {
        std::string damaged = bundle_;
        damaged[offset] = value;
        EXPECT_FAILS(ReadIndex(damaged), FailureCode::Unspecified, message) << "at " << offset;
    }
    // Leaves 19 bytes, one fewer than the footer needs.
    EXPECT_FAILS(ReadIndex(bundle_.substr(45)), FailureCode::CorruptData, "Error reading bundle footer");
}

TEST_F(BundleTest, RefusesToWriteAChunkOfTheWrongLength) {
    const std::string chunks[] = {"first", "second"};
    EXPECT_FAILS(EncodeBundle(1, entries_, chunks), FailureCode::InvalidArgument,
                 "Invalid downloaded chunk compressed size of 6 bytes");
}

}  // namespace
}  // namespace Tarn::Testing
