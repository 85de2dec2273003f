// The contract that the disk file system keeps on every platform.

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/Clock.h"
#include "core/Files.h"
#include "core/Ownership.h"
#include "data/Path.h"
#include "tests/data/DiskFixture.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

using testing::UnorderedElementsAre;
using enum FailureCode;

// Replaces the whole mode, so that the owner loses the right to write as well.
void MakeReadOnly(const std::string& path) { std::filesystem::permissions(path, std::filesystem::perms::owner_read); }

TEST_F(DiskFileSystem, ReadsAndWritesExactlyAtOffsets) {
    const std::string path = dir / "dätä-日本";
    ASSERT_OK_AND_ASSIGN(const ScopedFile writer, ScopedFile::OpenForWrite(fs, path));
    // Writing at 4 first leaves a gap at bytes 2 and 3, which must read as zeros.
    ASSERT_OK(writer.WriteAt(4, "tail"));
    ASSERT_OK(writer.WriteAt(0, "ab"));
    EXPECT_EQ(ReadTestFile(path), std::string("ab\0\0tail", 8));

    ASSERT_OK_AND_ASSIGN(const ScopedFile reader, ScopedFile::OpenForRead(fs, path));
    std::string buffer(4, '?');
    EXPECT_OK(reader.ReadAt(4, buffer));
    EXPECT_EQ(buffer, "tail");
    // The file has 8 bytes, so a read of 4 at offset 5 finds 3. A short read is a failure and not
    // a smaller success.
    EXPECT_FAILS(reader.ReadAt(5, buffer), CorruptData, "Could only read 3 out of 4 bytes");
    EXPECT_FAILS(reader.ReadAt(99, buffer), CorruptData, "Could only read 0 out of 4 bytes");
    const Maybe<void> refused = reader.WriteAt(7, "xy");
    ASSERT_FALSE(refused);
    // The system's error code differs between platforms, so the comparison stops before it.
    EXPECT_TRUE(refused.GetFailure().Message().starts_with("Error writing 2 bytes at offset 7: Error code "));

    ASSERT_OK(writer.SetSize(1));
    // Growing again must yield zeros and not bring back the bytes that were cut off.
    ASSERT_OK(writer.SetSize(3));
    EXPECT_EQ(ReadTestFile(path), std::string("a\0\0", 3));
    EXPECT_OK(fs.DeletePath(path));  // while both are open
}

// Pieces that lie apart in memory, each in a string of its own.
struct SeparatePieces {
    std::vector<std::string> strings;
    // These point into strings. A copy of the struct would still refer to the strings of the
    // original.
    std::vector<std::string_view> views;

    explicit SeparatePieces(std::vector<std::string> pieces) : strings(std::move(pieces)) {
        // Taken only after the strings have reached their final place: a short string keeps its
        // characters inside the object, so a view made before the move would dangle.
        views.assign(strings.begin(), strings.end());
    }
};

TEST_F(DiskFileSystem, WritesPiecesOneAfterAnother) {
    std::vector<std::string> many;
    // The lengths run from 0 to 6, so every seventh piece is empty. That leaves 2571 with
    // contents, well above the 1024 buffers that Linux takes in one call.
    for (size_t i = 0; i < 3000; ++i) many.push_back(std::string(i % 7, static_cast<char>('a' + i % 26)));
    const std::string whole = RandomBytes(30000, 1);
    std::vector<std::string_view> together;  // of one string, and so adjacent
    for (size_t at = 0; at < whole.size(); at += 10) together.push_back(std::string_view(whole).substr(at, 10));

    // Named objects, because the cases below copy only the views and need the strings to stay
    // alive.
    const SeparatePieces one({"piece"}), some({"ab", "", "cde", "", "f"}), separate(many);

    const struct {
        const char* name;
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"none", {}},
        {"one", one.views},
        {"some, with empty ones", some.views},
        {"more than a system call takes", separate.views},
        {"adjacent in memory", together},
    };
    for (const auto& [name, pieces] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir / "pieces";
        // The file is written anew for each case, so that nothing remains from the one before.
        WriteTestFile(path, "0123456789");
        ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, path));
        ASSERT_OK(file.WritePiecesAt(3, pieces));

        std::string expected = "012";
        for (const std::string_view piece : pieces) expected += piece;
        // Opening for writing doesn't truncate, so old bytes after the pieces stay: "piece" at
        // offset 3 gives "012piece89".
        if (expected.size() < 10) expected += std::string("0123456789").substr(expected.size());
        EXPECT_EQ(ReadTestFile(path), expected);
    }
}

