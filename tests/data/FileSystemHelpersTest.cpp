// What is built on the virtual operations, against a disk that misbehaves.

#include "data/PatchDiskFileSystem.h"
#include "data/ScopedFile.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

// Passes calls on to the real disk, except those that a test makes fail through refusedDeletions
// and denyAttributes.
struct StubbornFileSystem : PatchDiskFileSystem {
    Maybe<void> DeletePath(const std::string& path) override {
        // Refused attempts are counted too, over the life of the object, so the limit is a total
        // and not a number per call.
        if (++deletions <= refusedDeletions) return Failure(FailureCode::FileLocked, "Locked");
        return PatchDiskFileSystem::DeletePath(path);
    }
    Maybe<FileAttributes> GetAttributes(const std::string& path) override {
        if (denyAttributes) return Failure(FailureCode::AccessDenied, "Denied");
        return PatchDiskFileSystem::GetAttributes(path);
    }
    void Close(FileHandle file) override {
        ++closes;
        PatchDiskFileSystem::Close(file);
    }

    int refusedDeletions = 0;
    bool denyAttributes = false;
    int deletions = 0;
    int closes = 0;
};

class FileSystemHelpers : public testing::Test {
protected:
    TempDirectory dir;
    StubbornFileSystem fs;
};

TEST_F(FileSystemHelpers, OnlyAMissingPathDoesNotExist) {
    EXPECT_TRUE(fs.PathExists(dir.Path()).ValueOr(false));
    EXPECT_FALSE(fs.PathExists(dir / "missing").ValueOr(true));
    fs.denyAttributes = true;
    EXPECT_FAILS(fs.PathExists(dir / "missing"), FailureCode::AccessDenied);
}

TEST_F(FileSystemHelpers, WholeFilesLeaveNoOldTailEvenWhenTheDeletionFails) {
    const std::string path = dir / "new/folder/file";
    // The texts shrink from 11 characters to 5 to none, so a tail left from the one before would
    // show. With 99 the deletions are refused, and the old text has to go without one.
    for (const int refusedDeletions : {0, 99}) {
        fs.refusedDeletions = refusedDeletions;
        for (const char* contents : {"a long text", "short", ""}) {
            EXPECT_OK(fs.WriteWholeFile(path, contents));
            EXPECT_EQ(ReadTestFile(path), contents);
            EXPECT_EQ(fs.ReadWholeFile(path).ValueOr("failed"), contents);
        }
    }
    // Two passes of three texts, each written once and read once through fs, make 2 * 3 * 2 = 12
    // closes.
    EXPECT_EQ(fs.closes, 12);
    EXPECT_FAILS(fs.ReadWholeFile(dir / "missing"), FailureCode::FileNotFound, "Error opening file: ");
    EXPECT_FAILS(fs.WriteWholeFile(dir / "new", "x"), FailureCode::AccessDenied, "Error opening file: ");
}

TEST_F(FileSystemHelpers, DeletionIsRetriedUnlessThePathIsKnownToBeMissing) {
    const RetryPolicy twoRetries{2, 0, 0};
    EXPECT_OK(DeletePathWithRetry(fs, dir / "file", twoRetries, nullptr));
    // A path known to be missing counts as deleted, without an attempt.
    EXPECT_EQ(fs.deletions, 0);

    WriteTestFile(dir / "file", "x");
    fs.denyAttributes = true;
    // Two retries make three attempts a call. Attempts 1 to 3 are refused and the first call
    // fails; 4 and 5 are refused in the second call, and 6 deletes the file.
    fs.refusedDeletions = 5;
    EXPECT_FAILS(DeletePathWithRetry(fs, dir / "file", twoRetries, nullptr), FailureCode::FileLocked);
    EXPECT_OK(DeletePathWithRetry(fs, dir / "file", twoRetries, nullptr));
    EXPECT_EQ(ReadTree(dir.Path()), FileTree());
}

TEST_F(FileSystemHelpers, AScopedFileClosesItsHandleOnce) {
    {
        ASSERT_OK_AND_ASSIGN(ScopedFile first, ScopedFile::OpenForWrite(fs, dir / "first"));
        ASSERT_OK_AND_ASSIGN(ScopedFile second, ScopedFile::OpenForWrite(fs, dir / "second"));
        EXPECT_EQ(fs.closes, 0);
        // The assignment closes the handle on "first" and takes over the one on "second". The
        // emptied object closes nothing when the scope ends, so the total is 2 and the write lands
        // in "second".
        first = std::move(second);
        EXPECT_EQ(fs.closes, 1);
        EXPECT_OK(first.WriteAt(0, "x"));
    }
    EXPECT_EQ(fs.closes, 2);
    EXPECT_EQ(ReadTestFile(dir / "second"), "x");
}

}  // namespace
}  // namespace Tarn::Testing
