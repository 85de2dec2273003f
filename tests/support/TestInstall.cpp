/*
 * Runs the real update engine on a temporary install and examines what it did. Run clears the
 * records of the previous run, then hands the engine a factory for clients that note each request
 * before passing it on. Afterwards Holds compares the files on disk, RecordedChunks reads the
 * database, and FetchedChunks works out from the noted byte ranges which chunks were requested.
 * DamageFile changes a file and its database row together, to prepare the next run.
 */
#include "tests/support/TestInstall.h"

#include <algorithm>

#include "core/Strings.h"
#include "data/OpenPatchDatabase.h"
#include "data/Path.h"
#include "data/PathId.h"

namespace Tarn::Testing {
namespace {

// Turns inclusive bounds into offset and size: "bytes=0-99,200-299" gives {0, 100} and {200, 100}.
// A range without an end leaves an odd number of bounds, and at() throws.
std::vector<ByteRange> ParseRanges(const HttpHeaders& headers) {
    std::vector<ByteRange> ranges;
    for (const auto& [name, value] : headers) {
        if (name != "range") continue;
        const std::vector<std::string> bounds = Tokenize(value, "bytes=-,");
        for (size_t i = 0; i < bounds.size(); i += 2) {
            const uint64_t first = std::stoull(bounds[i]);
            ranges.push_back({first, std::stoull(bounds.at(i + 1)) + 1 - first});
        }
    }
    return ranges;
}

}  // namespace

ChunkIds ChunkIdsOf(const TestRelease& release, const ChunkIds& except) {
    ChunkIds ids;
    for (const FileHeader* file : release.manifest->GetFiles()) {
        for (const ManifestChunk* chunk : release.manifest->GetFileChunks(*file)) {
            // The set would keep repetitions, so a chunk shared by several files is looked up
            // before it is inserted.
            if (!ids.contains(chunk->id) && !except.contains(chunk->id)) ids.insert(chunk->id);
        }
    }
    return ids;
}

class TestInstall::RecordingClient : public PatchDownloader::Client {
public:
    RecordingClient(TestInstall& install, const HttpClient::Options& options)
        : install_(install), client_(*PatchDownloader::CreateClient(&disk_, options)) {}

    uint64_t FetchUrl(HttpRequest request) override {
        {
            // The lock covers only the note, so that connections don't wait for each other's
            // fetches. The note comes first because the request is moved away below.
            const std::lock_guard lock(install_.mutex_);
            install_.requests_.push_back({request.method, request.url, ParseRanges(request.headers)});
        }
        return client_->FetchUrl(std::move(request));
    }