TEST_F(DiskFileSystem, OffsetsAndSizesHave64Bits) {
    // The low 32 bits are 5, the offset of the second write. If an offset were cut to 32 bits,
    // "low" would land on "far" and the read below would show it.
    constexpr uint64_t kFar = (uint64_t{1} << 32) + 5;
    ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, dir / "large"));
    ASSERT_OK(file.WriteAt(kFar, "far"));
    ASSERT_OK(file.WriteAt(5, "low"));
    ASSERT_OK(file.SetSize(kFar + 10));

    std::string buffer(3, '?');
    EXPECT_OK(file.ReadAt(kFar, buffer));
    EXPECT_EQ(buffer, "far");
    EXPECT_EQ(file.GetSize().ValueOr(), kFar + 10);
    EXPECT_EQ(fs.GetFileSize(dir / "large").ValueOr(), kFar + 10);

    // 2 GiB is one byte more than a signed 32-bit size can hold, and is refused even when the
    // caller gives no limit.
    ASSERT_OK(file.SetSize(0x80000000));
    EXPECT_FAILS(fs.ReadWholeFile(dir / "large"), Unspecified, "File too large at 2147483648 bytes");
    ASSERT_OK(file.SetSize(11));
    // A limit given by the caller is inclusive: 11 bytes fail with 10 and pass with 11.
    EXPECT_FAILS(fs.ReadWholeFile(dir / "large", 10), Unspecified, "File too large at 11 bytes");
    EXPECT_EQ(fs.ReadWholeFile(dir / "large", 11).ValueOr().size(), 11u);
}

TEST_F(DiskFileSystem, ThreadsShareAHandle) {
    constexpr size_t kBlock = 500;
    const std::string letters = "abcd";
    ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, dir / "shared"));
    std::string expected;
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < letters.size(); ++i) {
        expected.append(kBlock, letters[i]);
        threads.emplace_back([&, i] {
            // Each thread fills its own 500 bytes, one byte at a time. If WriteAt moved a position
            // shared through the handle, bytes would land in another thread's block.
            for (size_t n = 0; n < kBlock; ++n) EXPECT_OK(file.WriteAt(i * kBlock + n, letters.substr(i, 1)));
        });
    }
    // Destroying a jthread joins it, so all writes are done before the file is read.
    threads.clear();
    EXPECT_EQ(ReadTestFile(dir / "shared"), expected);
}

TEST_F(DiskFileSystem, RejectsBadArguments) {
    EXPECT_FAILS(fs.OpenForRead(""), InvalidArgument, "Empty path");
    EXPECT_FAILS(fs.OpenForWrite(""), InvalidArgument, "Empty path");
    EXPECT_FAILS(fs.DeletePath(""), InvalidArgument, "Empty path");
    EXPECT_FAILS(fs.GetAttributes(""), InvalidArgument, "Empty path");
    EXPECT_FAILS(fs.ListDirectoryPaths("", true, false, nullptr), InvalidArgument, "Empty path");
    EXPECT_FAILS(fs.CreateSymlink("", "target"), InvalidArgument, "Empty link path");
    EXPECT_FAILS(fs.CreateSymlink(dir / "link", ""), InvalidArgument, "Empty link target");

    char byte = 0;
    const FileHandle invalid = FileHandle::Invalid;
    // The handle is checked first: even a read of zero bytes is refused.
    for (const Maybe<void>& result : {fs.ReadAt(invalid, 0, &byte, 0), fs.WriteAt(invalid, 0, &byte, 1),
                                      fs.SetSize(invalid, 0), fs.SetPermissions(invalid, true)}) {
        EXPECT_FAILS(result, InvalidArgument, "Invalid file handle");
    }

    ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, dir / "file"));
    EXPECT_FAILS(fs.WriteAt(file.Handle(), 0, nullptr, 1), InvalidArgument, "Argument data can't be null");
    // The end of this range, UINT64_MAX + 1, would wrap to 0. With no bytes to read, the next call
    // may pass the same offset, and a null buffer too.
    EXPECT_FAILS(fs.ReadAt(file.Handle(), UINT64_MAX, &byte, 1), InvalidArgument, "Invalid size");
    EXPECT_OK(fs.ReadAt(file.Handle(), UINT64_MAX, nullptr, 0));
}

