// Where the manifest URLs of a release record send qel-host's plug-in: only to a release that their names give, from a
// record that a server sent only to servers, and never to a URL that no retry would read.

#include <gmock/gmock.h>

#include "core/Files.h"
#include "core/Strings.h"
#include "data/Path.h"
#include "download/downloader/Url.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

using testing::Contains;
using testing::Each;
using testing::HasSubstr;
using testing::Not;

const FileTree kGame = {{"game.bin", RandomBytes(20'000, 1)}, {"data/a.txt", "a"}};

struct Record {
    std::string gameUrl;
    std::string clientUrl;
};

// A record, the URL that its run must fail on, and what that run must say of it.
struct Case {
    Record record;
    std::string refused;
    std::string reason;
};

class RecordUrlsTest : public testing::Test {
protected:
    // Replaces the record of the CDN folder.
    static void WriteRecord(const std::string& cdnDirectory, const Record& record) {
        const auto quote = [](const std::string& text) {
            return '"' + ReplaceAll(ReplaceAll(text, "\\", "\\\\"), "\"", "\\\"") + '"';
        };
        WriteTestFile(cdnDirectory + "/live.json", R"({"version": 1, "game_patch_url": )" + quote(record.gameUrl) +
                                                       R"(, "client_patch_url": )" + quote(record.clientUrl) + "}");
    }

    // Each case updates a fresh install of its own, after writing its record. The time-out only ends a run that waits
    // on a URL that it can never read.
    void ExpectRefused(const std::string& channel, const std::string& cdnDirectory, const std::vector<Case>& cases) {
        for (const Case& refused : cases) {
            WriteRecord(cdnDirectory, refused.record);
            const std::string install = scratch / ("install" + std::to_string(++runs_));
            const HostRun run =
                RunProgram("qel-host", {"--install", install, "--channel", channel, "--timeout", "60", "update"},
                           scratch / ("run" + std::to_string(runs_)));
            EXPECT_TRUE(EndedWith(run, 1, "The check failed: ")) << refused.refused;
            EXPECT_THAT(run.errors, HasSubstr(refused.reason + refused.refused));
            EXPECT_FALSE(IsDirectory(install + "/Game")) << refused.refused;
            // The update never started, so nothing was asked of the URL.
            const std::string log = ReadTestFile(install + "/Logs/qel-host.log");
            EXPECT_EQ(log.find("Downloading manifest"), std::string::npos) << refused.refused;
        }
    }

    // As a file URL gives it: on Windows the path begins with its drive, which comes after the slash (file:///C:/…).
    static std::string UrlPath(const std::string& path) { return (path.starts_with('/') ? "" : "/") + path; }

    const TempDirectory scratch;

private:
    int runs_ = 0;
};

TEST_F(RecordUrlsTest, AManifestUrlWhoseNameIsNoReleaseIdFailsTheCheckNamingIt) {
    ServedCdn served;
    const TestRelease release = served.Publish(kGame);
    const std::string base = served.Url();
    const std::string noId = "Unable to determine release ID from URL ";
    ExpectRefused(
        base, served.Directory(),
        {{{base + "/releases/vID.manifest"}, base + "/releases/vID.manifest", noId},
         {{base + "/releases/notes.txt"}, base + "/releases/notes.txt", noId},
         {{base + "/releases/x-1.manifest"}, base + "/releases/x-1.manifest", noId},
         {{base + "/releases/"}, base + "/releases/", noId},
         {{base + "/releases/0000000000000000.manifest"}, base + "/releases/0000000000000000.manifest", "URL "},
         {{release.manifestUrl, base + "/releases/notes.txt"}, base + "/releases/notes.txt", noId},
         // The host ends at the query, and the URL has no path.
         {{base + "?/releases/" + GetFileName(release.manifestUrl)},
          base + "?/releases/" + GetFileName(release.manifestUrl),
          noId}});

    // Names that Windows reads as a file or a device on any machine, in a record of a folder; relative ones name no
    // folder by themselves, and that goes first.
    const std::string folder = scratch / "cdn";
    const std::string relative = "\"";
    ExpectRefused(folder, folder,
                  {{{"releases/notes.txt"}, "releases/notes.txt", relative},
                   {{"file:///C:/windows/win.ini"}, "file:///C:/windows/win.ini", noId},
                   {{"NUL"}, "NUL", relative},
                   {{R"(\\.\CONIN$)"}, R"(\\.\CONIN$)", noId}});
}

TEST_F(RecordUrlsTest, ARecordFromAServerSendsTheInstallToServersOnly) {
    ServedCdn cdn;
    const TestRelease release = cdn.Publish(kGame);
    const std::string name = GetFileName(release.manifestUrl);
    const std::string onDisk = cdn.Directory() + "/releases/" + name;
    // Served from the root, the manifest would have its bundles at "http:/bundles", a folder of the working directory.
    WriteTestFile(cdn.Directory() + "/" + name, ReadTestFile(onDisk));
    const std::string serversOnly = "may name only http:// and https:// URLs, not ";

    std::vector<Case> cases;
    for (const std::string& url : {onDisk, "file://" + UrlPath(onDisk), "file://localhost" + UrlPath(onDisk),
                                   // Shares, which Windows would connect to with the player's login.
                                   R"(\\127.0.0.1\share\releases\)" + name, "//127.0.0.1/share/releases/" + name,
                                   "file:////127.0.0.1/share/releases/" + name, "ftp://127.0.0.1/releases/" + name}) {
        cases.push_back({{url}, url, serversOnly});
    }
    cases.push_back({{release.manifestUrl, onDisk}, onDisk, serversOnly});
    cases.push_back({{cdn.Url() + "/" + name}, "http:/bundles", serversOnly});
    ExpectRefused(cdn.Url(), cdn.Directory(), cases);
    EXPECT_THAT(cdn.RequestedPaths(), Each(std::string("/live.json")));

    WriteRecord(cdn.Directory(), {release.manifestUrl});
    const HostRun served = RunProgram("qel-host", {"--install", scratch / "served", "--channel", cdn.Url(), "update"},
                                      scratch / "served-run");
    EXPECT_TRUE(EndedWith(served, 0, "Up to date: fetched"));
    EXPECT_EQ(ReadTree(scratch / "served/Game"), kGame);
}

// As the channel itself does, whereas the downloader would try such a URL again and again until the time-out.
TEST_F(RecordUrlsTest, AUrlOfARecordFromAFolderThatNoRetryMendsFailsTheCheckAtOnce) {
    TestCdn cdn;
    const Publish::SigningKey key = *Publish::SigningKey::FromPem(ReadTestFile(TrustedKeyPath()));
    cdn.options.key = &key;
    const TestRelease release = cdn.Publish(kGame);
    const std::string name = GetFileName(release.manifestUrl);
    const std::string releases = UrlPath(cdn.Directory()) + "/releases/";
    // A path that names no folder by itself would be read from whatever folder is current: on Windows also of a
    // drive, or on whatever drive is current, which worked only for an install on the CDN's drive.
    std::vector<Case> relative = {{{"releases/" + name}, "releases/" + name, "\""},
                                  {{"./releases/" + name}, "./releases/" + name, "\""},
                                  {{"file:releases/" + name}, "file:releases/" + name, "File URL "}};
    if (PathsHaveDrives()) {
        const std::string drive = cdn.Directory().substr(0, 2);
        const std::string rooted = cdn.Directory().substr(2) + "/releases/" + name;
        relative.push_back({{drive + "releases/" + name}, drive + "releases/" + name, "\""});
        relative.push_back({{rooted}, rooted, "\""});
        relative.push_back({{"file://" + rooted}, "file://" + rooted, "File URL "});
    }
    ExpectRefused(cdn.Directory(), cdn.Directory(), relative);
    ExpectRefused(
        cdn.Directory(), cdn.Directory(),
        {{{"file://cdn.test" + releases + name}, "file://cdn.test" + releases + name, "File URL "},
         {{"file://" + releases + name + "%2"},
          "file://" + releases + name + "%2",
          "Invalid percent-encoding in file URL "},
         {{"file://" + releases + "%00" + name},
          "file://" + releases + "%00" + name,
          "Invalid percent-encoding in file URL "},
         {{"ftp://127.0.0.1/releases/" + name}, "ftp://127.0.0.1/releases/" + name, "Unsupported URL scheme in "}});
}

// Each passed the check and was tried again and again until the time-out, where the publisher refuses it: a port that
// no connection has, or a user part, which the name lookup takes as a part of the host's name.
TEST_F(RecordUrlsTest, AServedUrlThatNoRequestReachesFailsTheCheckAtOnce) {
    ServedCdn cdn;
    const TestRelease release = cdn.Publish(kGame);
    const std::string path = "/releases/" + GetFileName(release.manifestUrl);
    const HostPort server = ParseUrlHostPort(cdn.Url());
    const std::string authority = server.host + ":" + std::to_string(server.port);
    const std::string unreachable = "No request can reach ";

    std::vector<Case> cases;
    for (const std::string port : {"0", "65536", "99999999999999999999"}) {
        const std::string url = "http://" + server.host + ":" + port + path;
        cases.push_back({{url}, url + ": its port \"" + port + "\" is no number from 1 to 65535", unreachable});
    }
    // A query reaches the server, and leaves such a URL as unreachable as it was.
    const std::string withQuery = "http://" + server.host + ":0" + path + "?v=2";
    cases.push_back({{withQuery}, withQuery + ": its port \"0\" is no number from 1 to 65535", unreachable});
    for (const std::string& url : {"http://u:p@" + authority + path, "https://u@" + authority + path + "#top"}) {
        cases.push_back({{url}, url + ": it has a user part", unreachable});
    }
    ExpectRefused(cdn.Url(), cdn.Directory(), cases);
    EXPECT_THAT(cdn.RequestedPaths(), Each(std::string("/live.json")));

    // The channel is held to the same, before its record is asked for.
    const std::string channel = "http://u:p@" + authority;
    const HostRun run =
        RunProgram("qel-host", {"--install", scratch / "channel", "--channel", channel, "--timeout", "60", "check"},
                   scratch / "channel-run");
    EXPECT_TRUE(EndedWith(run, 1, "The check failed: " + unreachable + channel + "/live.json: it has a user part"));
    EXPECT_THAT(cdn.RequestedPaths(), Each(std::string("/live.json")));
}

// A publisher may end a manifest URL with a query or a fragment, such as a tail that defeats caches. The server reads
// the path alone for the file's name, and so does the install for the release: each tail below names release NEW, which
// the check finds and the update installs. The request carries the query as it stands; a fragment is the client's own
// and never goes on the wire.
TEST_F(RecordUrlsTest, AManifestUrlWithAQueryOrAFragmentNamesTheReleaseOfItsPath) {
    ServedCdn cdn;
    const TestRelease installed = cdn.Publish(kGame);
    FileTree changed = kGame;
    changed["game.bin"] = "new";
    const TestRelease latest = cdn.Publish(changed);
    const std::string old = GetFileName(installed.manifestUrl);
    const std::string path = latest.manifestUrl.substr(cdn.Url().size());
    const struct {
        std::string tail;
        std::string sent;
    } cases[] = {{"?v=2", "?v=2"}, {"?", "?"}, {"#top", ""}, {"?/" + old, "?/" + old}, {"?v=2#/" + old, "?v=2"}};
    int runs = 0;
    for (const auto& [tail, sent] : cases) {
        SCOPED_TRACE(tail);
        const std::string install = scratch / ("install" + std::to_string(++runs));
        const auto host = [&](const std::string& command) {
            return RunProgram("qel-host", {"--install", install, "--channel", cdn.Url(), "--timeout", "60", command},
                              scratch / "run");
        };
        WriteRecord(cdn.Directory(), {installed.manifestUrl});
        ASSERT_TRUE(EndedWith(host("update"), 0, "Up to date: fetched"));
        WriteRecord(cdn.Directory(), {latest.manifestUrl + tail});
        EXPECT_TRUE(EndedWith(host("check"), 2, "An update is needed"));
        const size_t requests = cdn.RequestedPaths().size();
        EXPECT_TRUE(EndedWith(host("update"), 0, "Up to date: fetched"));
        EXPECT_EQ(ReadTree(install + "/Game"), changed);
        const std::vector<std::string> paths = cdn.RequestedPaths();
        EXPECT_THAT(std::vector(paths.begin() + static_cast<ptrdiff_t>(requests), paths.end()), Contains(path + sent));
        EXPECT_THAT(paths, Each(Not(HasSubstr("#"))));
        EXPECT_TRUE(EndedWith(host("check"), 0, "Up to date"));
    }
}

}  // namespace
}  // namespace Tarn::Testing
