// qel-publish given what a maker gets wrong without noticing, and run several times at once into one CDN folder.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/Bytes.h"
#include "core/Files.h"
#include "core/NativePath.h"
#include "core/Ownership.h"
#include "core/Strings.h"
#include "data/OpenSsl.h"
#include "data/Path.h"
#include "tests/e2e/DriveShare.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

using testing::HasSubstr;

class PublishMistakesTest : public testing::Test {
protected:
    void SetUp() override {
        WriteTree(tree, game);
        ASSERT_TRUE(EndedWith(Publish(tree, cdn.Directory()), 0, "/releases/"));
        ASSERT_TRUE(EndedWith(Host("update"), 0, "Up to date"));
        published = ReadTree(cdn.Directory());
    }

    HostRun Run(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& outputs = "run") const {
        return RunProgram(program, arguments, scratch / outputs);
    }

    // With the trusted key and the URL that nginx serves the CDN folder under, unless the extra arguments say
    // otherwise.
    HostRun Publish(const std::string& from, const std::string& into, std::vector<std::string> extra = {},
                    const std::string& outputs = "run") const {
        std::vector<std::string> arguments = {from, into};
        if (std::ranges::find(extra, "--key") == extra.end()) extra.insert(extra.end(), {"--key", TrustedKeyPath()});
        if (std::ranges::find(extra, "--url") == extra.end()) extra.insert(extra.end(), {"--url", cdn.Url()});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return Run("qel-publish", arguments, outputs);
    }

    HostRun Host(const std::string& command, const std::string& patchline = "live") const {
        return Run("qel-host", {"--install", scratch / ("install-" + patchline), "--channel", cdn.Url(), "--patchline",
                                patchline, command});
    }

    // Refused with the text, before anything was written: the CDN is as it was to the byte, and the install of the
    // release before is up to date.
    void ExpectRefused(const HostRun& run, const std::string& text) const {
        EXPECT_TRUE(EndedWith(run, 1, text));
        EXPECT_TRUE(ReadTree(cdn.Directory()) == published);
        EXPECT_TRUE(EndedWith(Host("check"), 0, "Up to date"));
    }

    const TempDirectory scratch;
    const ServedCdn cdn;
    const std::string tree = scratch / "tree";
    const FileTree game = {{"game.bin", RandomBytes(30'000, 1)}, {"data/level.bin", RandomBytes(20'000, 2)}};
    FileTree published;
};

// Each was published, and the next release held the CDN's bundles, manifests and records as the game's files.
TEST_F(PublishMistakesTest, ACdnFolderInsideTheTreeOrAroundItIsRefused) {
    const std::string treeLink = scratch / "tree-link";
    const std::string cdnLink = scratch / "cdn-link";
    // The temporary folder's removal would go through a link, and under Wine could not delete it.
    const ScopeExit removeLinks([&] {
        for (const std::string& link : {treeLink, cdnLink}) RemoveDirectoryLink(link);
    });
    MakeDirectoryLink(tree, treeLink);
    MakeDirectoryLink(cdn.Directory(), cdnLink);
    const struct {
        std::string tree;
        std::string cdn;
        const char* fault;
    } cases[] = {
        {tree, tree + "/cdn", "is TREE"},
        {tree, tree, "is TREE"},
        {tree + "/data/..", tree + "/cdn", "is TREE"},
        {tree, tree + "/new/../cdn", "is TREE"},
        {treeLink, tree + "/cdn", "is TREE"},
        {tree, treeLink + "/cdn", "is TREE"},
        {cdn.Directory() + "/releases", cdn.Directory(), "lies inside the CDN folder"},
        {cdn.Directory() + "/releases", cdnLink, "lies inside the CDN folder"},
        {cdnLink, cdn.Directory(), "is TREE"},
    };
    for (const auto& [from, into, fault] : cases) {
        SCOPED_TRACE(from + " into " + into);
        ExpectRefused(Publish(from, into), fault);
        EXPECT_TRUE(ReadTree(tree) == game);
    }
    EXPECT_TRUE(EndedWith(Publish(tree, cdn.Directory()), 0, "/releases/"));
}