TEST_F(DiskFileSystem, SystemErrorsHaveTheSameCodesEverywhere) {
    WriteTestFile(dir / "folder/file", "x");

    const Maybe<FileHandle> missing = fs.OpenForRead(dir / "missing");
    // Both POSIX systems and Windows use the number 2 for a missing file, so the text and the
    // field can be compared exactly.
    ASSERT_TRUE(FailedWith(missing, FileNotFound, "Error code 2: "));
    EXPECT_EQ(*missing.GetFailure().GetFields().Find("errorCode"), Field(2));
    EXPECT_EQ(missing.GetFailure().GetFields().size(), 3u);
    EXPECT_FAILS(fs.OpenForWrite(dir / "missing/file"), FileNotFound);
    // Something below a file counts as missing, although systems report that case with a different
    // error of their own.
    EXPECT_FAILS(fs.GetAttributes(dir / "folder/file/below"), FileNotFound);

    // POSIX lets a directory be opened for reading, so this refusal has to be made on purpose. The
    // path in the failure is the normalized one, without the trailing separator.
    for (const Maybe<FileHandle>& denied : {fs.OpenForRead(dir / "folder\\"), fs.OpenForWrite(dir / "folder")}) {
        ASSERT_TRUE(FailedWith(denied, AccessDenied));
        EXPECT_EQ(*denied.GetFailure().GetFields().Find("path"), Field(dir / "folder"));
    }

    const std::string program = ProgramDirectory() + "/fs_tests";
    // Systems refuse to open a running program for writing, which makes this test's own executable
    // a locked file that is always at hand.
    EXPECT_FAILS(fs.OpenForWrite(IsFile(program) ? program : program + ".exe"), FileLocked);
}

TEST_F(DiskFileSystem, ReadOnlyFilesCanBeWrittenAndDeleted) {
    WriteTree(dir.Path(), {{"written", "old"}, {"deleted", "old"}});
    MakeReadOnly(dir / "written");
    MakeReadOnly(dir / "deleted");

    ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, dir / "written"));
    EXPECT_OK(file.WriteAt(0, "b"));
    EXPECT_OK(fs.DeletePath(dir / "deleted"));

    // One byte was written over "old", so the rest of the contents survived the change of
    // permissions.
    EXPECT_EQ(ReadTree(dir.Path()), (FileTree{{"written", "bld"}}));
    using std::filesystem::perms;
    EXPECT_NE(std::filesystem::status(dir / "written").permissions() & perms::owner_write, perms::none);
}

TEST_F(DiskFileSystem, DeletesOnlyEmptyDirectoriesAndAcceptsWhatIsMissing) {
    WriteTestFile(dir / "folder/file", "x");
    // A missing parent, or a file in the place of a parent, also means that there is nothing to
    // delete, which is a success.
    for (const char* missing : {"missing", "missing/file", "folder/file/below"}) {
        EXPECT_OK(fs.DeletePath(dir / missing));
    }
    // A folder with contents is never deleted along with them. The code after this prefix depends
    // on the system.
    EXPECT_FAILS(fs.DeletePath(dir / "folder"), Unspecified, "Error code ");
    EXPECT_OK(fs.DeletePath(dir / "folder\\file"));
    EXPECT_OK(fs.DeletePath(dir / "folder"));
    EXPECT_FALSE(IsDirectory(dir / "folder"));
}