    void CancelRequest(uint64_t requestId) override { client_->CancelRequest(requestId); }

private:
    TestInstall& install_;
    // Declared before client_, which gets a pointer to it, so that it is made earlier and
    // destroyed later.
    PatchDiskFileSystem disk_;
    const std::unique_ptr<Client> client_;
};

TestInstall::TestInstall() {
    options.manifest = {.publicKey = TestSigningKey().Get(), .skipBodyVerification = true, .retryPolicy = kNoRetries};
    options.database.vfsName = databaseFiles.VfsName();
    options.chunkDownloader.maxGap = 0;
    options.downloader.connectionCount = 2;
    options.downloader.maxRetries = 0;
    options.rechunker.workerCount = 2;
    options.repairRetryPolicy = options.updaterRetryPolicy = options.repairVerifyRetryPolicy = kNoRetries;
    options.seeder.retryPolicy = kNoRetries;
    options.seedSource.decompressionThreads.fixed = 2;
    options.installUpdater = {.executor = {.hasherThreads = {.fixed = 2}, .retryPolicy = kNoRetries},
                              .rebuildRetryPolicy = kNoRetries,
                              .verifyRetryPolicy = kNoRetries,
                              .chunkCache = {.directory = directory / "cache"}};
    target = {.installPath = directory / "Game",
              .databasePath = directory / "Game.db",
              .manifestPath = directory / "Game.manifest",
              .progress = [this](const PatchProgressRecord& record) { progress.push_back(record); }};
}

Maybe<void> TestInstall::Run(const std::string& manifestUrl) {
    log.Clear();
    progress.clear();
    requests_.clear();
    target.manifestUrl = manifestUrl;
    const auto createClient =
        [this](const HttpClient::Options& http) -> Maybe<std::unique_ptr<PatchDownloader::Client>> {
        return std::make_unique<RecordingClient>(*this, http);
    };
    Maybe<void> result = RunUpdateWithOptions(options, log.GetLogger(), fileSystem, createClient, target, token);
    // Whether the run succeeded or failed, the engine must have closed all it opened through
    // fileSystem.
    EXPECT_EQ(fileSystem.OpenFileCount(), 0u);
    return result;
}

// Looks first for missing or different files, then for leftovers. The second pass needs a listing
// of its own, because ReadTree leaves out directories and links.
testing::AssertionResult TestInstall::Holds(const FileTree& files) const {
    const FileTree actual = ReadTree(target.installPath);
    for (const auto& [path, contents] : files) {
        if (!actual.contains(path)) return testing::AssertionFailure() << path << " is missing";
        if (actual.at(path) != contents) return testing::AssertionFailure() << path << " differs";
    }
    for (const std::string& path :
         PatchDiskFileSystem().ListDirectoryPaths(*this / "", true, true, nullptr).ValueOr()) {
        // The files are sorted, so if any lies below this path, the first key from "path/" on
        // does. With only "a/b.txt" expected, directory "a" finds that file and stays, while "c"
        // finds nothing and is reported.
        const auto inside = files.lower_bound(path + "/");
        if (files.contains(path) || (inside != files.end() && inside->first.starts_with(path + "/"))) continue;
        return testing::AssertionFailure() << path << " is left over";
    }
    return testing::AssertionSuccess();
}

ChunkIds TestInstall::RecordedChunks() const {
    // A set, because several files can record the same chunk.
    std::set<uint64_t> ids;
    EXPECT_OK(OpenDatabase()->ForEachChunk([&](const ChunkRecord& chunk) -> Maybe<void> {
        ids.insert(chunk.id);
        return kSuccess;
    }));
    return {ids.begin(), ids.end()};
}

std::unique_ptr<PatchDatabase> TestInstall::OpenDatabase() const {
    return *OpenPatchDatabaseReadWrite(options.database, target.databasePath, /*checkUncleanClose=*/true);
}

std::vector<TestInstall::Request> TestInstall::Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// Maps the requested ranges back to chunks. A bundle's file name is its ID in hexadecimal, and its
// chunks lie back to back, so the sum of compressed sizes gives each one's offset. A chunk
// requested twice is listed twice, which makes a needless second fetch show when compared with
// ChunkIdsOf.
ChunkIds TestInstall::FetchedChunks(const TestRelease& release) const {
    ChunkIds ids;
    for (const Request& request : Requests()) {
        if (!request.url.ends_with(kBundleExtension)) continue;
        const BundleHeader* bundle = release.manifest->FindBundle(std::stoull(GetFileStem(request.url), nullptr, 16));
        uint64_t offset = 0;
        for (const ChunkHeader* chunk : *bundle->chunks()) {
            // The first byte decides. With chunks of 100 and 50 bytes, a range of 50 bytes from
            // 100 counts only the second. A request without ranges counts none.
            const auto covers = [&](const ByteRange& range) { return range.offset <= offset && offset < range.End(); };
            if (std::ranges::any_of(request.ranges, covers)) ids.insert(chunk->id());
            offset += chunk->compressed_size();
        }
    }
    return ids;
}

void TestInstall::DamageFile(const std::string& path, size_t offset, Damage damage) {
    std::string contents = ReadTestFile(*this / path);
    // Inverting always changes the byte and keeps the file's size; at() throws when the offset is
    // past the end.
    contents.at(offset) = static_cast<char>(~contents[offset]);
    WriteTestFile(*this / path, contents);

    // The row is adjusted rather than the file, whose time cannot be set exactly on every platform.
    const std::unique_ptr<PatchDatabase> database = OpenDatabase();
    FileRecord row = database->FindFile(PathIdHash(path))->value();
    // The rewrite has changed the file's time, so even silent damage needs a new row. Noticeable
    // damage records a time one lower than the file's, silent damage exactly the file's.
    row.timestamp = PatchDiskFileSystem().GetAttributes(*this / path)->lastWriteTime - (damage == Damage::Noticeable);
    EXPECT_OK(database->ReplaceFile(row));
}

}  // namespace Tarn::Testing