// The check compared the paths by the device and the file that the C library's reading of each gives, which differs
// by drive letter and by share: each of these spellings of a folder inside TREE was published, and the next release
// held the CDN's files. Each is the one folder, known by what it is.
TEST_F(PublishMistakesTest, ACdnFolderInsideTheTreeIsRefusedInEverySpellingOfEither) {
    if (tree.starts_with('/'))
        GTEST_SKIP() << "Drives, shares and the long form are Windows's; Linux has the links above";
    const DriveShare share;
    const std::string server = share.Server();
    const std::string back = ReplaceAll(tree, "/", "\\");  // "C:\...\tree"
    ASSERT_TRUE(back.starts_with("C:\\"));
    const std::string below = back.substr(3);
    const std::string cdnBack = ReplaceAll(cdn.Directory(), "/", "\\");
    const struct {
        std::string tree;
        std::string cdn;
        const char* fault;
    } cases[] = {
        {tree, R"(\\?\)" + back + R"(\cdn)", "is TREE"},
        {tree, R"(\\.\)" + back + R"(\cdn)", "is TREE"},
        {tree, R"(\\)" + server + R"(\C$\)" + below + R"(\cdn)", "is TREE"},
        {tree, R"(\\?\UNC\)" + server + R"(\C$\)" + below + R"(\cdn)", "is TREE"},
        {tree, WineDriveOfC() + "\\" + below + R"(\cdn)", "is TREE"},
        {R"(\\?\)" + back, tree + "/cdn", "is TREE"},
        {cdn.Directory() + "/releases", R"(\\)" + server + R"(\C$\)" + cdnBack.substr(3), "lies inside the CDN folder"},
    };
    for (const auto& [from, into, fault] : cases) {
        SCOPED_TRACE(from + " into " + into);
        ExpectRefused(Publish(from, into), fault);
        EXPECT_TRUE(ReadTree(tree) == game);
    }
}

// Each was published, and every install then tried for 300 s and timed out.
TEST_F(PublishMistakesTest, AUrlThatNoInstallFetchesFromIsRefused) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"127.0.0.1:8080/cdn", "it has no scheme"},
        {"not a url", "it has no scheme"},
        {"ftp://127.0.0.1/cdn", R"(an install fetches from no "ftp://" URL)"},
        {"HTTP://127.0.0.1/cdn", "its scheme is to be written in lower case"},
        {"http:///cdn", "it names no host"},
        {"https://", "it names no host"},
        {"http://user@:8080/cdn", "it names no host"},
        {"http://127.0.0.1:99999/cdn", R"(its port "99999" is no number from 1 to 65535)"},
        {"http://127.0.0.1:/cdn", R"(its port "" is no number from 1 to 65535)"},
        {"http://[::1/cdn", R"(its host has a "[" without a "]")"},
        {"http://127.0.0.1/my cdn", "it holds a space"},
        {"file://", "it names no folder"},
        // Each of these was published, and installs then fetched from another place, or from none.
        {"http://127.0.0.1/cdn?x=1", "it has a query or a fragment"},
        {"http://127.0.0.1/cdn#top", "it has a query or a fragment"},
        {"http://::1/cdn", R"("::1" holds more than one ":", and an install reads only the last)"},
        {"http://127.0.0.1:80:90/cdn", R"("127.0.0.1:80:90" holds more than one ":")"},
        {"http://ho\\st/cdn", R"(its host "ho\st" is no host name or address)"},
        {"http://user@127.0.0.1/cdn", "it has a user part"},
        {"file://otherhost" + cdn.Directory(), "names a host other than localhost"},
        {"file://" + cdn.Directory() + " ", "it holds a space or a control character"},
        {"file://" + cdn.Directory() + "%00", "Invalid percent-encoding"},
        {"file://" + cdn.Directory() + "%4", "Invalid percent-encoding"},
        {"file:cdn", R"(File URL file:cdn names no folder by itself: "cdn" is no absolute path)"},
        {"./cdn",
         R"(it has no scheme, and a folder without one would be read from wherever an install runs: "./cdn" is no absolute path)"},
        // Windows reads these from the current folder of drive C:, or on the current drive, whatever they are when an
        // install runs; elsewhere "C:" is a folder's name.
        {"C:cdn", R"(would be read from wherever an install runs: "C:cdn" is no absolute path)"},
        {"C:", R"("C:" is no absolute path)"},
    };
    if (PathsHaveDrives()) {
        const std::string drive = cdn.Directory().substr(0, 2);
        cases.insert(
            cases.end(),
            {{"C:..\\cdn", R"("C:..\cdn" is no absolute path: with no separator after its drive)"},
             {"\\cwd1\\cdn2", R"("\cwd1\cdn2" is no absolute path: with no drive, it is read on the current drive)"},
             {cdn.Directory().substr(2), "with no drive, it is read on the current drive"},
             {"file:///" + drive + "cdn", R"(File URL file:///)" + drive + R"(cdn names no folder by itself)"}});
    }
    for (const auto& [url, fault] : cases) {
        SCOPED_TRACE(url);
        const HostRun refused = Publish(tree, cdn.Directory(), {"--url", url});
        ExpectRefused(refused,
                      "An install fetches from http://HOST/PATH, https://HOST/PATH, file:///FOLDER or an "
                      "absolute folder");
        EXPECT_THAT(refused.errors, HasSubstr("Invalid --url " + url + ": "));
        EXPECT_THAT(refused.errors, HasSubstr(fault));
    }
    EXPECT_TRUE(EndedWith(Publish(tree, cdn.Directory(), {"--url", cdn.Url() + "/"}), 0, "/releases/"));
}