TEST_F(DiskFileSystem, RenamingReplacesWhatHadTheName) {
    WriteTree(dir.Path(), {{"draft", "new"}, {"file", "old"}, {"second", "two"}});
    // The target is read-only, and the rename has to replace it all the same.
    MakeReadOnly(dir / "file");
    EXPECT_OK(fs.RenameFile(dir / "draft", dir / "file"));
    EXPECT_OK(fs.RenameFile(dir / "second", dir / "third"));
    EXPECT_EQ(ReadTree(dir.Path()), (FileTree{{"file", "new"}, {"third", "two"}}));
    // The draft has already been moved. The failed rename must leave the existing target alone.
    EXPECT_FAILS(fs.RenameFile(dir / "draft", dir / "file"), FileNotFound);
    EXPECT_EQ(ReadTree(dir.Path()), (FileTree{{"file", "new"}, {"third", "two"}}));
}

TEST_F(DiskFileSystem, CreatesDirectoriesAndTemporaryFiles) {
    EXPECT_OK(fs.CreateDirectories(dir / "a\\b/c/"));
    // Directories that already exist are a success, whereas a file with the name is a failure, as
    // shown below.
    EXPECT_OK(fs.CreateDirectories(dir / "a/b"));
    EXPECT_TRUE(IsDirectory(dir / "a/b/c"));

    WriteTestFile(dir / "file", "x");
    EXPECT_FAILS(fs.CreateDirectories(dir / "file"), Unspecified, "Path " + dir / "file" + " is a file");
    EXPECT_FAILS(fs.CreateTempFile(dir / "file/below"), FileNotFound, "Error creating directory for temporary file: ");

    FileTree written;
    // The same directory comes twice to show that names don't repeat, and the empty one stands for
    // the system's temporary directory.
    for (const std::string& directory : {dir / "new/temp", dir / "new/temp", std::string()}) {
        ASSERT_OK_AND_ASSIGN(const TemporaryFile temp, fs.CreateTempFile(directory));
        EXPECT_EQ(GetParentPath(temp.path), NormalizePath(directory.empty() ? GetTempDirectory() : directory));
        EXPECT_TRUE(GetFileName(temp.path).starts_with("tmp"));
        EXPECT_OK(ScopedFile(fs, temp.handle).WriteAt(0, "data"));
        written[temp.path] = ReadTestFile(temp.path);
    }
    // The map is keyed by path, so three entries mean three different names.
    EXPECT_EQ(written.size(), 3u);
    for (const auto& [path, contents] : written) {
        EXPECT_EQ(contents, "data");
        EXPECT_OK(fs.DeletePath(path));
    }
}

TEST_F(DiskFileSystem, ListsWhatGetAttributesTells) {
    // A minute of leeway on both sides, as file times and the clock needn't agree exactly.
    const SystemTime before = SystemNow() - std::chrono::minutes(1);
    WriteTree(dir.Path(), {{"top", "123"}, {"a/é.txt", ""}, {"a/b/deep", "12345"}});
    ASSERT_OK(fs.CreateDirectories(dir / "empty"));

    ASSERT_OK_AND_ASSIGN(const auto entries, fs.ListDirectoryEntries(dir / "", true, true, nullptr));
    std::vector<std::string> paths;
    for (const auto& [path, attributes] : entries) {
        SCOPED_TRACE(path);
        const std::string parent = GetParentPath(path);
        // paths holds only the entries seen so far, so this requires that a directory is listed
        // before what lies in it, and only once.
        EXPECT_TRUE(parent.empty() || std::ranges::count(paths, parent) == 1);
        paths.push_back(path);

        EXPECT_EQ(attributes.isDirectory, IsDirectory(dir / path));
        // For directories only the kind is compared. Their size and times are left open.
        if (attributes.isDirectory) continue;
        EXPECT_EQ(attributes, fs.GetAttributes(dir / path).ValueOr());
        EXPECT_EQ(attributes.size, ReadTestFile(dir / path).size());
        EXPECT_GT(FileTimeToTimePoint(attributes.lastWriteTime), before);
        EXPECT_LT(FileTimeToTimePoint(attributes.lastWriteTime), SystemNow() + std::chrono::minutes(1));
    }
    EXPECT_THAT(paths, UnorderedElementsAre("top", "a", "a/é.txt", "a/b", "a/b/deep", "empty"));

    // The first flag includes directories and the second descends into them. Without the first,
    // files further down are still found.
    EXPECT_THAT(fs.ListDirectoryPaths(dir.Path(), false, true, nullptr).ValueOr(),
                UnorderedElementsAre("top", "a/é.txt", "a/b/deep"));
    EXPECT_THAT(fs.ListDirectoryPaths(dir.Path(), true, false, nullptr).ValueOr(),
                UnorderedElementsAre("top", "a", "empty"));
}

