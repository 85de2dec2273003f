// qel-host with another file system mounted inside the install, in a mount namespace of the test's own.

#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

// For the shell inside the namespace, whose line stands in single quotes.
std::string Quoted(const std::string& text) { return '"' + text + '"'; }

// A folder of a tmpfs mounted inside a folder of the install, which holds only folders. Each was emptied of its
// folders: by the update that turned the folder into a file, which then failed at the mount, and by the one that
// dropped the folder, which ended "Up to date".
TEST(MountedFolders, AFolderOfAnotherFileSystemStaysAsItIs) {
    if (RunInShell("unshare --mount --propagation private true 2>/dev/null") != 0) {
        GTEST_SKIP() << "This system makes no mount namespace for the test (unshare --mount needs root)";
    }
    const struct {
        const char* name;
        FileTree release;
        int status;
        const char* text;
    } cases[] = {
        {"turned into a file",
         {{"data", "now a file"}},
         1,
         "data/mount, a file that no release has, stands where the release has the file data"},
        {"dropped", {{"other.bin", "other"}}, 0, "Up to date"},
    };
    for (const auto& [name, release, status, text] : cases) {
        SCOPED_TRACE(name);
        const TempDirectory scratch;
        ServedCdn cdn;
        const std::string install = scratch / "install";
        cdn.Publish({{"data/a.bin", RandomBytes(10'000, 1)}, {"other.bin", "other"}});
        const std::string host = ProgramDirectory() + "/qel-host --install " + Quoted(install) + " --channel " +
                                 Quoted(cdn.Url()) + " update";
        ASSERT_EQ(RunInShell(host + " >/dev/null 2>&1"), 0);
        cdn.Publish(release);

        // The mount goes with the namespace, when the shell ends.
        const std::string mount = install + "/Game/data/mount";
        const std::string inside = "mkdir -p " + Quoted(mount) + " && mount -t tmpfs qel-test " + Quoted(mount) +
                                   " && mkdir -p " + Quoted(mount + "/sub/deeper") + " && { " + host + " >" +
                                   Quoted(scratch / "out") + " 2>" + Quoted(scratch / "errors") + "; echo $? >" +
                                   Quoted(scratch / "status") + "; } && cd " + Quoted(mount) + " && find . >" +
                                   Quoted(scratch / "listing");
        ASSERT_EQ(RunInShell("unshare --mount --propagation private sh -c '" + inside + "'"), 0);
        const HostRun run = {std::stoi(ReadTestFile(scratch / "status")), ReadTestFile(scratch / "out"),
                             ReadTestFile(scratch / "errors")};
        EXPECT_TRUE(EndedWith(run, status, text));
        EXPECT_EQ(ReadTestFile(scratch / "listing"), ".\n./sub\n./sub/deeper\n");
    }
}

}  // namespace
}  // namespace Tarn::Testing