// Each was refused only once the CDN folder had been made and locked, so a refusal left publish.lock in a folder that
// had not been there. The patchline of 247 bytes was refused after the release's bundles and manifest were written.
TEST_F(PublishMistakesTest, ARefusalThatTheCdnFolderGivesComesBeforeAnythingIsMade) {
    const std::string fresh = scratch / "fresh";
    const std::string held = scratch / "held";
    WriteTestFile(held + "/bundles/kept", "kept");
    std::filesystem::create_directories(NativePath(held + "/unreadable.json"));
    const auto nameOf = [](size_t size) { return std::string(size, 'p'); };
    const struct {
        std::string cdn;
        std::string patchline;
        std::string fault;
    } cases[] = {
        {fresh, nameOf(252),
         "Invalid patchline " + nameOf(252) + ": Invalid name for file \"" + nameOf(252) +
             ".json.tmp\": it is longer than 255 UTF-16 units"},
        {fresh, nameOf(247), "Invalid patchline " + nameOf(247)},
        {held, nameOf(247), "Invalid patchline " + nameOf(247)},
        {held, "unreadable", "Error reading " + JoinPath(held, "unreadable.json")},
    };
    for (const auto& [into, patchline, fault] : cases) {
        SCOPED_TRACE(into + " " + patchline.substr(0, 20));
        EXPECT_TRUE(EndedWith(Publish(tree, into, {"--patchline", patchline}), 1, fault));
        EXPECT_FALSE(std::filesystem::exists(NativePath(fresh)));
        EXPECT_TRUE(ReadTree(held) == FileTree({{"bundles/kept", "kept"}}));
        EXPECT_FALSE(std::filesystem::exists(NativePath(held + "/publish.lock")));
    }
    // The longest patchline that a CDN folder holds.
    ASSERT_TRUE(EndedWith(Publish(tree, fresh, {"--patchline", nameOf(246)}), 0, "/releases/"));
    EXPECT_TRUE(std::filesystem::exists(NativePath(fresh + "/" + nameOf(246) + ".json")));
}

