// The built plug-in, loaded by a host that runs as an ordinary user, on a game with a file that the user can't read.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/Files.h"
#include "data/Path.h"
#include "tests/e2e/HostRun.h"
#include "tests/e2e/ServedCdn.h"
#include "tests/e2e/Shell.h"
#include "tests/support/BindingValues.h"
#include "tests/support/TestData.h"
#include "tools/host/command/HostSetup.h"
#include "tools/host/command/PatchSession.h"

namespace Tarn::Testing {
namespace {

using namespace StandIn;

// The user "nobody" of the usual systems.
constexpr uid_t kUser = 65534;

// Updates the install as kUser in a child process, so that the test stays root, and returns the ID of each
// notification that the plug-in then shows, one a line, or why the child couldn't run the update.
std::string UpdateAsUser(const std::string& install, const std::string& channel) {
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        std::string said;
        if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 || setresuid(kUser, kUser, kUser) != 0) {
            said = "Couldn't become the user";
        } else if (!EnterInstall(install)) {
            said = "Couldn't enter the install";
        } else {
            const PatcherSetup setup{.channel = channel};
            StandInHost host(MakeHostOptions(setup));
            HostLog log("");
            PatchSession session(host, log, [] { return kSuccess; });
            if (!ConfigurePatcher(host, setup) ||
                !host.Load(JoinPath(ProgramDirectory(), PluginFileName(kPatcherName)), kPatcherExport) ||
                !session.Start()) {
                said = "Couldn't start the plug-in";
            } else {
                said = session.Update() ? "Updated\n" : "Failed\n";
                const BindingValue notifications = host.Call(HostMethod::Get, "/qel-patch/v1/notifications").value;
                for (const BindingValue& notification : notifications.Elements()) {
                    said.append(notification.FindField("notificationId").GetString()).append("\n");
                }
            }
        }
        std::ignore = write(ends[1], said.data(), said.size());
        _exit(0);
    }
    close(ends[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    waitpid(child, nullptr, 0);
    return said;
}

// The full repair that follows the failure deletes the file, which can't be read and so is fetched again, and the
// look at the failure's cause then found no file, and told the host UnspecifiedError. The cause is read as the update
// fails, before the repair, from the file that it failed on, whose owner is the user or root.
TEST(UnreadableFile, AFileThatTheUserCantReadIsNotifiedAsBrokenPermissions) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "The thread checker lets no forked child of a process with threads start threads of its own";
#endif
    if (geteuid() != 0) GTEST_SKIP() << "Only root can run the plug-in as another user";
    const FileTree before = {{"game.bin", RandomBytes(20'000, 1)}, {"data/locked.bin", RandomBytes(300'000, 2)}};
    FileTree after = before;
    after["data/locked.bin"].insert(150'000, "changed");
    for (const bool rootOwnsIt : {false, true}) {
        SCOPED_TRACE(rootOwnsIt ? "root's file" : "the user's own file");
        const TempDirectory scratch;
        ServedCdn cdn;
        const std::string install = scratch / "install";
        cdn.Publish(before);
        ASSERT_TRUE(
            EndedWith(RunProgram("qel-host", {"--install", install, "--channel", cdn.Url(), "update"}, scratch / "run"),
                      0, "Up to date"));
        cdn.Publish(after);
        std::filesystem::permissions(scratch.Path(), std::filesystem::perms::all);
        ASSERT_EQ(RunInShell("chown -R " + std::to_string(kUser) + " \"" + install + "\""), 0);
        const std::string locked = install + "/Game/data/locked.bin";
        if (rootOwnsIt) {
            ASSERT_EQ(chown(locked.c_str(), 0, 0), 0);
        }
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);

        EXPECT_EQ(UpdateAsUser(install, cdn.Url()), "Failed\nBrokenPermissions\n");
        // The repair has taken the file away, and the next update fetches it.
        EXPECT_EQ(UpdateAsUser(install, cdn.Url()), "Updated\n");
        EXPECT_EQ(ReadTree(install + "/Game"), after);
    }
}

}  // namespace
}  // namespace Tarn::Testing
