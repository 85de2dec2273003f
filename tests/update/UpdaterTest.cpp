// Whole runs of the engine, on real files and a real database.
#include <algorithm>
#include <future>
#include <random>
#include <thread>

#include "core/Strings.h"
#include "data/InstallLock.h"
#include "data/OpenPatchDatabase.h"
#include "data/OpenSsl.h"
#include "data/Sha256.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

using testing::Contains;
using testing::IsEmpty;

// Each test gets its own CDN directory and its own install. Runs within a test build on each
// other, as the install, its database and its options stay.
class UpdaterTest : public testing::Test {
protected:
    TestCdn cdn;
    TestInstall install;
};

// By path, as sha256sum prints them.
std::map<std::string, std::string> HashTree(const std::string& directory) {
    std::map<std::string, std::string> hashes;
    for (const auto& [path, contents] : ReadTree(directory)) {
        // A char may be signed, and the byte 0xAB would then reach the format as -85 and not as
        // two digits.
        for (const char byte : Sha256(contents)) hashes[path] += CheckedFormat("%02x", static_cast<uint8_t>(byte));
    }
    return hashes;
}

std::map<std::string, std::string> ReadHashList(const std::string& name) {
    std::map<std::string, std::string> hashes;
    for (const std::string& line : Tokenize(ReadTestFile(TestDataPath("samples/" + name)), "\n")) {
        // A line is 64 hex digits, two separating characters and the path, which therefore starts
        // at 66. Lines that start with "#" are skipped.
        if (!line.starts_with('#')) hashes[line.substr(66)] = line.substr(0, 64);
    }
    return hashes;
}

TEST_F(UpdaterTest, InstallsAndUpdatesReleasesOfAnotherPublisher) {
    const EvpPkeyPtr key = ReadDerPublicKey(ReadTestFile(TestDataPath("samples/public-key.der")));
    // The options hold a plain pointer, so the key has to outlive every run below.
    install.options.manifest.publicKey = key.get();
    ScriptedServer server(TestDataPath("samples/cdn"));

    install.target.installTags = install.target.updateTags = {"en_US"};
    ASSERT_OK(install.Run(server.Url("/releases/18EF89EA7702A6D8.manifest")));
    auto expected = ReadHashList("release1.sha256");
    // The count makes sure that the list really names the German file; otherwise its absence from
    // the install would show nothing.
    ASSERT_EQ(expected.erase("de_DE/text.txt"), 1u);
    EXPECT_EQ(HashTree(install.target.installPath), expected);

    install.target.installTags = install.target.updateTags = {"en_US", "de_DE"};
    ASSERT_OK(install.Run(server.Url("/releases/964015BBC1B8F0A0.manifest")));
    expected = ReadHashList("release2.sha256");
    EXPECT_EQ(HashTree(install.target.installPath), expected);
    // HashTree sees only files, so a directory left behind empty has to be looked for separately.
    EXPECT_FALSE(*install.fileSystem.PathExists(install / "DATA/old"));

    // The release stays the same and only a tag is dropped: the English file is deleted, and
    // nothing has to be requested.
    install.target.installTags = install.target.updateTags = {"de_DE"};
    ASSERT_OK(install.Run(server.Url("/releases/964015BBC1B8F0A0.manifest")));
    expected.erase("en_US/text.txt");
    EXPECT_EQ(HashTree(install.target.installPath), expected);
    EXPECT_THAT(install.Requests(), IsEmpty());

    // Our chunkers must find the other publisher's chunks.
    install.target.repairFirst = true;
    // A repair cuts the files on disk into chunks again. If our boundaries differed from the
    // manifest's, files would count as damaged and be rewritten, so the absence of any file plan
    // shows that they agree.
    ASSERT_OK(install.Run(server.Url("/releases/964015BBC1B8F0A0.manifest")));
    EXPECT_THAT(install.log.Events("executor.execute_file_plan"), IsEmpty());
}

// Changes a tree at random, in the ways that make an update in place difficult.
class History {
public:
    FileTree files;

    // The seed fixes the whole sequence, so a failing step can be repeated.
    explicit History(uint32_t seed) : random_(seed) {
        for (int i = 0; i < 4; ++i) files[NewPath()] = NewBytes(12000);
    }