// A record saved by a Windows editor, with a byte order mark, which installs read, was refused as no JSON.
TEST_F(PublishMistakesTest, ARecordWithAByteOrderMarkIsReadAsInstallsReadIt) {
    const std::string record = cdn.Directory() + "/live.json";
    WriteTestFile(record, "\xEF\xBB\xBF" + ReadTestFile(record));
    ASSERT_TRUE(EndedWith(Host("check"), 0, "Up to date"));
    WriteTestFile(tree + "/new.bin", "new");
    ASSERT_TRUE(EndedWith(Publish(tree, cdn.Directory()), 0, "/releases/"));
    EXPECT_THAT(ReadTestFile(record), HasSubstr(R"("version": 2,)"));
    ASSERT_TRUE(EndedWith(Host("update"), 0, "Up to date"));
    EXPECT_EQ(ReadTestFile(scratch / "install-live/Game/new.bin"), "new");

    // Where the document goes wrong is counted from the file's start, as installs count it.
    WriteTestFile(cdn.Directory() + "/broken.json", "\xEF\xBB\xBF{\"version\": 4,");
    published = ReadTree(cdn.Directory());
    ExpectRefused(Publish(tree, cdn.Directory(), {"--patchline", "broken"}),
                  "Missing a name for object member. at byte 17");
}

// Both were read whole: a record or a key of 1 GiB took 1 GiB of memory, and a 32-bit publisher could not hold it.
TEST_F(PublishMistakesTest, ARecordOrAKeyOfAGibibyteIsRefusedWithoutBeingReadWhole) {
    const std::string largeKey = scratch / "large.pem";
    const std::string largeCdn = scratch / "large-cdn";  // which the test doesn't read, as its children would share it
    const std::string largeRecord = largeCdn + "/live.json";
    for (const std::string& path : {largeKey, largeRecord}) {
        WriteTestFile(path, "{}");
        std::filesystem::resize_file(NativePath(path), kGiB);
    }
    const auto publishInProcess = [&](const std::string& key, const std::string& into) {
        return Process(ProgramDirectory() + "/qel-publish", {tree, into, "--key", key, "--url", cdn.Url()}, {}).Wait();
    };
    const Process::Ending clean = publishInProcess(TrustedKeyPath(), cdn.Directory());
    ASSERT_EQ(clean.status, 0);
    published = ReadTree(cdn.Directory());
    const struct {
        std::string key;
        std::string into;
        std::string large;
    } cases[] = {{largeKey, cdn.Directory(), largeKey}, {TrustedKeyPath(), largeCdn, JoinPath(largeCdn, "live.json")}};
    for (const auto& [key, into, large] : cases) {
        SCOPED_TRACE(large);
        EXPECT_TRUE(EndedWith(Publish(tree, into, {"--key", key}), 1,
                              "Error reading " + large + ": File too large at 1073741824 bytes"));
        const Process::Ending refused = publishInProcess(key, into);
        EXPECT_EQ(refused.status, 1);
        EXPECT_LT(refused.peakMemory, clean.peakMemory + 32 * kMiB)
            << refused.peakMemory / kMiB << " MiB against " << clean.peakMemory / kMiB << " MiB";
        EXPECT_TRUE(ReadTree(cdn.Directory()) == published);
        EXPECT_FALSE(std::filesystem::exists(NativePath(largeCdn + "/publish.lock")));
    }
}

void WritePrivateKey(EVP_PKEY* key, const std::string& path) {
    ASSERT_EQ(PEM_write_PrivateKey(OpenFileUtf8(path, "w").get(), key, nullptr, nullptr, 0, nullptr, nullptr), 1);
}

