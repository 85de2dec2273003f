#include "plugin/SystemProbes.h"

#include <cstdlib>

#include "core/Unicode.h"
#include "core/windows/Win32.h"
#include "plugin/KillProcesses.h"
#include "tests/plugin/IdleProcess.h"
#include "tests/support/Assertions.h"
#include "tests/support/TestFiles.h"

// Needs windows.h before it.
#include <objbase.h>

namespace Tarn::Testing {
namespace {

using namespace Client::QelPatch;

// The folders themselves, and not what lies in them or beside them.
TEST(WindowsProbes, FindDriveRootsAndProgramFiles) {
    const char* programFiles = std::getenv("ProgramFiles");
    ASSERT_NE(programFiles, nullptr);
    EXPECT_TRUE(IsSystemFolder("C:\\"));
    EXPECT_TRUE(IsSystemFolder(programFiles));
    const TempDirectory dir;
    for (const std::string& other : {dir.Path(), dir / "missing", std::string(programFiles) + "/Common Files"}) {
        EXPECT_FALSE(IsSystemFolder(other)) << other;
    }
    // A 32-bit program on 64-bit Windows is told of the folder for 32-bit programs as Program Files, and of the
    // native one by another name. Wine's prefix is a 32-bit Windows, which has neither, and so a folder stands in.
    for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles(x86)"}) {
        ASSERT_TRUE(SetEnvironmentVariableW(name, Utf8ToWide(dir.Path()).c_str()));
        EXPECT_TRUE(IsSystemFolder(dir.Path())) << WideToUtf8(name);
        SetEnvironmentVariableW(name, nullptr);
    }
}

TEST(WindowsProbes, TheConnectivityCheckFailsInASingleThreadedApartment) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_FAILS(CheckInternetConnectivity(), FailureCode::Unspecified, "Error initializing COM: ");
    CoUninitialize();
}

TEST(WindowsProcesses, AreMatchedInAnyCase) {
    const TempDirectory dir;
    const IdleProcess game(dir / "GAME/QELRIC.EXE");
    std::vector<uint64_t> killed;
    EXPECT_OK(KillGameProcesses(dir / "Game/Qelric.exe", {}, [&](const auto& ended) { killed.push_back(ended.pid); }));
    EXPECT_THAT(killed, testing::ElementsAre(game.Pid()));
}

}  // namespace
}  // namespace Tarn::Testing
