/*
 * Checks how a run obtains the release manifest: from the copy on disk if it is the right one,
 * else by download, whole or in pieces, and with its ID and signature verified. The fixture
 * publishes two releases, so that one can stand in for the other. Tests reach the manifest either
 * through the release itself or through a scripted server that can be told to fail.
 */
#include "data/Path.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

class ManifestLoadingTest : public testing::Test {
protected:
    // A repair-only run fetches and writes no release files, so the requests counted below are for
    // the manifest alone.
    ManifestLoadingTest() { install.target.repairOnly = true; }

    // The members depend on those above them: the releases need the CDN, bytes needs release, and
    // url needs both server and release. Keep this order.
    TestCdn cdn;
    const TestRelease other = cdn.Publish({{"a", RandomBytes(9000, 1)}});
    const TestRelease release = cdn.Publish({{"a", "contents"}});
    const std::string bytes = ReadTestFile(release.manifestPath);
    ScriptedServer server{cdn.Directory()};
    const std::string url = server.Url("/releases/" + GetFileName(release.manifestPath));
    TestInstall install;
};

TEST_F(ManifestLoadingTest, OnlyTheRightCopyOnDiskSavesTheDownload) {
    const std::pair<std::string, const char*> unusable[] = {
        {ReadTestFile(other.manifestPath), "doesn't match the target release"},
        {bytes.substr(0, 50), "Couldn't load release manifest"},
    };
    // Each pass ends with the right manifest on disk, replacing the unusable one. That is also
    // what lets the run after the loop do without requests.
    for (const auto& [stored, message] : unusable) {
        WriteTestFile(install.target.manifestPath, stored);
        ASSERT_OK(install.Run(release));
        EXPECT_THAT(install.log.Texts(), Contains(HasSubstr(message)));
        EXPECT_EQ(ReadTestFile(install.target.manifestPath), bytes);
    }
    ASSERT_OK(install.Run(release));
    EXPECT_THAT(install.Requests(), IsEmpty());
}

TEST_F(ManifestLoadingTest, WithoutPathsNothingIsStored) {
    install.target.manifestPath = install.target.databasePath = "";
    ASSERT_OK(install.Run(release));
    EXPECT_THAT(ReadTree(install.directory.Path()), IsEmpty());
}

TEST_F(ManifestLoadingTest, RefusesWhatIsNotTheRelease) {
    EXPECT_FAILS(install.Run(cdn.Directory() + "/releases/latest.manifest"), FailureCode::InvalidArgument,
                 "Unable to determine release ID from URL");

    // The name in the URL still gives the ID of release while the contents give that of other, and
    // the two are compared.
    WriteTestFile(release.manifestPath, ReadTestFile(other.manifestPath));
    EXPECT_FAILS(
        install.Run(release), FailureCode::DownloadedCorruptData,
        "Error loading release manifest: Downloaded release manifest has an unexpected ID of " + FormatId(other.id));

    std::string forged = bytes;
    // Flipping one bit keeps the length, so the forgery can't be noticed as a truncated file.
    forged.back() ^= 1;
    WriteTestFile(release.manifestPath, forged);
    EXPECT_FAILS(install.Run(release), FailureCode::CorruptData, "signature");
    EXPECT_FALSE(*install.fileSystem.PathExists(install.target.manifestPath));
}

TEST_F(ManifestLoadingTest, ALargeManifestIsFetchedInPiecesAfterItsLength) {
    install.target.lengthFirstDownload = true;
    // Without a stored copy each pass has to download again.
    install.target.manifestPath = "";
    const struct {
        uint64_t threshold;
        uint8_t connections;
        // Zero means one plain request without ranges. A file exactly as large as the threshold is
        // already split, one piece per connection, unless there are no connections.
        size_t pieces;
    } cases[] = {{bytes.size() + 1, 7, 0}, {bytes.size(), 7, 7}, {bytes.size(), 0, 0}};
    for (const auto& [threshold, connections, pieces] : cases) {
        install.options.downloader.segmentedDownloadThreshold = threshold;
        install.options.downloader.connectionCount = connections;
        ASSERT_OK(install.Run(url));
        const auto requests = install.Requests();
        // The length request comes first, so the three cases make 2, 8 and 2 requests.
        ASSERT_THAT(requests, SizeIs(1 + std::max<size_t>(pieces, 1)));
        EXPECT_EQ(requests.back().ranges.empty(), pieces == 0);
        EXPECT_EQ(install.progress.back().file.bytes.done, bytes.size());
    }
}

TEST_F(ManifestLoadingTest, AFailedLengthRequestOrPieceFailsTheDownload) {
    install.target.lengthFirstDownload = true;
    // A threshold of one byte makes sure that the manifest is split.
    install.options.downloader.segmentedDownloadThreshold = 1;
    for (int served = 0; served < 2; ++served) {
        // The default reply lets the length request through, so in the second pass the error hits
        // a piece.
        if (served != 0) server.Enqueue({});
        server.Enqueue({.status = 500});
        EXPECT_FAILS(install.Run(url), FailureCode::DownloaderServerError, "Error loading release manifest");
    }
}

}  // namespace
}  // namespace Tarn::Testing