// Each key was taken, and every install then failed at the signature, without a word of which key it wanted.
TEST_F(PublishMistakesTest, AKeyThatThisBuildDoesNotTrustIsRefusedUnlessTheReleaseIsForAnother) {
    const std::string untrusted = ProgramDirectory() + "/../untrusted.pem";
    const std::string small = scratch / "small.pem";
    const std::string elliptic = scratch / "ec.pem";
    ASSERT_OK_AND_ASSIGN(const Publish::SigningKey smallKey, Publish::SigningKey::Generate(1024));
    WritePrivateKey(smallKey.Get(), small);
    const EvpPkeyPtr ecKey(EVP_EC_gen("P-256"));
    WritePrivateKey(ecKey.get(), elliptic);
    WriteTestFile(cdn.Directory() + "/broken.json", R"({"version": 4,)");
    published = ReadTree(cdn.Directory());

    const auto untrustedKey = [](const std::string& path) { return "The key in " + path + " (SHA256:"; };
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--key", untrusted}, untrustedKey(untrusted)},
        {{"--key", small}, untrustedKey(small)},
        {{"--key", elliptic},
         "No private key in " + elliptic + ": It is an EC key, and manifests are signed with an RSA private key"},
        {{"--patchline", "broken"},
         "Invalid release record " + JoinPath(cdn.Directory(), "broken.json") +
             ": it is no JSON: Missing a name for object member. at byte 14"},
    };
    for (const auto& [arguments, fault] : cases) {
        SCOPED_TRACE(arguments[1]);
        const HostRun refused = Publish(tree, cdn.Directory(), arguments);
        ExpectRefused(refused, fault);
        if (arguments[0] == "--key" && arguments[1] != elliptic) {
            // Both keys by their fingerprints, which differ.
            EXPECT_THAT(refused.errors, testing::ContainsRegex(R"(\(SHA256:\w+\) is not the one that this build's )"
                                                               R"(plug-in trusts \(SHA256:\w+\))"));
            EXPECT_THAT(refused.errors, HasSubstr("--for-another-build"));
        }
    }

    // What the maker says is for another build is announced, and this build's installs refuse it.
    WriteTestFile(tree + "/new.bin", "new");
    ASSERT_TRUE(
        EndedWith(Publish(tree, cdn.Directory(), {"--key", untrusted, "--for-another-build"}), 0, "/releases/"));
    EXPECT_TRUE(EndedWith(Host("update"), 1, "digital signature"));
}