    void Advance() {
        for (size_t changes = 1 + Below(5); changes != 0; --changes) Change();
    }

private:
    void Change() {
        // A copy of the path, because a move or an erase below removes the entry that holds it.
        // The references to the entries must not be used after that either.
        const std::string path = AnyPath();
        std::string& file = files[path];
        // This may be the same entry as file. The cases that combine the two work on copies made
        // by substr, so that does no harm.
        std::string& other = files[AnyPath()];
        // One more than the size, so that the end is a possible position and an empty file doesn't
        // lead to a division by zero.
        const size_t at = Below(file.size() + 1);
        switch (Below(11)) {
            case 0:
                file.insert(at, NewBytes(3000));
                break;
            case 1:
                std::rotate(file.begin(), file.begin() + static_cast<ptrdiff_t>(at), file.end());
                break;
            case 2:
                std::swap(file, other);
                break;
            case 3:  // the tail moves to another file
                other.insert(0, file.substr(at));
                file.resize(at);
                break;
            case 4:
                file.erase(at, Below(4000));
                break;
            case 5:
                // Adds the same stretch of up to 5000 bytes twice, so the release has chunks that
                // repeat.
                file += other.substr(0, 5000) + other.substr(0, 5000);
                break;
            case 6:
                // A run of zeros gives equal chunks next to each other.
                file.insert(at, 6000, '\0');
                break;
            case 7:
                Move(path, NewPath());
                break;
            case 8:
                // The old path turns from a file into a directory, so the file has to go before
                // its successor can be created. The next case goes the other way.
                Move(path, path + "/inside");
                break;
            case 9:
                if (path.ends_with("/inside")) Move(path, path.substr(0, path.rfind('/')));
                break;
            default:
                // Only here can a file be lost without another taking its place, and the line
                // below adds one. The tree thus never falls under the four files it starts with,
                // which AnyPath needs to have something to pick from.
                if (files.size() > 4) files.erase(path);
                // Half of the time the size limit is 0, which makes an empty file.
                files[NewPath()] = NewBytes(Below(2) * 8000);
        }
    }

    // The two paths must differ, or the erase would remove the file itself.
    void Move(const std::string& from, const std::string& to) {
        files[to] = files[from];
        files.erase(from);
    }

    size_t Below(size_t bound) { return random_() % bound; }
    std::string NewBytes(size_t most) {
        // The size is drawn in a statement of its own. The order in which arguments are evaluated
        // is unspecified, and two draws in one call could give another history with another
        // compiler.
        const size_t size = Below(most + 1);
        return RandomBytes(size, random_());
    }
    std::string AnyPath() { return std::next(files.begin(), static_cast<ptrdiff_t>(Below(files.size())))->first; }
    // The number is used only once, so a new path never meets an existing file or a directory made
    // by "/inside".
    std::string NewPath() { return std::array{"", "a/", "a/b/", "c/d/"}[Below(4)] + std::to_string(names_++); }

    std::mt19937 random_;
    int names_ = 0;
};

class HistoryTest : public UpdaterTest, public testing::WithParamInterface<uint64_t> {};

TEST_P(HistoryTest, EveryReleaseIsReachedByFetchingOnlyWhatIsNew) {
    install.options.installUpdater.planner.sliceSize = GetParam();
    // A slice may be as large as the download limit but no larger, so equal values are the
    // tightest setting that still works.
    install.options.installUpdater.executor.maxDownloadingBytes = GetParam();
    History history(static_cast<uint32_t>(GetParam()));
    ChunkIds held;
    // The first step installs the initial tree into an empty install; the history advances only
    // after a step has been checked.
    for (int step = 0; step < 30; ++step, history.Advance()) {
        SCOPED_TRACE(step);
        const TestRelease release = cdn.Publish(history.files);
        ASSERT_OK(install.Run(release));
        ASSERT_TRUE(install.Holds(history.files));
        // Only the chunks of the release just before count as held. One that an earlier release
        // dropped and this one brings back is fetched again.
        ASSERT_EQ(install.FetchedChunks(release), ChunkIdsOf(release, held));
        ASSERT_THAT(install.log.Events("updater.partial_repair"), IsEmpty());
        held = ChunkIdsOf(release);
        ASSERT_EQ(install.RecordedChunks(), held);
    }
    // Chunks cached during an update must not outlive it, or the directory would grow with each
    // release.
    EXPECT_THAT(ReadTree(install.options.installUpdater.chunkCache.directory), IsEmpty());
}

// The parameter is the slice size, the download limit and the seed at once, so each value also
// runs through a history of its own. With 0, neither slices nor downloads are limited.
INSTANTIATE_TEST_SUITE_P(SliceSizes, HistoryTest, testing::Values(0, 1024, 3000));

