// qel-publish and qel-host, as a user runs them.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "core/Bytes.h"
#include "core/Files.h"
#include "core/NativePath.h"
#include "core/Ownership.h"
#include "data/InstallLock.h"
#include "data/PatchDiskFileSystem.h"
#include "data/Path.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::string errors;
};

class CommandsTest : public testing::Test {
protected:
    // Runs that go on at once need outputs of their own names.
    Outcome Run(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& outputs = "") const {
        const auto quote = [](const std::string& text) { return '"' + text + '"'; };
        std::string line = launcher + quote(ProgramDirectory() + "/" + program);
        for (const std::string& argument : arguments) line += " " + quote(argument);
        const std::string out = scratch / ("out" + outputs);
        const std::string errors = scratch / ("errors" + outputs);
        const int status = RunInShell(line + " >" + quote(out) + " 2>" + quote(errors));
        return {status, ReadTestFile(out), ReadTestFile(errors)};
    }

    Outcome Host(const std::string& channel, std::vector<std::string> arguments,
                 const std::string& outputs = "") const {
        return HostOn(install, channel, std::move(arguments), outputs);
    }

    Outcome HostOn(const std::string& root, const std::string& channel, std::vector<std::string> arguments,
                   const std::string& outputs = "") const {
        arguments.insert(arguments.begin(), {"--install", root, "--channel", channel});
        return Run("qel-host", arguments, outputs);
    }

    // Two updates of one install started at once; a run that succeeds comes first.
    std::array<Outcome, 2> UpdateTwiceAtOnce(const std::string& root, const std::string& channel) const {
        auto first = std::async(std::launch::async, [&] { return HostOn(root, channel, {"update"}, "1"); });
        auto second = std::async(std::launch::async, [&] { return HostOn(root, channel, {"update"}, "2"); });
        std::array<Outcome, 2> outcomes = {first.get(), second.get()};
        if (outcomes[0].status != 0) std::swap(outcomes[0], outcomes[1]);
        return outcomes;
    }

    // Whether this system has FIFOs, users and hard links as POSIX gives them, for the tests that make them by shell.
    bool IsPosix() const { return install.starts_with('/'); }

    const TempDirectory scratch;
    const std::string install = scratch / "my games/Ω";
    // Goes before each program that Run starts, as a command that starts it.
    std::string launcher;
};

testing::AssertionResult Ended(const Outcome& outcome, int status, std::string_view text) {
    const std::string& output = status == 1 ? outcome.errors : outcome.out;
    if (outcome.status == status && output.find(text) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << outcome.status << "\n" << outcome.out << outcome.errors;
}

// Names each file that is missing, extra or different, with its size and the first byte that differs.
testing::AssertionResult SameTree(const FileTree& actual, const FileTree& expected) {
    testing::AssertionResult result = testing::AssertionSuccess();
    const auto differs = [&]() -> testing::AssertionResult& {
        if (result) result = testing::AssertionFailure();
        return result;
    };
    for (const auto& [path, bytes] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            differs() << "\nmissing " << path;
        } else if (found->second != bytes) {
            const auto [at, unused] = std::ranges::mismatch(found->second, bytes);
            differs() << "\n"
                      << path << ": " << found->second.size() << " bytes for " << bytes.size()
                      << ", first difference at " << (at - found->second.begin());
        }
    }
    for (const auto& [path, bytes] : actual) {
        if (!expected.contains(path)) differs() << "\nextra " << path << " of " << bytes.size() << " bytes";
    }
    return result;
}

TEST_F(CommandsTest, PublishCheckUpdateAndRepairFromAFolder) {
    FileTree game = {{"game.bin", RandomBytes(100'000, 1)}, {"voice/de.bin", "Hallo"}, {"voice/en.bin", "Hello"}};
    WriteTree(scratch / "tree", game);
    const std::string cdn = scratch / "cdn";
    ASSERT_TRUE(Ended(Run("qel-publish", {scratch / "tree", cdn, "--key", TrustedKeyPath(), "--url", cdn, "--tag",
                                          "de_DE=voice/de.bin", "--tag", "en_US=voice/en.bin"}),
                      0, cdn + "/releases/"));
    game.erase("voice/en.bin");

    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "check"}), 2, "An update is needed"));
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "update"}), 0, "Up to date: fetched 9"));
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "check"}), 0, "Up to date"));

    WriteTestFile(install + "/SOFT_REPAIR", "{}");
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "check"}), 2, "A repair is needed"));
    EXPECT_TRUE(Ended(Host(cdn, {"--locale", "de_DE", "repair"}), 0, "Verifying game"));
}

TEST_F(CommandsTest, FailuresGiveTheirReason) {
    const ServedCdn cdn;
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 1, "404"));
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update", "--", "--disable-patching"}), 1, "Chunking patcher is not enabled"));
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update", "--plugin", scratch / "none"}), 1, "Couldn't load"));
    EXPECT_TRUE(
        Ended(Run("qel-publish", {scratch / "none", cdn.Directory(), "--key", scratch / "out", "--url", cdn.Url()}), 1,
              "No private key"));
}

// A CDN's text reaches the terminal with its control characters escaped, so that it cannot drive the terminal.
TEST_F(CommandsTest, AReasonIsPrintedWithoutControlCharacters) {
    const ServedCdn cdn;
    std::string garbage = RandomBytes(200, 1);
    garbage[10] = '\x1B';
    WriteTestFile(cdn.Directory() + "/live.json", garbage);
    const Outcome outcome = Host(cdn.Url(), {"check"});
    ASSERT_EQ(outcome.status, 1) << outcome.errors;
    std::string_view line = outcome.errors;
    ASSERT_TRUE(line.ends_with('\n'));
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);  // Windows ends lines in "\r\n"
    EXPECT_TRUE(std::ranges::none_of(line, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) << line;
    EXPECT_NE(line.find("\\x1B"), std::string::npos) << line;
}