// A public key, an encrypted private key or a certificate got OpenSSL's codes; each is named for what it is, with what
// --key needs. A file that holds a certificate and then the key is taken.
TEST_F(PublishMistakesTest, AKeyFileThatHoldsNoPrivateKeySaysWhatItHolds) {
    const std::string trusted = ReadTestFile(TrustedKeyPath());
    const Owned<BIO, BIO_free> source(BIO_new_mem_buf(trusted.data(), static_cast<int>(trusted.size())));
    const EvpPkeyPtr key(PEM_read_bio_PrivateKey(source.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(key);
    const auto write = [&](const std::string& name, const auto& writer) {
        const std::string path = scratch / name;
        ASSERT_EQ(writer(OpenFileUtf8(path, "w").get()), 1);
    };
    write("public.pem", [&](FILE* file) { return PEM_write_PUBKEY(file, key.get()); });
    write("encrypted.pem", [&](FILE* file) {
        char passphrase[] = "secret";
        return PEM_write_PKCS8PrivateKey(file, key.get(), EVP_aes_256_cbc(), passphrase, 6, nullptr, nullptr);
    });
    const Owned<X509, X509_free> certificate(X509_new());
    ASSERT_EQ(X509_set_pubkey(certificate.get(), key.get()), 1);
    ASSERT_GT(X509_sign(certificate.get(), key.get(), EVP_sha256()), 0);
    write("certificate.pem", [&](FILE* file) { return PEM_write_X509(file, certificate.get()); });
    write("both.pem", [&](FILE* file) {
        return PEM_write_X509(file, certificate.get()) == 1 && std::fputs(trusted.c_str(), file) >= 0 ? 1 : 0;
    });

    const std::string needed = ", and --key needs an RSA private key in PEM, without a passphrase";
    const std::pair<std::string, std::string> cases[] = {
        {"public.pem", "It is a public key"},
        {"encrypted.pem", "It is a private key encrypted with a passphrase"},
        {"certificate.pem", "It is a certificate"},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        const std::string path = scratch / name;
        ExpectRefused(Publish(tree, cdn.Directory(), {"--key", path}),
                      "No private key in " + path + ": " + kind + needed);
    }
    EXPECT_TRUE(EndedWith(Publish(tree, cdn.Directory(), {"--key", scratch / "both.pem"}), 0, "/releases/"));
}

// Each publish raised the version that it had read, so one of two at once was lost, and two that wrote the same bundle
// took its temporary file from each other.
TEST_F(PublishMistakesTest, PublishesIntoOneCdnFolderAtOnceAllSucceedEachRaisingItsRecordByOne) {
    const auto versionOf = [&](const std::string& patchline) {
        const std::string record = ReadTestFile(cdn.Directory() + "/" + patchline + ".json");
        const size_t at = record.find(R"("version": )");
        return at == std::string::npos ? -1 : std::stoi(record.substr(at + 11));
    };
    const int liveVersion = versionOf("live");
    FileTree files = game;
    for (int round = 1; round <= PairsOfRunsAtOnce(); ++round) {
        SCOPED_TRACE(round);
        files["game.bin"] = RandomBytes(200'000, round + 10);  // new bundles for each round, which all three write
        WriteTree(tree, files);
        const std::vector<std::string> publishes[] = {
            {"--patchline", "live"}, {"--patchline", "pbe"}, {"--component", "client"}};
        std::vector<std::future<HostRun>> runs;
        for (size_t at = 0; at < std::size(publishes); ++at) {
            runs.push_back(std::async(std::launch::async, [&, at] {
                return Publish(tree, cdn.Directory(), publishes[at], "publish" + std::to_string(at));
            }));
        }
        std::vector<std::string> urls;
        for (std::future<HostRun>& run : runs) {
            const HostRun ended = run.get();
            ASSERT_TRUE(EndedWith(ended, 0, "/releases/"));
            urls.emplace_back(TrimChars(ended.out));
        }
        EXPECT_EQ(versionOf("live"), liveVersion + 2 * round);
        EXPECT_EQ(versionOf("pbe"), round);
        const std::string live = ReadTestFile(cdn.Directory() + "/live.json");
        EXPECT_THAT(live, HasSubstr(R"("game_patch_url": ")" + urls[0] + '"'));
        EXPECT_THAT(live, HasSubstr(R"("client_patch_url": ")" + urls[2] + '"'));
        EXPECT_THAT(ReadTestFile(cdn.Directory() + "/pbe.json"), HasSubstr(R"("game_patch_url": ")" + urls[1] + '"'));
        for (const char* patchline : {"live", "pbe"}) {
            ASSERT_TRUE(EndedWith(Host("update", patchline), 0, "Up to date")) << patchline;
            EXPECT_TRUE(ReadTree(scratch / ("install-" + std::string(patchline)) + "/Game") == files) << patchline;
        }
    }
}

// A publish killed at any moment leaves the release before or the new one, each whole, and the next publish goes on.
TEST_F(PublishMistakesTest, APublishKilledAtAnyMomentLeavesAWholeReleaseAndHoldsUpNoOther) {
    FileTree files = game;
    files["game.bin"] = RandomBytes(4 * kMiB, 3);
    WriteTree(tree, files);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(EndedWith(Publish(tree, cdn.Directory()), 0, "/releases/"));
    const auto lasts = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(EndedWith(Host("update"), 0, "Up to date"));

    constexpr int kKills = 12;
    FileTree served = files;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        files["game.bin"] = RandomBytes(4 * kMiB, kill + 20);
        WriteTree(tree, files);
        {
            Process publish(ProgramDirectory() + "/qel-publish",
                            {tree, cdn.Directory(), "--key", TrustedKeyPath(), "--url", cdn.Url()}, {});
            std::this_thread::sleep_for(lasts * kill / kKills);
            publish.Kill();
        }
        const HostRun updated = Host("update");
        ASSERT_TRUE(EndedWith(updated, 0, "Up to date"));
        const FileTree installed = ReadTree(scratch / "install-live/Game");
        EXPECT_TRUE(installed == served || installed == files);
        served = installed;
    }
    ASSERT_TRUE(EndedWith(Publish(tree, cdn.Directory()), 0, "/releases/"));
    ASSERT_TRUE(EndedWith(Host("update"), 0, "Up to date"));
    EXPECT_TRUE(ReadTree(scratch / "install-live/Game") == files);
}

}  // namespace
}  // namespace Tarn::Testing
