#include "core/InstallInfo.h"

#include <algorithm>

#include "core/Files.h"
#include "core/Strings.h"

namespace Tarn {
namespace {

// Each test gives the marker's weight when it is there, else 0.
struct Markers {
    std::string directory;

    std::string Path(const char* name) const { return directory.empty() ? name : directory + "/" + name; }
    int File(const char* name, int weight) const { return IsFile(Path(name)) ? weight : 0; }
    int Folder(const char* name, int weight) const { return IsDirectory(Path(name)) ? weight : 0; }
    int Text(const char* text, int weight) const { return directory.find(text) != std::string::npos ? weight : 0; }
};

int LegacyDistributionScore(const Markers& in) {
    const Markers lowerCase{ToLowerCopy(in.directory)};
    return lowerCase.Text("silo", 3) + lowerCase.Text("deployments", 1) + lowerCase.Text("qel_game_client_sln", 1) +
           in.Folder("ASSETS", 2) + in.File("../setupcatalog", 2) + in.File("../deploymentcatalog", 2);
}

int LegacyLauncherScore(const Markers& in) {
    int game = in.Folder("../Game", 1);
    if (game > 0) game += in.File("avatarset_client.zip", 2) + in.File("Field04.zip", 2);
    return game + in.File("../qel.launcher_nimbal.exe", 3) + in.Folder("../Quill", 1) +
           in.Folder("../QelricClient", 3) + in.Folder("../MXRS", 2) + in.File("../packer2.dll", 2);
}

int DeveloperBuildScore(const Markers& in) {
    int assets = in.Folder("ASSETS", 1);
    if (assets > 0) assets += in.File("scriptc.exe", 1) + in.Folder("ASSETS/Perks", 1);
    return assets + in.Text("WorkTree", 3) + in.Folder("Anvil", 1) + in.Folder("STAGES", 2) + in.Folder("Forge", 1) +
           in.Folder("EffectEditor", 1);
}

InstallKind Classify(const Markers& in) {
    if (IsFile(in.Path("QelricClient.db"))) return InstallKind::Other;
    const int distribution = LegacyDistributionScore(in);
    const int launcher = LegacyLauncherScore(in);
    const int developer = DeveloperBuildScore(in);
    if (distribution > std::max(launcher, developer)) return InstallKind::LegacyDistribution;
    if (launcher > std::max(distribution, developer)) return InstallKind::LegacyLauncher;
    if (developer > std::max(distribution, launcher)) return InstallKind::DeveloperBuild;
    return InstallKind::Other;
}

// Drops doubled separators, but for the two that start a network path.
std::string CollapseSeparators(std::string_view path) {
    std::string collapsed;
    for (const char c : path) {
        if (c != '/' || collapsed.size() < 2 || collapsed.back() != '/') collapsed += c;
    }
    return collapsed;
}

}  // namespace

InstallInfo DetectInstallKind(std::string workingDirectory) {
    std::ranges::replace(workingDirectory, '\\', '/');
    const InstallKind kind = Classify({workingDirectory});
    return {std::move(workingDirectory), kind};
}

const InstallInfo& GetInstallInfo() {
    static const InstallInfo info = DetectInstallKind(CurrentDirectoryPath());
    return info;
}

std::string GetRootDirectory(const InstallInfo& info) {
    if (info.kind == InstallKind::LegacyLauncher) return GetGameRootDirectory(info);
    if (info.kind != InstallKind::LegacyDistribution) return info.workingDirectory;

    constexpr std::string_view kLegacyFolder = "/SILO";
    std::string root = CollapseSeparators(info.workingDirectory);
    if (const size_t found = root.rfind(kLegacyFolder); found != std::string::npos) {
        const size_t end = found + kLegacyFolder.size();
        if (end == root.size() || root[end] == '/') root.resize(found);
    }
    return root;
}

std::string GetGameRootDirectory(const InstallInfo& info) {
    std::string path = CollapseSeparators(info.workingDirectory);
    if (path.ends_with('/')) path.pop_back();
    return path.substr(0, path.rfind('/') + 1) + "Game";
}

std::optional<std::string> GetLogsDirectory(const InstallInfo& info) {
    if (info.workingDirectory.empty()) return std::nullopt;
    std::string logs = GetRootDirectory(info) + "/Logs/";
    CreateDirectoryIfMissing(logs);
    return logs;
}

}  // namespace Tarn