// Each would have been found by Windows only halfway through the install, or not at all: two names of one file.
TEST_F(CommandsTest, AReleaseThatWindowsCannotHoldIsRefusedBeforeAnythingIsWritten) {
    ServedCdn cdn;
    const std::string game = RandomBytes(50'000, 1);
    const std::vector<FileTree> releases = {{{"game.bin", game}, {"CON", "x"}},
                                            {{"game.bin", game}, {"data/COM1.dat", "x"}},
                                            {{"game.bin", game}, {"a*b", "x"}},
                                            {{"game.bin", game}, {"tab\there", "x"}},
                                            {{"game.bin", game}, {std::string(256, 'n'), "x"}},
                                            {{"game.bin", game}, {"\u00C4.bin", "x"}, {"\u00E4.bin", "y"}},
                                            {{"game.bin", game}, {"caf\xE9.txt", "x"}},
                                            {{"game.bin", game}, {"a\xFF", "x"}}};
    for (const FileTree& files : releases) {
        SCOPED_TRACE(std::prev(files.end())->first);
        cdn.PublishUnchecked(files);
        const Outcome outcome = Host(cdn.Url(), {"update"});
        EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.errors;
        EXPECT_TRUE(outcome.errors.find("Invalid name for file") != std::string::npos ||
                    outcome.errors.find("differ only in case") != std::string::npos)
            << outcome.errors;
        EXPECT_THAT(ReadTree(install + "/Game"), testing::IsEmpty());
        EXPECT_EQ(cdn.TakeBundleBytes(), 0u);
        if (files.contains("a\xFF")) {
            EXPECT_THAT(outcome.errors, testing::HasSubstr(R"(Invalid name for file "a\xFF": it is not UTF-8)"));
        }
    }
}

// 104 CJK characters are 104 UTF-16 units, which Windows holds, and 312 bytes, which Linux doesn't: the update failed
// halfway there with "File name too long".
TEST_F(CommandsTest, ANameThatThisSystemCannotHoldIsRefusedAtLoadBeforeAnythingIsWritten) {
    ServedCdn cdn;
    std::string longName;
    for (int character = 0; character < 104; ++character) longName += "\u65E5";
    const FileTree game = {{"game.bin", RandomBytes(50'000, 1)}, {"data/" + longName, "x"}};
    cdn.PublishUnchecked(game);
    const Outcome outcome = Host(cdn.Url(), {"update"});
    if (!IsPosix()) {
        // Windows takes the release. Under Wine the disk below is Linux's, on which the name lands shortened, so
        // only the run's outcome tells.
        EXPECT_TRUE(Ended(outcome, 0, "Up to date"));
        return;
    }
    EXPECT_TRUE(Ended(outcome, 1,
                      "Invalid name for file \"data/" + longName +
                          "\": it is 312 bytes long, more than the 255 of a name on this system"));
    EXPECT_THAT(ReadTree(install + "/Game"), testing::IsEmpty());
    EXPECT_EQ(cdn.TakeBundleBytes(), 0u);
}

TEST_F(CommandsTest, BadOptionsAreRefusedBeforeAnythingIsTouched) {
    EXPECT_TRUE(Ended(Host("cdn", {"--locael", "de_DE", "check"}), 1, "Unknown argument --locael"));
    EXPECT_TRUE(Ended(Host("cdn", {"upgrade"}), 1, "upgrade"));
    EXPECT_TRUE(Ended(Host("cdn", {"--timeout", "-5", "check"}), 1, "--timeout"));
    EXPECT_TRUE(Ended(Host("", {"check"}), 1, "--channel: must not be empty"));
    EXPECT_TRUE(Ended(HostOn("", "cdn", {"check"}), 1, "--install: must not be empty"));
    EXPECT_TRUE(Ended(Host("cdn", {"--help"}), 0, "Exit status"));
    EXPECT_TRUE(Ended(Run("qel-publish", {"tree", "cdn", "--url", "x"}), 1, "--key is required"));
    EXPECT_THAT(ReadTree(install), testing::IsEmpty());
}

TEST_F(CommandsTest, FilesThatTheHostAndThePlugInWriteReplaceALinkAtTheirName) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(10'000, 1)}};
    cdn.Publish(game);
    const std::string outside = scratch / "outside";
    for (const char* name : {"Logs/qel-host.log", "Config/install-settings.json.new", "Config/install-settings.json",
                             "patchline.json", "Game.db-chunks", "lockfile", "Game.db-lock"}) {
        WriteTestFile(outside, "");
        const std::filesystem::path link = NativePath(install + "/" + name);
        std::filesystem::create_directories(link.parent_path());
        std::error_code error;
        std::filesystem::create_symlink(NativePath(outside), link, error);
        if (error || !std::filesystem::is_symlink(link)) GTEST_SKIP() << "No symbolic links here";
    }

    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
    EXPECT_EQ(ReadTestFile(outside), "");
    EXPECT_THAT(ReadTestFile(install + "/Logs/qel-host.log"), testing::HasSubstr("patchline"));
}

// Windows drops a trailing "." or " " from each name of a path and reads a device in some names, and its plain-path
// calls take a path so. The install is the folder that the system reads in the path typed, and a run makes nothing
// anywhere else: not a folder of the name as typed, nor anything beside the programs.
TEST_F(CommandsTest, AnInstallIsTheFolderThatTheSystemReadsInThePathTyped) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(5'000, 1)}};
    cdn.Publish(game);
    PatchDiskFileSystem fs;
    const auto names = [&](const std::string& directory) {  // as they are on disk
        std::vector<std::string> found = fs.ListDirectoryPaths(directory, true, false, nullptr).ValueOr();
        std::ranges::sort(found);
        return found;
    };
    const auto read = SystemReadingOf;
    const std::vector<std::string> programs = names(ProgramDirectory());
    // Names that Windows reads otherwise are deleted in the form that it takes as it stands, before the temporary
    // folder is removed by plain paths, which would find them again and again.
    const ScopeExit removeNames([&] {
        std::vector<std::string> paths = fs.ListDirectoryPaths(scratch.Path(), true, true, nullptr).ValueOr();
        std::ranges::sort(paths, std::greater());  // what lies inside a folder comes before it
        for (const std::string& path : paths) std::ignore = fs.DeletePath(scratch / path);
    });

    const struct {
        std::string typed;
        bool folderThere;
    } cases[] = {{"inst.", true},  {"inst ", true}, {"inst. ", true},   {"inst .", true},
                 {"inst.", false}, {"nul", false},  {"aux.txt", false}, {"com1.dat", false}};
    std::string firstTyped;
    std::string firstRead;
    for (int number = 0; const auto& [typed, folderThere] : cases) {
        SCOPED_TRACE("\"" + typed + "\"");
        const std::string parent = scratch / ("case " + std::to_string(number++));
        std::filesystem::create_directories(NativePath(folderThere ? parent + "/inst" : parent));
        const std::string path = parent + "/" + typed;
        const std::string install = read(path);
        const Outcome outcome = HostOn(path, cdn.Url(), {"update"});
        std::vector<std::string> expected;
        if (folderThere) expected.push_back("inst");
        if (install.starts_with("//./")) {
            EXPECT_TRUE(Ended(outcome, 1, "as the device")) << install;
        } else {
            EXPECT_TRUE(Ended(outcome, 0, "Up to date")) << install;
            EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game)) << install;
            if (!folderThere || GetFileName(install) != "inst") expected.push_back(GetFileName(install));
        }
        std::ranges::sort(expected);
        EXPECT_EQ(names(parent), expected);
        EXPECT_EQ(names(ProgramDirectory()), programs);
        if (firstTyped.empty()) firstTyped = path, firstRead = install;
    }

    // Held by the folder that it reads, the install is refused to a run that types it otherwise.
    {
        const Maybe<InstallLock> other = InstallLock::Take(firstRead + "/lockfile");
        ASSERT_TRUE(other);
        EXPECT_TRUE(Ended(HostOn(firstTyped, cdn.Url(), {"update"}), 1, "Another run holds the install"));
    }

    for (int number = 0; const std::string typed : {"Qel ", "Qel."}) {
        SCOPED_TRACE("\"" + typed + "\"");
        const std::string parent = scratch / ("deploy " + std::to_string(number++));
        const std::string path = parent + "/" + typed;
        EXPECT_TRUE(Ended(HostOn(parent + "/install", cdn.Url(), {"update", "--", "--game-deploy-path=" + path}), 0,
                          "Up to date"));
        EXPECT_TRUE(SameTree(ReadTree(read(path)), game));
        std::vector<std::string> expected = {"install", GetFileName(read(path))};
        std::ranges::sort(expected);
        EXPECT_EQ(names(parent), expected);
    }
    EXPECT_EQ(names(ProgramDirectory()), programs);
}

// Windows finds most files by a short 8.3 name too, and a release may add a file of just that name. Either both files
// are there, or the update fails and keeps the one it has.
TEST_F(CommandsTest, ANewNameThatIsAnotherFilesShortNameNeverTakesThatFile) {
    ServedCdn cdn;
    FileTree game = {{"LongFileName.txt", RandomBytes(5'000, 1)}};
    cdn.Publish(game);
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    const std::string shortName = ShortNameOf(install + "/Game/LongFileName.txt");
    if (shortName.empty()) GTEST_SKIP() << "No short names here";
    const FileTree first = game;
    game[shortName] = RandomBytes(3'000, 2);
    cdn.Publish(game);

    const Outcome outcome = Host(cdn.Url(), {"update"});
    if (outcome.status == 0) {
        EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
        EXPECT_TRUE(Ended(Host(cdn.Url(), {"check"}), 0, "Up to date"));
    } else {
        EXPECT_TRUE(Ended(outcome, 1, "is the short name of another file"));
        EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), first));
    }
}

// Windows finds a folder by its short name too, and a release may name a folder just so, one level down or deeper, for
// a file of the folder's own name or a new one; or hold both a folder and its short name at once. Either every file is
// as published, or the run fails and each file that it has is its own, unchanged.
TEST_F(CommandsTest, AFolderNamedAsAnotherFoldersShortNameNeverTakesThatFolder) {
    const std::string probe = scratch / "probe/LONGDIR_name_first";
    std::filesystem::create_directories(NativePath(probe));
    const std::string probeShortName = ShortNameOf(probe);
    if (probeShortName.empty()) GTEST_SKIP() << "No short names here";
    ServedCdn cdn;
    const auto holdsOnlyItsOwn = [](const FileTree& actual, const FileTree& published) {
        for (const auto& [path, bytes] : actual) {
            if (!published.contains(path) || published.at(path) != bytes) return false;
        }
        return true;
    };
    const auto expectExactOrRefused = [&](const Outcome& outcome, const std::string& root, const FileTree& published,
                                          const FileTree& before) {
        const FileTree after = ReadTree(root + "/Game");
        if (outcome.status == 0) {
            EXPECT_TRUE(SameTree(after, published));
            EXPECT_TRUE(Ended(HostOn(root, cdn.Url(), {"check"}), 0, "Up to date"));
        } else {
            EXPECT_TRUE(Ended(outcome, 1, "is the short name of another file"));
            EXPECT_TRUE(holdsOnlyItsOwn(after, published));
            for (const auto& [path, bytes] : before) EXPECT_TRUE(after.contains(path) && after.at(path) == bytes);
        }
    };

    struct Case {
        std::string folder;  // whose short name the next release uses
        std::string file;    // in the folder of that name
    };
    const std::vector<Case> cases = {
        {"LongDirectoryName", "a.bin"}, {"LongDirectoryName", "new.bin"}, {"data/LongDirectoryName", "a.bin"}};
    for (int number = 0; const Case& each : cases) {
        SCOPED_TRACE(each.folder + ", " + each.file);
        const std::string root = scratch / ("install " + std::to_string(number++));
        const FileTree first = {{each.folder + "/a.bin", RandomBytes(5'000, 1)}};
        cdn.Publish(first);
        ASSERT_TRUE(Ended(HostOn(root, cdn.Url(), {"update"}), 0, "Up to date"));
        const std::string shortName = ShortNameOf(root + "/Game/" + each.folder);
        ASSERT_FALSE(shortName.empty());
        FileTree next = first;
        next[JoinPath(GetParentPath(each.folder), shortName) + "/" + each.file] = RandomBytes(3'000, 2);
        cdn.Publish(next);
        expectExactOrRefused(HostOn(root, cdn.Url(), {"update"}), root, next, first);
        expectExactOrRefused(HostOn(root, cdn.Url(), {"repair"}), root, next, first);
    }

    const FileTree both = {{"LONGDIR_name_first/x.bin", RandomBytes(4'000, 3)},
                           {probeShortName + "/x.bin", RandomBytes(4'000, 4)}};
    cdn.Publish(both);
    const std::string fresh = scratch / "fresh";
    expectExactOrRefused(HostOn(fresh, cdn.Url(), {"update"}), fresh, both, {});
    expectExactOrRefused(HostOn(fresh, cdn.Url(), {"repair"}), fresh, both, {});
}

// The install's Game folder may be a link to another disk, made before the first install or after it, or relative. The
// game is where the link leads, and every command works on it there.
TEST_F(CommandsTest, AGameFolderThatIsALinkIsFollowed) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(20'000, 1)}, {"data/a.bin", "a"}};
    cdn.Publish(game);
    std::vector<std::string> links;
    // The temporary folder's removal would go through a link, and under Wine could not delete it.
    const ScopeExit removeLinks([&] {
        for (const std::string& made : links) RemoveDirectoryLink(made);
    });
    const auto link = [&](const std::string& root, const std::string& target) {
        std::filesystem::create_directories(NativePath(root));
        std::filesystem::create_directories(NativePath(scratch / "other disk"));
        MakeDirectoryLink(target, root + "/Game");
        links.push_back(root + "/Game");
    };
    const auto workThrough = [&](const std::string& root, const std::string& where) {
        EXPECT_TRUE(Ended(HostOn(root, cdn.Url(), {"check"}), 0, "Up to date"));
        WriteTestFile(where + "/game.bin", "damaged");
        EXPECT_TRUE(Ended(HostOn(root, cdn.Url(), {"check"}), 2, "An update is needed"));
        EXPECT_TRUE(Ended(HostOn(root, cdn.Url(), {"repair"}), 0, "Up to date"));
        EXPECT_TRUE(SameTree(ReadTree(where), game));
    };

    const std::string before = scratch / "other disk/before";
    std::filesystem::create_directories(NativePath(before));
    link(scratch / "linked first", before);
    EXPECT_TRUE(Ended(HostOn(scratch / "linked first", cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_TRUE(SameTree(ReadTree(before), game));
    workThrough(scratch / "linked first", before);

    const std::string after = scratch / "other disk/after";
    ASSERT_TRUE(Ended(HostOn(scratch / "linked after", cdn.Url(), {"update"}), 0, "Up to date"));
    std::filesystem::rename(NativePath(scratch / "linked after/Game"), NativePath(after));
    link(scratch / "linked after", after);
    workThrough(scratch / "linked after", after);

    const std::string relative = scratch / "other disk/relative";
    std::filesystem::create_directories(NativePath(relative));
    link(scratch / "linked relative", "../other disk/relative");
    EXPECT_TRUE(Ended(HostOn(scratch / "linked relative", cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_TRUE(SameTree(ReadTree(relative), game));
    workThrough(scratch / "linked relative", relative);
}

// A failed run's log outlives the runs after it, a few of them. Links at the old logs' names move along and are
// replaced in the end, and what they lead to stays as it was.
TEST_F(CommandsTest, ARunKeepsTheLogsOfThoseBefore) {
    ServedCdn cdn;
    const std::string log = install + "/Logs/qel-host.log";
    const auto kept = [&](int run) { return log + "." + std::to_string(run); };
    const std::string why = "HTTP status 404";
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 1, why));
    const std::string failed = ReadTestFile(log);
    ASSERT_THAT(failed, testing::HasSubstr(why));

    const std::string outside = scratch / "outside";
    WriteTestFile(outside, "not a log");
    std::error_code unlinked;  // where the system allows no links, the logs alone move
    std::filesystem::create_symlink(NativePath(outside), NativePath(kept(1)), unlinked);
    std::filesystem::create_hard_link(NativePath(outside), NativePath(kept(2)), unlinked);

    cdn.Publish({{"game.bin", RandomBytes(10'000, 1)}});
    for (int run = 1; run <= 4; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(Ended(Host(cdn.Url(), {"check"}), 2, "An update is needed"));
        EXPECT_THAT(ReadTestFile(log), testing::Not(testing::HasSubstr(why)));
        if (run <= 3) {
            EXPECT_EQ(ReadTestFile(kept(run)), failed);
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(NativePath(kept(4)))));
        EXPECT_EQ(ReadTestFile(outside), "not a log");
    }
    for (int run = 1; run <= 3; ++run)
        EXPECT_THAT(ReadTestFile(kept(run)), testing::HasSubstr("Found latest published"));
}

// A hard link is the file itself under a second name, so a file of the install's own that has one is replaced as a
// link is: what the run writes never reaches the file elsewhere. The database and the cache outside are real ones,
// which the run would otherwise take up as its own.
TEST_F(CommandsTest, FilesThatTheHostAndThePlugInWriteReplaceAHardLinkAtTheirName) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    ServedCdn cdn;
    cdn.Publish({{"game.bin", RandomBytes(300'000, 1)}});
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));

    std::map<std::string, std::string> outside;
    for (const char* name :
         {"Logs/qel-host.log", "Config/install-settings.json.new", "Config/install-settings.json", "patchline.json",
          "Game.manifest", "Game.db-chunks", "Game.db", "lockfile", "Game.db-lock"}) {
        const std::string path = install + "/" + name, copy = scratch / ("outside " + std::to_string(outside.size()));
        // The settings must stay readable. A copy of the database, and an empty cache, the run would take up as its
        // own.
        if (name == std::string_view("Game.db-chunks")) WriteTestFile(copy, "");
        if (IsFile(path) && (std::string_view(name).starts_with("Config/") || name == std::string_view("Game.db"))) {
            std::filesystem::copy_file(NativePath(path), NativePath(copy));
        }
        if (!IsFile(copy)) WriteTestFile(copy, "theirs");
        std::filesystem::remove(NativePath(path));
        std::filesystem::create_hard_link(NativePath(copy), NativePath(path));
        outside[copy] = ReadTestFile(copy);
    }

    // The first run caches chunks and stops; the next finishes.
    const FileTree game = {{"game.bin", RandomBytes(300'000, 2)}};
    const TestRelease next = cdn.Publish(game);
    cdn.HoldBackLastBundle(next);
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"--timeout", "1", "update"}), 1, "Timed out"));
    cdn.HoldBackLastBundle(next, false);
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
    // The log that stood at the hard link is kept as the log of the run before the two, moved by its name alone.
    const std::string formerLog = scratch / "outside 0";
    EXPECT_TRUE(std::filesystem::equivalent(NativePath(formerLog), NativePath(install + "/Logs/qel-host.log.2")));
    for (const auto& [copy, bytes] : outside) {
        EXPECT_EQ(std::filesystem::hard_link_count(NativePath(copy)), copy == formerLog ? 2u : 1u) << copy;
        EXPECT_TRUE(ReadTestFile(copy) == bytes) << copy;
    }
    EXPECT_THAT(ReadTestFile(install + "/Logs/qel-host.log"), testing::HasSubstr("patchline"));
}

// The read-only mark of a file belongs to all its names, and Windows deletes none of them while it is set. A database
// that is a read-only hard link is replaced all the same, and the file at its other name stays as it was.
TEST_F(CommandsTest, AReadOnlyHardLinkAtTheDatabasesNameIsReplaced) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(20'000, 1)}};
    cdn.Publish(game);
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    const std::filesystem::path database = NativePath(install + "/Game.db"), outside = NativePath(scratch / "outside");
    std::filesystem::copy_file(database, outside);
    const std::string bytes = ReadTestFile(scratch / "outside");
    std::filesystem::permissions(outside, std::filesystem::perms::owner_read);
    const ScopeExit writable([&] { std::filesystem::permissions(outside, std::filesystem::perms::owner_all); });
    std::filesystem::remove(database);
    std::error_code error;
    std::filesystem::create_hard_link(outside, database, error);
    if (error) GTEST_SKIP() << "No hard links here";

    WriteTestFile(install + "/Game/game.bin", "damaged");
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"repair"}), 0, "Up to date"));
    EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
    EXPECT_TRUE(ReadTestFile(scratch / "outside") == bytes);
    EXPECT_EQ(std::filesystem::status(outside).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"check"}), 0, "Up to date"));
}

// The same at each other name where the program replaces a hard link. On Windows the mark was cleared by name and never
// put back, which left the file at the other name writable; SQLite wrote through an empty file at the journal's name,
// which on Linux also lost its mode. Each name is replaced, and the file at its other name stays as it was.
TEST_F(CommandsTest, AReadOnlyHardLinkAtANameOfTheProgramsOwnIsReplacedAndTheFileStaysAsItWas) {
    ServedCdn cdn;
    FileTree game = {{"game.bin", RandomBytes(20'000, 1)}};
    cdn.Publish(game);
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    struct Case {
        std::string name;
        std::string command;
        bool newRelease = false;  // for a name that only an update to another release writes
    };
    const Case cases[] = {
        {"Game.db-journal", "update"},
        {"Game.db-journal", "repair"},
        {"Game.db-wal", "update"},
        {"Game.db-shm", "update"},
        {"Game.manifest", "update", true},
        {"patchline.json", "update", true},
        {"Config/install-settings.json.new", "update"},
    };
    for (int number = 0; const Case& each : cases) {
        SCOPED_TRACE(each.name + ", " + each.command);
        const std::string path = install + "/" + each.name;
        const std::filesystem::path outside = NativePath(scratch / ("outside " + std::to_string(number++)));
        // The program's own file where it has one, else an empty one, as SQLite finds a journal that it writes.
        const std::string bytes = IsFile(path) ? ReadTestFile(path) : "";
        std::ofstream(outside, std::ios::binary) << bytes;
        std::filesystem::permissions(outside, std::filesystem::perms::owner_read);
        const ScopeExit writable([&] { std::filesystem::permissions(outside, std::filesystem::perms::owner_all); });
        std::filesystem::remove(NativePath(path));
        std::error_code error;
        std::filesystem::create_hard_link(outside, NativePath(path), error);
        if (error) GTEST_SKIP() << "No hard links here";
        if (each.newRelease) {
            game["game.bin"] = RandomBytes(20'000, number);
            cdn.Publish(game);
        }

        EXPECT_TRUE(Ended(Host(cdn.Url(), {each.command}), 0, "Up to date"));
        EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
        EXPECT_EQ(ReadTestFile(PathText(outside)), bytes);
        EXPECT_EQ(std::filesystem::status(outside).permissions() & std::filesystem::perms::owner_write,
                  std::filesystem::perms::none);
        EXPECT_EQ(std::filesystem::hard_link_count(outside), 1u);
    }
}

// A game file that the release drops goes by its name alone. On Windows the read-only mark of one that is a hard link
// was cleared by name and never put back, which left the file at its other name writable.
TEST_F(CommandsTest, ADroppedReadOnlyGameFileThatIsAHardLinkLeavesItsOtherNameReadOnly) {
    ServedCdn cdn;
    const std::string kept = RandomBytes(1000, 1);
    cdn.Publish({{"kept.bin", kept}, {"dropped.bin", RandomBytes(1000, 2)}});
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    const std::filesystem::path dropped = NativePath(install + "/Game/dropped.bin"),
                                outside = NativePath(scratch / "outside");
    std::filesystem::permissions(dropped, std::filesystem::perms::owner_read);
    std::error_code error;
    std::filesystem::create_hard_link(dropped, outside, error);
    if (error) GTEST_SKIP() << "No hard links here";
    const ScopeExit writable([&] { std::filesystem::permissions(outside, std::filesystem::perms::owner_all); });

    cdn.Publish({{"kept.bin", kept}});
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_FALSE(std::filesystem::exists(dropped));
    EXPECT_EQ(std::filesystem::status(outside).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(std::filesystem::hard_link_count(outside), 1u);
}

// Windows takes a longer path than its old limit of 260 characters only in its long form, and SQLite takes no database
// path of more than 512 bytes by itself. The test reads and writes the install as the plug-in does, since the standard
// library's own calls stop at the limit.
TEST_F(CommandsTest, AnInstallWhosePathsPassTheOldLimitUpdatesAndRepairs) {
    ServedCdn cdn;
    const std::string folder(100, 'f');
    const std::string path = folder + "/" + folder + "/game.bin";
    const std::string bytes = RandomBytes(10'000, 1);
    cdn.Publish({{path, bytes}});
    const std::string deep = scratch / (folder + "/" + folder + "/" + folder + "/" + folder + "/" + folder);
    ASSERT_GT(deep.size(), 512u);
    const auto host = [&](const std::string& command) {
        return Run("qel-host", {"--install", deep, "--channel", cdn.Url(), command});
    };
    PatchDiskFileSystem fs;

    EXPECT_TRUE(Ended(host("update"), 0, "Up to date"));
    EXPECT_EQ(fs.ReadWholeFile(deep + "/Game/" + path).ValueOr(), bytes);
    EXPECT_OK(fs.WriteWholeFile(deep + "/SOFT_REPAIR", "{}"));
    EXPECT_TRUE(Ended(host("repair"), 0, "Verifying game"));
    EXPECT_EQ(fs.ReadWholeFile(deep + "/Game/" + path).ValueOr(), bytes);
    EXPECT_FALSE(fs.PathExists(deep + "/SOFT_REPAIR").ValueOr(true));
}

// The first release has a folder x, the next a file x. What the game leaves in the folder: folders, at any depth, make
// way for the file; a file that no release has stays, and the update, the repair and the check name it.
TEST_F(CommandsTest, AFolderThatTheReleaseTurnsIntoAFileMakesWayUnlessItHoldsAFileOfThePlayers) {
    ServedCdn cdn;
    const FileTree first = {{"x/y.bin", "y"}, {"x/sub/z.bin", "z"}, {"other.bin", "o"}};
    const FileTree second = {{"x", RandomBytes(5'000, 1)}, {"other.bin", "o"}};
    const auto installFirst = [&] {
        cdn.Publish(first);
        ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    };
    for (const char* left : {"x/e", "x/a/b/c", "x/sub/e"}) {
        SCOPED_TRACE(left);
        installFirst();
        std::filesystem::create_directories(NativePath(install + "/Game/" + left));
        cdn.Publish(second);
        EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
        EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), second));
        EXPECT_FALSE(std::filesystem::is_directory(NativePath(install + "/Game/x")));
    }

    installFirst();
    const std::string save = install + "/Game/x/sub/e/save.dat";
    std::filesystem::create_directories(NativePath(install + "/Game/x/sub/e"));
    WriteTestFile(save, "mine");
    cdn.Publish(second);
    // Each command, in the order given, fails naming the player's file, and keeps it.
    const auto expectNamed = [&](const std::string& file, const std::vector<std::string>& commands) {
        const std::string why = file + ", a file that no release has, stands where the release has the file x";
        for (const std::string& command : commands) {
            const Outcome outcome = Host(cdn.Url(), {command});
            EXPECT_NE(outcome.status, 0) << command;
            EXPECT_THAT(outcome.out + outcome.errors, testing::HasSubstr(why)) << command;
            EXPECT_EQ(ReadTestFile(install + "/Game/" + file), "mine") << command;
        }
    };
    expectNamed("x/sub/e/save.dat", {"update", "repair", "check"});
    std::filesystem::remove(NativePath(save));
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), second));

    // Where the install has the file x already, a folder that the player has put in its place, with a file in it, is
    // what the check names; it gave only the counts of what it found.
    std::filesystem::remove(NativePath(install + "/Game/x"));
    std::filesystem::create_directories(NativePath(install + "/Game/x/e"));
    WriteTestFile(install + "/Game/x/e/save.dat", "mine");
    expectNamed("x/e/save.dat", {"check", "repair", "update"});
}

// The repair marker and the copy of the manifest, 1 GiB each (sparse), ended every update and repair of the 32-bit host
// with std::bad_alloc, and the Linux host read all of each. Past its bound each is damaged: the marker still asks for a
// repair, and the manifest is fetched again. No run reads more of either than its bound.
TEST_F(CommandsTest, AHugeRepairMarkerOrManifestIsDamagedAndIsNotReadWhole) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(10'000, 1)}};
    cdn.Publish(game);
    const auto run = [&](const char* command) {
        return Process(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), command}, {})
            .Wait();
    };
    const Process::Ending clean = run("update");
    ASSERT_EQ(clean.status, 0);
    struct Case {
        std::string name;
        std::string checked;
    };
    for (const Case& each : {Case{"SOFT_REPAIR", "A repair is needed"}, Case{"Game.manifest", "An update is needed"}}) {
        const std::string path = install + "/" + each.name;
        for (const char* command : {"update", "repair"}) {
            SCOPED_TRACE(each.name + ", " + command);
            WriteTestFile(path, "{}");
            std::filesystem::resize_file(NativePath(path), kGiB);
            EXPECT_TRUE(Ended(Host(cdn.Url(), {"check"}), 2, each.checked));
            const Process::Ending ending = run(command);
            EXPECT_EQ(ending.status, 0);
            EXPECT_LT(ending.peakMemory, clean.peakMemory + 32 * kMiB)
                << ending.peakMemory / kMiB << " MiB against " << clean.peakMemory / kMiB << " MiB";
            EXPECT_TRUE(Ended(Host(cdn.Url(), {"check"}), 0, "Up to date"));
            EXPECT_LT(IsFile(path) ? std::filesystem::file_size(NativePath(path)) : 0, kMiB);
        }
    }
    EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
}

TEST_F(CommandsTest, TheTimeOutStopsAnUpdateThatALaterRunFinishes) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(100'000, 1)}};
    const TestRelease release = cdn.Publish(game);
    cdn.HoldBackLastBundle(release);
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"--timeout", "0.5", "update"}), 1, "Timed out after 0.5 s"));

    cdn.HoldBackLastBundle(release, false);
    EXPECT_TRUE(Ended(Host(cdn.Url() + "/", {"update"}), 0, "Up to date"));
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
}

// The first run holds the install to its end; the other is refused before it has fetched or changed anything.
TEST_F(CommandsTest, OfTwoRunsStartedAtOnceOnOneInstallOneFinishesAndTheOtherIsRefused) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(500'000, 1)}, {"data/level.bin", RandomBytes(500'000, 2)}};
    cdn.Publish(game);
    // At 8 Mbit/s the first run holds the install for about a second.
    WriteTestFile(install + "/Config/install-settings.json", R"({"patcher": {"max_download_speed_mbps": 8}})");
    const auto outcomes = UpdateTwiceAtOnce(install, cdn.Url());

    EXPECT_TRUE(Ended(outcomes[0], 0, "Up to date"));
    EXPECT_TRUE(Ended(outcomes[1], 1, "Another run holds the install"));
    EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
    const uint64_t bothRuns = cdn.TakeBundleBytes();

    std::filesystem::remove_all(NativePath(install + "/Game"));
    std::filesystem::remove(NativePath(install + "/Game.db"));
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    EXPECT_EQ(bothRuns, cdn.TakeBundleBytes());
}

// A killed run leaves a database that the next run replaces, and of two runs that find it so only one may replace it:
// two that did would each write the game into the same files. Most pairs start from a journal written in place of the
// kill, which is what a kill leaves as far as the next run can tell.
TEST_F(CommandsTest, AfterAKilledUpdateOfTwoRunsStartedAtOnceOneFinishesAndTheOtherIsRefused) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(150'000, 1)}, {"data/level.bin", RandomBytes(150'000, 2)}};
    cdn.Publish(game);
    // At 8 Mbit/s a run holds the install for a third of a second, far longer than two starts lie apart.
    WriteTestFile(install + "/Config/install-settings.json", R"({"patcher": {"max_download_speed_mbps": 8}})");
    {
        Process killed(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"}, {});
        ASSERT_TRUE(
            Eventually([&] { return IsFile(install + "/Game.db-journal") && IsFile(install + "/Game/game.bin"); }));
        killed.Kill();
    }
    for (int pair = 0; pair < PairsOfRunsAtOnce(); ++pair) {
        if (pair != 0) WriteTestFile(install + "/Game.db-journal", std::string(512, '\0'));
        const auto outcomes = UpdateTwiceAtOnce(install, cdn.Url());
        ASSERT_TRUE(Ended(outcomes[0], 0, "Up to date")) << "pair " << pair;
        ASSERT_TRUE(Ended(outcomes[1], 1, "Another run holds the install")) << "pair " << pair;
        ASSERT_TRUE(SameTree(ReadTree(install + "/Game"), game)) << "pair " << pair;
    }
}

// A run that finds no client beside it takes the program's own folder for the install, so two that start on a fresh
// install must not take its marker from each other.
TEST_F(CommandsTest, OfTwoRunsStartedAtOnceOnAFreshInstallOneFinishesThereAndTheOtherIsRefused) {
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(150'000, 1)}};
    cdn.Publish(game);
    for (int pair = 0; pair < PairsOfRunsAtOnce(); ++pair) {
        const std::string fresh = scratch / ("fresh " + std::to_string(pair));
        WriteTestFile(fresh + "/Config/install-settings.json", R"({"patcher": {"max_download_speed_mbps": 8}})");
        const auto outcomes = UpdateTwiceAtOnce(fresh, cdn.Url());
        ASSERT_TRUE(Ended(outcomes[0], 0, "Up to date")) << "pair " << pair;
        ASSERT_TRUE(Ended(outcomes[1], 1, "Another run holds the install")) << "pair " << pair;
        ASSERT_TRUE(SameTree(ReadTree(fresh + "/Game"), game)) << "pair " << pair;
        // The refused run has not even opened the log, which would have cut the other's short, nor moved it away.
        EXPECT_FALSE(std::filesystem::exists(NativePath(fresh + "/Logs/qel-host.log.1"))) << "pair " << pair;
        const std::string log = ReadTestFile(fresh + "/Logs/qel-host.log");
        const std::string started = "Chunking patcher is disabled for client and enabled for game";
        ASSERT_NE(log.find(started), std::string::npos) << "pair " << pair;
        EXPECT_LT(log.find("Downloads are capped at 8 Mbit/s by patcher/max_download_speed_mbps"), log.find(started));
        ASSERT_EQ(log.find(started), log.rfind(started)) << "pair " << pair;
        ASSERT_EQ(log.find('\0'), std::string::npos) << "pair " << pair;
        ASSERT_EQ(log.find("Another run holds the install"), std::string::npos) << "pair " << pair;
        for (const char* name : {"Game", "Game.db", "patchline.json"}) {
            ASSERT_FALSE(std::filesystem::exists(NativePath(ProgramDirectory() + "/" + name))) << name;
        }
    }
}

// Nothing of the install changes, not even what a run writes before the plug-in starts: its log and its settings.
TEST_F(CommandsTest, ARunOnAnInstallThatAnotherHoldsIsRefusedHavingChangedNothing) {
    ServedCdn cdn;
    cdn.Publish({{"game.bin", RandomBytes(100'000, 1)}});
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    cdn.Publish({{"game.bin", RandomBytes(100'000, 2)}});
    cdn.TakeBundleBytes();
    WriteTestFile(install + "/Game.db-journal", std::string(512, '\0'));
    const FileTree before = ReadTree(install);

    const Maybe<InstallLock> other = InstallLock::Take(install + "/lockfile");
    ASSERT_TRUE(other);
    EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 1, "Another run holds the install"));
    EXPECT_TRUE(SameTree(ReadTree(install), before));
    EXPECT_EQ(cdn.TakeBundleBytes(), 0u);
}

// A lock needs no more than a file that reads. Runs as a user who may write the install but not its lock files, as
// root without the right to write what it may not, and on a lock file that nobody may change.
TEST_F(CommandsTest, LockFilesThatTheRunMayNotWriteStillHoldTheInstall) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(10'000, 1)}};
    cdn.Publish(game);
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    const auto quote = [](const std::string& text) { return '"' + text + '"'; };
    const std::string locks = quote(install + "/lockfile") + " " + quote(install + "/Game.db-lock");
    ASSERT_EQ(RunInShell("chmod 0444 " + locks), 0);

    const bool root = RunInShell("test \"$(id -u)\" = 0") == 0;
    launcher = root ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "";
    if (RunInShell(launcher + "sh -c 'test ! -w " + quote(install + "/lockfile") + "'") != 0) {
        GTEST_SKIP() << "This user may write a read-only file, and setpriv can't take that right away";
    }
    for (const char* command : {"check", "update", "repair"}) {
        EXPECT_TRUE(Ended(Host(cdn.Url(), {command}), 0, "Up to date")) << command;
    }
    EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
    if (root && RunInShell("chown nobody " + locks + " && chmod 0644 " + locks) == 0) {
        EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date")) << "another user's";
    }
    launcher = "";

    const ImmutableMark lockfile(install + "/lockfile");
    const ImmutableMark databaseLock(install + "/Game.db-lock");
    if (!lockfile.IsSet() || !databaseLock.IsSet()) return;  // not on every file system
    launcher = "timeout -s KILL 60 ";
    for (const char* command : {"check", "update"}) {
        EXPECT_TRUE(Ended(Host(cdn.Url(), {command}), 0, "Up to date")) << command << ", immutable";
    }
}

// An immutable file or folder at the log's name left the run without a log, and nobody was told. The console says so,
// with the system's reason, and the run goes on.
TEST_F(CommandsTest, ALogThatCantBeMadeIsNamedOnTheConsoleAndTheRunGoesOn) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    ServedCdn cdn;
    cdn.Publish({{"game.bin", RandomBytes(10'000, 1)}});
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    const std::string log = install + "/Logs/qel-host.log";
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder" : "a file");
        std::filesystem::remove_all(NativePath(log));
        if (folder) {
            std::filesystem::create_directory(NativePath(log));
        } else {
            WriteTestFile(log, "kept");
        }
        const ImmutableMark immutable(log);
        if (!immutable.IsSet()) GTEST_SKIP() << "This file system has no immutable files";
        launcher = "timeout -s KILL 60 ";
        const Outcome outcome = Host(cdn.Url(), {"check"});
        launcher = "";
        EXPECT_TRUE(Ended(outcome, 0, "Up to date"));
        EXPECT_THAT(outcome.errors, testing::HasSubstr("qel-host: Couldn't create the log Logs/qel-host.log: "));
        EXPECT_THAT(outcome.errors, testing::HasSubstr("Operation not permitted; the run goes on without it"));
    }
}

// A FIFO at a name where the install keeps a file of its own would hold its open, and the run with its lock, for good.
// A copy of the manifest that can't be read is fetched again; the others fail, and a check, which said "An update is
// needed" at the database's names, names the problem as the update does. Each run ends at its time-out at the latest,
// and a bound of the test's own kills it long after.
TEST_F(CommandsTest, AFifoAtTheNameOfAFileOfTheInstallHoldsNoRun) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(10'000, 1)}};
    cdn.Publish(game);
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    struct Case {
        std::string name;
        std::string command;
        int status;
        std::string text;
    };
    const std::string unreadableSettings = "Couldn't load the settings in Config/install-settings.json";
    const std::vector<Case> cases = {
        {"Game.manifest", "check", 2, "An update is needed"},
        {"Game.manifest", "update", 0, "Up to date"},
        {"Game.manifest", "repair", 0, "Up to date"},
        {"Config/install-settings.json", "check", 1, unreadableSettings},
        {"Config/install-settings.json", "update", 1, unreadableSettings},
        {"Config/install-settings.json", "repair", 1, unreadableSettings},
        {"Game.db-journal", "update", 1, "Game.db-journal: it is no regular file"},
        {"Game.db-journal", "repair", 1, "Game.db-journal: it is no regular file"},
        {"Game.db-journal", "check", 1, "Game.db-journal: it is no regular file"},
        {"Game.db", "check", 1, "Game.db: it is no regular file"},
        {"Game.db", "update", 1, "Game.db: it is no regular file"},
        {"Game.db-lock", "check", 1, "Game.db-lock: it is no regular file"},
        {"Game.db-lock", "update", 1, "Game.db-lock: it is no regular file"},
    };
    for (const Case& each : cases) {
        const std::string path = install + "/" + each.name;
        const std::string kept = IsFile(path) ? ReadTestFile(path) : "";
        std::filesystem::remove(NativePath(path));
        ASSERT_EQ(RunInShell("mkfifo \"" + path + "\""), 0);
        launcher = "timeout -s KILL 30 ";
        EXPECT_TRUE(Ended(Host(cdn.Url(), {"--timeout", "5", each.command}), each.status, each.text))
            << each.name << ", " << each.command;
        launcher = "";
        std::filesystem::remove(NativePath(path));
        if (!kept.empty()) WriteTestFile(path, kept);
        EXPECT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date")) << each.name;
    }
    EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
}

// A FIFO or a socket where the release has a file is not that file, however empty the file: a check finds it out, and
// an update or a repair puts the file in its place, never writing into the FIFO nor waiting on it.
TEST_F(CommandsTest, AFifoOrASocketWhereTheReleaseHasAFileIsReplacedByTheFile) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    ServedCdn cdn;
    const FileTree game = {{"empty.bin", ""}, {"data/full.bin", RandomBytes(5'000, 1)}};
    cdn.Publish(game);
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    const auto make = [](const std::string& kind, const std::string& path) {
        std::filesystem::remove(NativePath(path));
        if (kind == "socket") return MakeSocketFile(path);
        ASSERT_EQ(RunInShell("mkfifo \"" + path + "\""), 0);
    };
    const auto specialFiles = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(NativePath(install + "/Game"))) {
            if (!entry.is_directory() && !entry.is_regular_file()) found.push_back(entry.path().string());
        }
        return found;
    };

    for (const std::string kind : {"FIFO", "socket"}) {
        for (const std::string name : {"empty.bin", "data/full.bin"}) {
            for (const std::string command : {"update", "repair"}) {
                SCOPED_TRACE(kind + " at " + name + ", " + command);
                make(kind, install + "/Game/" + name);
                launcher = "timeout -s KILL 30 ";
                EXPECT_TRUE(Ended(Host(cdn.Url(), {"--timeout", "5", "check"}), 2, "An update is needed"));
                EXPECT_TRUE(Ended(Host(cdn.Url(), {"--timeout", "5", command}), 0, "Up to date"));
                launcher = "";
                EXPECT_THAT(specialFiles(), testing::IsEmpty());
                EXPECT_TRUE(SameTree(ReadTree(install + "/Game"), game));
                EXPECT_TRUE(Ended(Host(cdn.Url(), {"check"}), 0, "Up to date"));
            }
        }
    }
}

// The run takes the install's lock without waiting, and so is a link or a second name at a lock file's name, which it
// replaces under a lock on the install folder: any process that may read the folder may hold that one for good. A run
// that finds it held is refused as at a held lock, within its time-out, and the next replaces the link.
TEST_F(CommandsTest, ALockOnTheInstallFolderHoldsNoRunThatFindsALinkAtALockFile) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    ServedCdn cdn;
    const FileTree game = {{"game.bin", RandomBytes(10'000, 1)}};
    cdn.Publish(game);
    ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
    const std::string outside = scratch / "outside";
    WriteTestFile(outside, "theirs");

    for (const std::string name : {"lockfile", "Game.db-lock"}) {
        for (const bool hard : {false, true}) {
            SCOPED_TRACE(name + (hard ? ", hard link" : ", link"));
            const std::string path = install + "/" + name;
            std::filesystem::remove(NativePath(path));
            if (hard) {
                std::filesystem::create_hard_link(NativePath(outside), NativePath(path));
            } else {
                std::filesystem::create_symlink(NativePath(outside), NativePath(path));
            }
            {
                // Without a fork, the process that the test kills is the one that holds the lock.
                const Process holder("/usr/bin/flock", {"--no-fork", install, "sleep", "60"}, {});
                ASSERT_TRUE(Eventually([&] { return RunInShell("flock -n \"" + install + "\" true") != 0; }));
                launcher = "timeout -s KILL 30 ";
                EXPECT_TRUE(Ended(Host(cdn.Url(), {"--timeout", "5", "update"}), 1, "Another run holds the install"));
                launcher = "";
            }
            EXPECT_TRUE(Ended(Host(cdn.Url(), {"check"}), 0, "Up to date"));
            EXPECT_FALSE(std::filesystem::is_symlink(NativePath(path)));
            EXPECT_EQ(std::filesystem::hard_link_count(NativePath(outside)), 1u);
            EXPECT_EQ(ReadTestFile(outside), "theirs");
        }
    }
}

// The game moves a large file and gains a small one, whose bundle comes at a byte a second until it is let go.
class EndedEarlyTest : public CommandsTest {
protected:
    void SetUp() override {
        cdn.Publish(game);
        ASSERT_TRUE(Ended(Host(cdn.Url(), {"update"}), 0, "Up to date"));
        ASSERT_TRUE(Ended(Update(clean), 0, "Up to date"));
        game["moved/a.dat"] = game.extract("a.dat").mapped();
        game["b.dat"] = RandomBytes(20'000, 3);
        next = cdn.Publish(game);
        for (const FileHeader* file : next.manifest->GetFiles()) {
            if (next.manifest->GetFilePath(*file) == "b.dat")
                newBundle = next.manifest->GetFileChunks(*file)[0]->bundleId;
        }
        cdn.HoldBackBundle(newBundle);
        std::filesystem::create_directories(NativePath(temporary));
    }

    Outcome Update(const std::string& root) const {
        return Run("qel-host", {"--install", root, "--channel", cdn.Url(), "update"});
    }

    // Returns once the update has saved the moved file and waits for the new one.
    Process StartUpdate() const {
        Process host(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"},
                     {{"TMPDIR", temporary}, {"TMP", temporary}, {"TEMP", temporary}});
        EXPECT_TRUE(Eventually([&] { return IsFile(install + "/Game/b.dat"); }));
        return host;
    }

    // The next run finishes the job, and fetches no more than an update that nothing broke off.
    void ExpectToFinish() {
        cdn.HoldBackBundle(newBundle, false);
        cdn.TakeBundleBytes();
        ASSERT_TRUE(Ended(Update(clean), 0, "Up to date"));
        const uint64_t cleanBytes = cdn.TakeBundleBytes();
        ASSERT_TRUE(Ended(Update(install), 0, "Up to date"));
        EXPECT_LE(cdn.TakeBundleBytes(), cleanBytes);
        EXPECT_TRUE(ReadTree(install + "/Game") == game);
        EXPECT_FALSE(IsFile(install + "/Game.db-chunks"));
    }

    ServedCdn cdn;
    FileTree game = {{"a.dat", RandomBytes(200'000, 1)}, {"z.dat", RandomBytes(1000, 2)}};
    TestRelease next;
    uint64_t newBundle = 0;
    const std::string clean = scratch / "clean";
    const std::string temporary = scratch / "tmp";
};

// The player's folder is in the way of the new file.
TEST_F(EndedEarlyTest, AFailedRunLeavesWhatItSavedToTheNext) {
    cdn.HoldBackBundle(newBundle, false);
    WriteTestFile(install + "/Game/b.dat/mine", "");
    EXPECT_TRUE(Ended(Update(install), 1, "b.dat"));
    std::filesystem::remove_all(NativePath(install + "/Game/b.dat"));
    ExpectToFinish();
}

TEST_F(EndedEarlyTest, AStoppedRunLeavesWhatItSavedToTheNext) {
    EXPECT_TRUE(Ended(Run("qel-host", {"--install", install, "--channel", cdn.Url(), "--timeout", "1", "update"}), 1,
                      "Timed out"));
    ExpectToFinish();
}

// As a crash while the file grew, or a sparse file, leaves it: the zeros are cut off, and take no time to read.
TEST_F(EndedEarlyTest, ZerosAfterTheCacheFilesRecordsAreCutOff) {
    StartUpdate().Kill();
    const std::filesystem::path cache = NativePath(install + "/Game.db-chunks");
    const uint64_t size = std::filesystem::file_size(cache);
    std::filesystem::resize_file(cache, size + 256 * kMiB);

    // The next run cuts them off as it opens the file, then waits for the bundle that is held back. It is killed there,
    // since a time-out may end it before it opens the file on a busy machine.
    Process host(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"}, {});
    EXPECT_TRUE(Eventually([&] {
        std::error_code missing;
        return std::filesystem::file_size(cache, missing) == size;
    }));
    host.Kill();
    EXPECT_EQ(std::filesystem::file_size(cache), size);
    ExpectToFinish();
}

// A device node that reads zeros, at the cache's name or as a second name of one, took the moved file's chunks and gave
// back zeros, which the update wrote into the game as it ended "Up to date". The name is replaced without the node
// being opened, and the node made beside the install stays as it was.
TEST_F(EndedEarlyTest, ADeviceNodeAtTheCachesNameIsReplacedAndNeverRead) {
    if (!IsPosix()) GTEST_SKIP() << "Made by POSIX commands";
    const auto makeZeros = [](const std::string& path) {
        return RunInShell("mknod \"" + path + "\" c 1 5 2>/dev/null") == 0;  // the numbers of the zero device
    };
    const std::string node = scratch / "zeros";
    if (!makeZeros(node)) GTEST_SKIP() << "This user may not make a device node";
    cdn.HoldBackBundle(newBundle, false);
    // Both installs hold the first release.
    for (const std::string& root : {install, clean}) {
        const bool linked = root == clean;
        SCOPED_TRACE(linked ? "a hard link to a node" : "a node");
        const std::string cache = root + "/Game.db-chunks";
        if (linked) {
            std::filesystem::create_hard_link(NativePath(node), NativePath(cache));
        } else {
            ASSERT_TRUE(makeZeros(cache));
        }
        EXPECT_TRUE(Ended(Update(root), 0, "Up to date"));
        EXPECT_TRUE(ReadTree(root + "/Game") == game);
        EXPECT_FALSE(std::filesystem::is_character_file(std::filesystem::symlink_status(NativePath(cache))));
    }
    EXPECT_TRUE(std::filesystem::is_character_file(NativePath(node)));
}

// Records that a damaged disk or a hostile hand adds to the cache file, appended to it. Their IDs name no chunk.
void AppendRecords(const std::string& cachePath, uint64_t count, const std::function<uint64_t(uint64_t)>& idOf) {
    std::string records;
    for (uint64_t i = 0; i < count; ++i) {
        AppendLittleEndian(records, idOf(i));
        AppendLittleEndian(records, uint32_t{1});
        records += 'x';
    }
    std::ofstream(NativePath(cachePath), std::ios::binary | std::ios::app) << records;
}

// Millions of records of chunks that no plan uses cost the run no memory, and leave the file.
TEST_F(EndedEarlyTest, RecordsOfChunksThatNoPlanUsesCostNoMemory) {
    ASSERT_TRUE(Ended(Run("qel-host", {"--install", install, "--channel", cdn.Url(), "--timeout", "1", "update"}), 1,
                      "Timed out"));
    const std::string cache = install + "/Game.db-chunks";
    AppendRecords(cache, 2'000'000, [](uint64_t i) { return (uint64_t{1} << 63) + i; });
    cdn.HoldBackBundle(newBundle, false);

    const auto update = [&](const std::string& root) {
        return Process(ProgramDirectory() + "/qel-host", {"--install", root, "--channel", cdn.Url(), "update"}, {})
            .Wait();
    };
    const Process::Ending clean = update(scratch / "clean");
    const Process::Ending withRecords = update(install);
    ASSERT_EQ(clean.status, 0);
    ASSERT_EQ(withRecords.status, 0);
    EXPECT_GT(clean.peakMemory, 0u);
    EXPECT_LT(withRecords.peakMemory, clean.peakMemory + 32 * kMiB)
        << withRecords.peakMemory / kMiB << " MiB against " << clean.peakMemory / kMiB << " MiB";
    EXPECT_TRUE(ReadTree(install + "/Game") == game);
    EXPECT_FALSE(IsFile(cache));
}

// Hundreds of thousands of records of one chunk that the plan uses, none of them the chunk: the run reads past them to
// the plan's work, with one warning for the chunk. It is killed only once it has begun the new file, which comes after
// the records however slow the machine is.
TEST_F(EndedEarlyTest, ManyRecordsOfAChunkThatThePlanUsesAreWarnedAboutOnce) {
    StartUpdate().Kill();
    uint64_t chunkId = 0;
    for (const FileHeader* file : next.manifest->GetFiles()) {
        if (next.manifest->GetFilePath(*file) == "b.dat") chunkId = next.manifest->GetFileChunks(*file)[0]->id;
    }
    AppendRecords(install + "/Game.db-chunks", 640'000, [&](uint64_t) { return chunkId; });
    // So that the log read below is this run's alone.
    const std::string logPath = install + "/Logs/qel-host.log";
    std::filesystem::remove(NativePath(logPath));

    Process host(ProgramDirectory() + "/qel-host", {"--install", install, "--channel", cdn.Url(), "update"}, {});
    EXPECT_TRUE(Eventually(
        [&] { return IsFile(logPath) && ReadTestFile(logPath).find("of file b.dat") != std::string::npos; }));
    host.Kill();
    const std::string log = ReadTestFile(logPath);
    size_t warnings = 0;
    for (size_t at = log.find("Ignoring cached chunk"); at != std::string::npos;
         at = log.find("Ignoring cached chunk", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 1u);
    ExpectToFinish();
}

// Each kill strikes at another point of the wait, and none leaves a file in the temporary folder or grows the cache.
TEST_F(EndedEarlyTest, KilledRunsLeaveNothingInTheTemporaryFolder) {
    uint64_t cacheSize = 0;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        Process host = StartUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(kill * 5));
        host.Kill();
        std::error_code missing;
        const uint64_t size = std::filesystem::file_size(NativePath(install + "/Game.db-chunks"), missing);
        if (kill == 0) cacheSize = size;
        EXPECT_EQ(size, cacheSize);
        EXPECT_GT(size, 200'000u);  // the moved file
    }
    // The thread checker's runtime makes a file of its own there as a process starts, and deletes it at once; a kill
    // in between leaves it. It is none of the run's.
    FileTree left = ReadTree(temporary);
    std::erase_if(left, [](const auto& entry) { return entry.first.starts_with("tsan.rodata."); });
    EXPECT_THAT(left, testing::IsEmpty());
    ExpectToFinish();
}

}  // namespace
}  // namespace Tarn::Testing
