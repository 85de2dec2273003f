/*
 * Tries the process killer and the system probes on real processes and on the machine itself. Each
 * IdleProcess runs under a chosen path as a child of the test, which compares what the code
 * reports with the PIDs it knows. Starting and ending a process take time, so those results are
 * awaited with Eventually.
 */
#include "core/Process.h"
#include "plugin/KillProcesses.h"
#include "plugin/SystemProbes.h"
#include "tests/plugin/IdleProcess.h"
#include "tests/support/Assertions.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestData.h"
#include "tests/support/TestFiles.h"

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;
using namespace testing;

TEST(KillGameProcesses, EndsEveryCopyOfTheExecutableAndNothingElse) {
    const TempDirectory dir;
    const IdleProcess first(dir / "Game/Qelric.exe"), second(dir / "Game/Qelric.exe");
    // One has the same name in another directory, and the other has a name in the same directory
    // that is the tail of Qelric.exe. Matching by file name or by part of it would end one of
    // them.
    const IdleProcess otherInstall(dir / "Other/Qelric.exe"), otherProgram(dir / "Game/ric.exe");
    LogRecorder log;
    std::vector<uint64_t> killed;
    const auto report = [&](const KilledProcess& process) {
        killed.push_back(process.pid);
        EXPECT_EQ(process.executable, "Qelric.exe");
        EXPECT_EQ(process.parentPid, CurrentProcessId());
        EXPECT_FALSE(process.failure.IsSet());
    };

    // Finding no process is a success and logs nothing.
    EXPECT_OK(KillGameProcesses(dir / "Game/Missing.exe", log.GetLogger(), report));
    EXPECT_THAT(log.Texts(), IsEmpty());

    EXPECT_OK(KillGameProcesses(dir / "Game/Qelric.exe", log.GetLogger(), report));
    EXPECT_THAT(killed, UnorderedElementsAre(first.Pid(), second.Pid()));
    EXPECT_THAT(log.Texts(), Contains(EndsWith(CheckedFormat("Qelric.exe with PID %1 before patch", first.Pid()))));
    EXPECT_TRUE(Eventually([&] { return !first.IsRunning() && !second.IsRunning(); }));
    EXPECT_TRUE(otherInstall.IsRunning() && otherProgram.IsRunning());
}

TEST(SystemProbes, ReadAnotherProcessesParentAndCommandLine) {
    const TempDirectory dir;
    // On Linux the stat file in /proc puts the name in parentheses, so the ")" in this one would
    // mislead a reader that stops at the first. The 5000 characters make a command line that has
    // to be cut.
    const IdleProcess brief(dir / "a) b.exe", "--mode=play"), wordy(dir / "a) b.exe", std::string(5000, 'x'));
    const auto commandLine = [](const IdleProcess& process) { return GetProcessCommandLine(process.Pid()).ValueOr(); };

    EXPECT_EQ(GetParentProcessId(brief.Pid()).ValueOr(), CurrentProcessId());
    // A process has its command line only some time after it is started.
    EXPECT_TRUE(Eventually([&] { return commandLine(brief).ends_with(" --mode=play"); })) << commandLine(brief);
    EXPECT_TRUE(Eventually([&] { return commandLine(wordy).size() == kMaxCommandLineLength; }));

    // Lies above the highest PID that Linux can give out, 4194304.
    constexpr uint64_t kNoProcess = 2'000'000'000;
    EXPECT_THAT(GetParentProcessId(kNoProcess).GetFailure().Message(), StartsWith("Error opening process 2000000000"));
    EXPECT_FALSE(GetProcessCommandLine(kNoProcess).Ok());
}

TEST(SystemProbes, PermissionsThatCannotBeReadAreNotCalledBroken) {
    const TempDirectory dir;
    LogRecorder log;
    // Failing to read the permissions gives false, which means not broken. This failure names no
    // path and is not logged; the one below does and is.
    EXPECT_FALSE(CheckFilePermissions(Failure("No path"), log.GetLogger()));
    EXPECT_THAT(log.Texts(), IsEmpty());
    EXPECT_FALSE(CheckFilePermissions(MakeFailure("Denied {path}", dir / "missing"), log.GetLogger()));
    EXPECT_THAT(log.Texts(), ElementsAre(HasSubstr(dir / "missing")));
}

TEST(SystemProbes, TheSystemAnswersTheNetworkProbes) {
    // Only the success of the calls is checked, as the answers depend on the machine.
    EXPECT_OK(CheckInternetConnectivity());
    EXPECT_OK(GetProxyConfiguration());
}

}  // namespace
}  // namespace Tarn::Testing
