// A share of drive C: under Wine, for tests of the paths that reach a folder through one.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/NativePath.h"
#include "core/Process.h"
#include "data/Path.h"
#include "tests/e2e/Shell.h"
#include "tests/support/ServerPlatform.h"

namespace Tarn::Testing {

// Wine reads "\\SERVER\SHARE" as the folder that PREFIX/dosdevices/unc/SERVER/SHARE leads to. This makes a share of
// the C: drive, as Windows shares each drive as "C$", under a server name of the test's own, and takes it away again.
class DriveShare {
public:
    DriveShare() : server_("qel-share-" + std::to_string(CurrentProcessId())) {
        std::string devices = ToUnixPath("C:\\");  // ".../dosdevices/c:/"
        devices.resize(devices.rfind("/c:"));
        folder_ = WindowsPathOf(devices + "/unc/" + server_);
        std::filesystem::create_directories(NativePath(folder_));
        MakeDirectoryLink("C:\\", folder_ + "\\C$");
    }
    DriveShare(const DriveShare&) = delete;
    DriveShare& operator=(const DriveShare&) = delete;
    ~DriveShare() {
        RemoveDirectoryLink(folder_ + "\\C$");
        std::filesystem::remove(NativePath(folder_));
        std::error_code kept;  // while another test uses a share of its own
        std::filesystem::remove(NativePath(GetParentPath(folder_)), kept);
    }

    const std::string& Server() const { return server_; }

    // What Wine's drive Z:, which is the Unix root, calls the Unix path.
    static std::string WindowsPathOf(std::string unixPath) {
        std::ranges::replace(unixPath, '/', '\\');
        return "Z:" + unixPath;
    }

private:
    std::string server_;
    std::string folder_;
};

// Where Wine keeps the C: drive, as its drive Z:, which is the Unix root, reaches it: the same folders by another
// drive letter.
inline std::string WineDriveOfC() {
    std::string driveC = ToUnixPath("C:\\");
    constexpr std::string_view kDriveLink = "/dosdevices/c:/";
    if (driveC.ends_with(kDriveLink)) driveC.replace(driveC.size() - kDriveLink.size(), kDriveLink.size(), "/drive_c");
    return DriveShare::WindowsPathOf(driveC);
}

}  // namespace Tarn::Testing