TEST_F(UpdaterTest, AnUpToDateInstallIsNeitherFetchedNorTouched) {
    const TestRelease release = cdn.Publish({{"a", RandomBytes(5000, 1)}, {"dir/empty", ""}});
    ASSERT_OK(install.Run(release));
    // Anything but reading is reported, except on the manifest's own file. The hook still returns
    // success, so the run goes on and shows every such operation and not just the first.
    install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        const bool reads = operation == "GetAttributes" || operation == "ListDirectory" || operation == "OpenForRead" ||
                           path.ends_with(".manifest");
        EXPECT_TRUE(reads) << operation << " " << path;
        return kSuccess;
    });
    ASSERT_OK(install.Run(release));
    EXPECT_THAT(install.Requests(), IsEmpty());
    EXPECT_THAT(install.log.Texts(), Contains("Product install at " + install.target.installPath + " is up-to-date"));
}

TEST_F(UpdaterTest, ProgressRisesToExactlyOneHundred) {
    const std::string kept = RandomBytes(9000, 1);
    const ScriptedServer server(cdn.Directory());
    cdn.options.baseUrl = server.Url();
    ASSERT_OK(install.Run(cdn.Publish({{"old", kept}})));
    ASSERT_OK(install.Run(cdn.Publish({{"moved", kept}, {"new", RandomBytes(20000, 2)}})));

    EXPECT_EQ(install.progress.front().stage, ProgressStage::FileDownload);
    // Progress is only comparable within one stage, so the records of the others are removed
    // first.
    std::erase_if(install.progress, [](const auto& record) { return record.stage != ProgressStage::Update; });
    EXPECT_TRUE(std::ranges::is_sorted(install.progress, {}, &PatchProgressRecord::progress));
    EXPECT_EQ(install.progress.front().progress, 0);
    const PatchProgressRecord& last = install.progress.back();
    EXPECT_EQ(last.progress, 100);
    // The 9000 bytes of "old" are moved and the 20000 of "new" downloaded, and both have to be
    // written, 29000 in all.
    EXPECT_EQ(last.update.reuse.total, 9000u);
    EXPECT_EQ(last.update.write.total, 29000u);
    // Random bytes don't compress, so what comes over the network is more than the contents.
    EXPECT_GT(last.update.download.bytes.done, 20000u);
}

TEST_F(UpdaterTest, ANewerChunkingVersionIsRefusedBeforeTheInstallIsTouched) {
    const FileTree files = {{"a", RandomBytes(3000, 1)}};
    ASSERT_OK(install.Run(cdn.Publish(files)));
    const TestRelease future = cdn.PublishSource({.files = {{.path = "a", .contents = "changed"}}}, [](auto& manifest) {
        // Edits the manifest after the publisher has made its chunks, so only the version number
        // is unknown to the engine.
        for (auto& set : manifest.parameterSets) set.parameters.version = 4;
    });
    EXPECT_FAILS(install.Run(future), FailureCode::InvalidArgument, "Invalid chunking version 4");
    EXPECT_TRUE(install.Holds(files));
}

// Each was found only once the update was carried out, and its failure set off a full repair of an intact install.
TEST_F(UpdaterTest, AReleaseThatCannotBeWrittenIsRefusedBeforeTheInstallIsTouched) {
    const FileTree files = {{"DATA/a", RandomBytes(3000, 1)}, {"b", "small"}};
    ASSERT_OK(install.Run(cdn.Publish(files)));
    // The publisher refuses such paths, so they are put in afterwards.
    const auto renaming = [](std::string from, std::string to) {
        // Captures by value, as the names passed in are gone by the time the publisher calls this.
        return [=](Publish::ManifestDescription& manifest) {
            for (auto& file : manifest.files) {
                if (file.name == from) file.name = to;
            }
            for (auto& directory : manifest.directories) {
                if (directory.name == from) directory.name = to;
            }
        };
    };
    // The link takes both chunks and size from the first file, so the two agree with each other
    // and only the contents on a link are wrong.
    const auto giveLinkContents = [](Publish::ManifestDescription& manifest) {
        for (auto& file : manifest.files) {
            if (file.symlink.empty()) continue;
            file.chunkIds = manifest.files.front().chunkIds;
            file.size = manifest.files.front().size;
        }
    };
    // A message is only part of the expected text. A slice size of 0 sets no limit, so the last
    // case alone fails for its slice size.
    const struct {
        Publish::ReleaseSource source;
        std::function<void(Publish::ManifestDescription&)> edit;
        uint64_t sliceSize = 0;
        const char* message;
    } cases[] = {
        {{.files = {{.path = "DATA/a", .contents = "x"}, {.path = "other", .contents = "y"}}},
         renaming("other", "DATA"),
         0,
         R"(Release path "DATA" is both a file and a directory)"},
        {{.files = {{.path = "DATA/a", .contents = "x"}, {.path = "other/b"}}},
         renaming("other", "data"),
         0,
         R"(Release paths "DATA" and "data" differ only in case)"},
        {{.files = {{.path = "DATA/a", .contents = "x"}, {.path = "b"}}},
         renaming("b", "b."),
         0,
         R"(Invalid name for file "b.": it ends in ".")"},
        {{.files = {{.path = "DATA/a", .contents = "x"}, {.path = "link", .symlink = "b"}}},
         giveLinkContents,
         0,
         "has contents"},
        {
            {.files = {{.path = "DATA/a", .contents = RandomBytes(3000, 2)}}},
            {},
            100,
            "-byte chunk",
        },
    };
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.message);
        const TestRelease release = cdn.PublishSource(fault.source, fault.edit);
        // Set for every case, so that no case runs with the value of the one before.
        install.options.installUpdater.planner.sliceSize = fault.sliceSize;
        EXPECT_FAILS(install.Run(release), FailureCode::CorruptData, fault.message);
        EXPECT_TRUE(install.Holds(files));
        EXPECT_THAT(install.log.Events("updater.full_repair"), IsEmpty());
        // The refusal has to come before any chunk is requested, not only before the first write.
        EXPECT_THAT(install.FetchedChunks(release), IsEmpty());
    }
}

