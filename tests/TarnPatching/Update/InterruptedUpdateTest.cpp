// An update that moves, shrinks, deletes and downloads, broken off at each of its file-system calls in turn.
#include "tests/support/TestInstall.h"

namespace Tarn::Testing {
namespace {

enum class Interruption {
    OneFailure,  // one call fails with an I/O error, after which the engine may repair and go on
    Kill,        // nothing more reaches the disk, and the database's journal stays
};

class InterruptedUpdateTest : public testing::TestWithParam<Interruption> {};

TEST_P(InterruptedUpdateTest, TheNextRunFinishesExactly) {
    const std::string a = RandomBytes(1500, 1), b = RandomBytes(1500, 2), c = RandomBytes(700, 3);
    const FileTree before = {{"rotated", a + b}, {"old/moved", c}, {"shrunk", RandomBytes(1500, 4)}, {"gone", "x"}};
    const FileTree after = {{"rotated", b + a}, {"gone/moved", c}, {"shrunk", "short"}, {"new", RandomBytes(700, 5)}};
    TestCdn cdn;
    const TestRelease first = cdn.Publish(before);
    const TestRelease second = cdn.Publish(after);

    for (int step = 0;; ++step) {
        SCOPED_TRACE(step);
        TestInstall install;
        install.options.installUpdater.planner.sliceSize = 1500;
        ASSERT_OK(install.Run(first));

        int calls = 0;
        install.fileSystem.SetHook([&](std::string_view, const std::string&) -> Maybe<void> {
            if (calls++ < step) return kSuccess;
            if (GetParam() == Interruption::Kill) return Failure(FailureCode::FileLocked, "Killed");
            return calls == step + 1 ? Maybe<void>(Failure(FailureCode::CorruptData, "I/O error")) : kSuccess;
        });
        const bool succeeded = install.Run(second).Ok();
        install.fileSystem.SetHook(nullptr);
        if (succeeded) {
            ASSERT_EQ(ReadTree(install.target.installPath), after);
        }
        if (calls <= step) {
            RecordProperty("interruptions", step);
            break;
        }

        ChunkIds recorded;
        if (GetParam() == Interruption::Kill) {
            WriteTestFile(install.target.databasePath + "-journal", std::string(512, '\0'));
        } else {
            recorded = install.RecordedChunks();
        }
        ASSERT_OK(install.Run(second));
        ASSERT_TRUE(install.Holds(after));
        for (const uint64_t id : install.FetchedChunks(second)) ASSERT_FALSE(recorded.contains(id));
    }
}

INSTANTIATE_TEST_SUITE_P(AtEveryCall, InterruptedUpdateTest,
                         testing::Values(Interruption::OneFailure, Interruption::Kill));

}  // namespace
}  // namespace Tarn::Testing