TEST_F(DiskFileSystem, AListingEndsAtItsFirstFailure) {
    WriteTree(dir.Path(), {{"a", ""}, {"b", ""}});
    EXPECT_FAILS(fs.ListDirectoryPaths(dir / "missing", true, true, nullptr), FileNotFound,
                 "Error listing files in directory " + dir / "missing" + ": Error code ");

    int calls = 0;
    // The count in the message shows that the failure returned is the one from the first call, and
    // calls shows that no second one followed.
    const auto stop = [&](const DirectoryEntry&) { return MakeFailure("Stop at {}", ++calls); };
    const Maybe<void> stopped = fs.ListDirectory(dir.Path(), stop, true);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.GetFailure().Message(), "Stop at 1");
    EXPECT_EQ(calls, 1);

    CancellationToken token;
    // Cancelled before the listing starts, which must then fail and not return an incomplete list.
    token.Cancel();
    EXPECT_FAILS(fs.ListDirectoryEntries(dir.Path(), true, true, &token), Cancelled);
}

TEST_F(DiskFileSystem, ALinkIsReportedAsItselfAndReadThrough) {
    WriteTestFile(dir / "folder/file", "contents");
    if (!fs.CreateSymlink(dir / "folder/link", "file") || !IsFile(dir / "folder/link")) {
        // Some systems with drive letters make no links, or only for administrators.
        ASSERT_TRUE(dir.Path()[1] == ':');
        GTEST_SKIP() << "Symbolic links are not available";
    }
    // The target doesn't exist and has a backslash. It is stored and reported exactly as given,
    // not normalized or resolved.
    ASSERT_OK(fs.CreateSymlink(dir / "dangling", "..\\nowhere"));
    ASSERT_OK(fs.CreateSymlink(dir / "alias", "folder"));

    EXPECT_EQ(fs.GetAttributes(dir / "dangling").ValueOr(), FileAttributes{.symlinkTarget = "..\\nowhere"});
    // Although it leads to a folder, the link isn't reported as a directory. A recursive listing
    // therefore doesn't enter it, and folder/file appears only once below.
    EXPECT_EQ(fs.GetAttributes(dir / "alias").ValueOr(), FileAttributes{.symlinkTarget = "folder"});
    EXPECT_EQ(fs.ReadWholeFile(dir / "folder/link").ValueOr(), "contents");
    // Here the link is followed: a directory can be reached under that name, so there is nothing
    // to create.
    EXPECT_OK(fs.CreateDirectories(dir / "alias"));
    EXPECT_FALSE(fs.CreateSymlink(dir / "alias", "other"));
    EXPECT_THAT(fs.ListDirectoryPaths(dir.Path(), false, true, nullptr).ValueOr(),
                UnorderedElementsAre("alias", "dangling", "folder/file", "folder/link"));

    // Deleting removes the link and not its target, so folder/file is all that remains.
    for (const char* link : {"alias", "dangling", "folder/link"}) EXPECT_OK(fs.DeletePath(dir / link));
    EXPECT_THAT(fs.ListDirectoryPaths(dir.Path(), false, true, nullptr).ValueOr(), UnorderedElementsAre("folder/file"));
}