TEST_F(UpdaterTest, AFailedDownloadEndsTheRunWithoutARepair) {
    const TestRelease release = cdn.Publish({{"a", RandomBytes(3000, 1)}});
    ScriptedServer server;
    server.SetScript([](const ServedRequest&) { return Reply{.status = 500}; });
    // Only bundles come from the failing server. The manifest is still read from where it was
    // published, so the run gets as far as the first slice.
    install.target.bundleUrl = server.Url("/bundles");
    EXPECT_FAILS(install.Run(release), FailureCode::DownloaderServerError,
                 "Error performing update: Error processing file a: Error processing slice 0-3000");
    // A server error says nothing about the files on disk, so checking them all again would be
    // wasted work.
    EXPECT_THAT(install.log.Events("updater.full_repair"), IsEmpty());
}

TEST_F(UpdaterTest, CancellingEndsTheWaitForAStalledDownload) {
    const FileTree files = {{"a", RandomBytes(3000, 1)}};
    const TestRelease release = cdn.Publish(files);
    // Declared before the server, whose script refers to it, so it is destroyed after the server.
    CancellationToken token;
    install.token = &token;
    ScriptedServer server(cdn.Directory());
    server.SetScript([&](const ServedRequest&) {
        // Cancels when a bundle is requested, and the reply then never completes. Only a wait that
        // watches the token can end the run.
        token.Cancel();
        return Reply{.stall = true};
    });
    install.target.bundleUrl = server.Url("/bundles");
    EXPECT_FAILS(install.Run(release), FailureCode::Cancelled);

    // The token stays cancelled, so the next run has to do without it.
    install.token = nullptr;
    server.SetScript(nullptr);
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
}

TEST_F(UpdaterTest, AnUnusableDatabaseIsReplacedForSeedingToo) {
    const FileTree files = {{"a", RandomBytes(3000, 1)}};
    const TestRelease release = cdn.Publish(files);
    WriteTestFile(install.target.databasePath, RandomBytes(5000, 2));
    // With a seed path the run writes bundles and leaves the install alone, but it still has to
    // open the database and so meets the same damage.
    install.target.seedPath = install.directory / "seed";
    ASSERT_OK(install.Run(release));
    EXPECT_THAT(ReadTree(install.target.seedPath), testing::SizeIs(1));

    // The seeding run has put a good database in its place, so it is spoiled again for the
    // ordinary update.
    WriteTestFile(install.target.databasePath, RandomBytes(5000, 2));
    install.target.seedPath.clear();
    ASSERT_OK(install.Run(release));
    EXPECT_TRUE(install.Holds(files));
}