TEST_F(DiskFileSystem, WritingByNameReplacesALinkAndLeavesWhatItLedTo) {
    WriteTestFile(dir / "folder/file", "theirs");
    if (!fs.CreateSymlink(dir / "toFile", "folder/file") || !IsFile(dir / "toFile")) {
        ASSERT_TRUE(dir.Path()[1] == ':');
        GTEST_SKIP() << "Symbolic links are not available";
    }
    ASSERT_OK(fs.CreateSymlink(dir / "toFolder", "folder"));
    ASSERT_OK(fs.CreateSymlink(dir / "dangling", "folder/new"));

    // Opening for writing puts a new file in the place of the link, even where the link leads to a
    // folder and writing through it would be impossible.
    for (const char* link : {"toFile", "toFolder"}) {
        ASSERT_OK_AND_ASSIGN(const ScopedFile file, ScopedFile::OpenForWrite(fs, dir / link));
        EXPECT_OK(file.WriteAt(0, "mine"));
    }
    // Writing through this link would have created folder/new, which the tree below would show.
    EXPECT_OK(fs.WriteWholeFile(dir / "dangling", "mine"));
    EXPECT_EQ(ReadTree(dir.Path()),
              (FileTree{{"folder/file", "theirs"}, {"toFile", "mine"}, {"toFolder", "mine"}, {"dangling", "mine"}}));

    // A rename replaces the link itself.
    ASSERT_OK(fs.DeletePath(dir / "toFile"));
    // toFile has become an ordinary file, and CreateSymlink doesn't replace an existing name, so
    // it had to be deleted first.
    ASSERT_OK(fs.CreateSymlink(dir / "toFile", "folder/file"));
    EXPECT_OK(fs.RenameFile(dir / "dangling", dir / "toFile"));
    EXPECT_EQ(ReadTree(dir.Path()), (FileTree{{"folder/file", "theirs"}, {"toFile", "mine"}, {"toFolder", "mine"}}));
}

// Windows drops a trailing dot or blank from a name unless the path has the form that it reads as it stands.
TEST_F(DiskFileSystem, NamesReachTheDiskAsTheyAre) {
    // Each file contains its own name. If two names reached the same file, the later write would
    // replace the earlier one and the reads below would differ.
    for (const char* name : {"name", "name.", "name "}) EXPECT_OK(fs.WriteWholeFile(dir / name, name));
    EXPECT_THAT(fs.ListDirectoryPaths(dir.Path(), false, false, nullptr).ValueOr(),
                UnorderedElementsAre("name", "name.", "name "));
    for (const char* name : {"name", "name.", "name "}) {
        EXPECT_EQ(fs.ReadWholeFile(dir / name).ValueOr(), name);
        EXPECT_OK(fs.DeletePath(dir / name));
    }
    EXPECT_THAT(fs.ListDirectoryPaths(dir.Path(), false, false, nullptr).ValueOr(), testing::IsEmpty());
}

// A second name of a file goes, and the file stays under its other name as it was, its read-only mark included. A name
// of a file's own, a folder and a missing name stay as they are.
TEST_F(DiskFileSystem, DeletingASharedNameLeavesTheFileAtItsOtherNameAsItWas) {
    const std::string kept = dir / "elsewhere", shared = dir / "Game.db";
    WriteTestFile(kept, "theirs");
    MakeReadOnly(kept);
    // Also runs when an assertion or a skip ends the test early, so that no read-only file is left
    // behind.
    const ScopeExit writable([&] { std::filesystem::permissions(kept, std::filesystem::perms::owner_all); });
    std::error_code error;
    // With an error code this doesn't throw, so a file system without hard links leads to a skip
    // and not to a failure.
    std::filesystem::create_hard_link(kept, shared, error);
    if (error) GTEST_SKIP() << "Hard links are not available";

    EXPECT_OK(fs.DeleteSharedName(shared));
    // A query that fails counts as an existing path, so it can't pass for a deleted one.
    EXPECT_FALSE(fs.PathExists(shared).ValueOr(true));
    EXPECT_EQ(ReadTestFile(kept), "theirs");
    // Both names share one set of permissions, so making the file writable in order to remove one
    // name would show at the other.
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);

    WriteTestFile(dir / "folder/file", "");
    // By now kept is the file's only name, so deleting it would lose the contents. All three calls
    // succeed without changing anything.
    for (const std::string& path : {kept, dir / "folder", dir / "missing"}) EXPECT_OK(fs.DeleteSharedName(path));
    EXPECT_EQ(ReadTestFile(kept), "theirs");
    EXPECT_TRUE(IsDirectory(dir / "folder"));
}

}  // namespace
}  // namespace Tarn::Testing