// A database that wasn't closed cleanly is replaced, so only a lock that the run holds from its first step keeps two
// runs from replacing it under each other.
TEST_F(UpdaterTest, ARunOnAnInstallThatAnotherHoldsIsRefusedHavingChangedNothing) {
    ASSERT_OK(install.Run(cdn.Publish({{"a", RandomBytes(3000, 1)}})));
    const FileTree files = {{"a", RandomBytes(3000, 2)}, {"b", "new"}};
    const TestRelease next = cdn.Publish(files);
    // A journal beside the database is what a killed run leaves. A run that came past the lock
    // would start to replace the database.
    WriteTestFile(install.target.databasePath + "-journal", std::string(512, '\0'));
    // Takes in the whole directory with the database and the journal, so even a recovery that was
    // only begun would show as a difference.
    const FileTree before = ReadTree(install.directory.Path());
    {
        // The lock is held to the end of this block, and the run after it shows that nothing else
        // stood in the way.
        ASSERT_OK_AND_ASSIGN(const InstallLock other,
                             InstallLock::Take(GetDatabaseLockPath(install.target.databasePath)));
        EXPECT_FAILS(install.Run(next), FailureCode::FileLocked,
                     "Error loading patch database: Another run holds the install");
        EXPECT_THAT(install.Requests(), IsEmpty());
        EXPECT_TRUE(ReadTree(install.directory.Path()) == before);
    }
    ASSERT_OK(install.Run(next));
    EXPECT_TRUE(install.Holds(files));
}

// The install check creates a missing database and writes its journal, so it waits for no run: one that is about to
// replace a database not closed cleanly would find the check's in its place.
TEST_F(UpdaterTest, AnInstallCheckOnAnInstallThatAnotherHoldsIsRefusedBeforeItOpensTheDatabase) {
    const std::string database = install.target.databasePath;
    // First without any database, which the check would create, and then with the one that a run
    // has left.
    for (const bool fresh : {true, false}) {
        if (!fresh) {
            ASSERT_OK(install.Run(cdn.Publish({{"a", RandomBytes(3000, 1)}})));
        }
        {
            ASSERT_OK_AND_ASSIGN(const InstallLock other, InstallLock::Take(GetDatabaseLockPath(database)));
            // Read only once the lock is taken, so that whatever taking it leaves on disk doesn't
            // count as a change made by the check.
            const FileTree before = ReadTree(install.directory.Path());
            EXPECT_FAILS(VerifyInstall(install.target, nullptr, false, install.fileSystem, install.log.GetLogger()),
                         FailureCode::FileLocked, "Error opening patch database: Another run holds the install");
            EXPECT_TRUE(ReadTree(install.directory.Path()) == before) << "fresh " << fresh;
        }
        // The same call succeeds when the lock is free, so the lock alone was the reason for the
        // refusal.
        EXPECT_OK(VerifyInstall(install.target, nullptr, false, install.fileSystem, install.log.GetLogger()));
    }
}

// The other starts while the first, having found the journal that a killed run leaves, is in the recovery between its
// check that nothing holds the file and its deletes, where the database's own lock holds nothing. The hook keeps it
// there. Two runs that both got through would each write the install under a database of its own.
TEST_F(UpdaterTest, OfTwoRunsThatFindADatabaseNotClosedCleanlyOneReplacesItAndTheOtherIsRefused) {
    const FileTree files = {{"a", RandomBytes(3000, 1)}, {"b", RandomBytes(3000, 2)}};
    const TestRelease release = cdn.Publish(files);
    ASSERT_OK(install.Run(release));
    WriteTestFile(install.target.databasePath + "-journal", std::string(512, '\0'));

    TestInstall other;
    // The two share install, database, manifest and chunk cache, but each has its own file system
    // object. The hook therefore holds up only the first run.
    other.target.installPath = install.target.installPath;
    other.target.databasePath = install.target.databasePath;
    other.target.manifestPath = install.target.manifestPath;
    other.options.installUpdater.chunkCache = install.options.installUpdater.chunkCache;
    std::promise<void> recovering;
    install.fileSystem.SetHook([&](std::string_view operation, const std::string& path) -> Maybe<void> {
        if (operation == "DeletePath" && path == install.target.databasePath) {
            // A promise can be set only once, so this relies on the run deleting the database
            // through here a single time.
            recovering.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return kSuccess;
    });
    auto first = std::async(std::launch::async, [&] { return install.Run(release); });
    // Without this wait the second run could start first and take the lock itself. The pause in
    // the hook then keeps the first one in its recovery while the second tries.
    recovering.get_future().wait();
    const Maybe<void> second = other.Run(release);

    EXPECT_OK(first.get());
    // The second result is looked at only after the first run has ended, so a failure here cannot
    // leave that run behind unchecked.
    EXPECT_FAILS(second, FailureCode::FileLocked, "Another run holds the install");
    EXPECT_TRUE(install.Holds(files));
    // The replaced database must list every chunk of the release again, not just the files be
    // right on disk.
    EXPECT_THAT(install.RecordedChunks(), testing::SizeIs(ChunkIdsOf(release).size()));
}

}  // namespace
}  // namespace Tarn::Testing
