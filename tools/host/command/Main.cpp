// qel-host: checks, updates or repairs an install by playing the host application for the plug-in.

#include <algorithm>
#include <iostream>
#include <limits>

#include "core/Files.h"
#include "core/Process.h"
#include "data/Path.h"
#include "data/ReachablePath.h"
#include "tools/console/CommandLine.h"
#include "tools/console/Console.h"
#include "tools/host/command/HostSetup.h"
#include "tools/host/command/PatchSession.h"
#include "tools/host/command/ProgressDisplay.h"
#include "tools/host/command/TerminalText.h"

namespace Tarn::StandIn {
namespace {

constexpr int kUpToDate = 0;
constexpr int kFailed = 1;
constexpr int kUpdateNeeded = 2;

constexpr const char* kDownloadCapSetting = "patcher/max_download_speed_mbps";

constexpr const char* kFooter = R"(Commands:
  check    says whether the install needs an update or a repair
  update   brings the install to the current release, fetching only what it lacks
  repair   reads every byte of the game, and replaces what is damaged

The channel is a URL with its scheme (https://, http:// or file://) or a folder:
whatever lacks "://" is taken for a folder, cdn.example.com/live as well.

A run that --timeout or Ctrl-C stops leaves the next one the slices of files that
it has written and the chunks that it has set aside in DIR/Game.db-chunks; what it
had downloaded for a slice not yet written is downloaded again. A second Ctrl-C,
half a second or more after the first, ends the run at once.

The plug-in gets whatever follows "--" as the host's command line, such as
--verbose-patcher or --game-deploy-path=DIR. It logs to DIR/Logs/qel-host.log,
and the logs of the %d runs before are kept as qel-host.log.1 (the latest) to .%d.

Exit status: 0 up to date, 1 failed or stopped, 2 (check) an update or a repair
is needed.)";

struct Arguments {
    std::string command;
    std::string install;
    std::string plugin;  // when the user names none, the one beside this program (PluginBesideProgram)
    std::optional<double> timeout;
    PatcherSetup setup;
};

void DeclareArguments(CLI::App& app, Arguments& arguments) {
    PatcherSetup& setup = arguments.setup;
    // An empty path names nothing, and joined to a file's name it would name a file at the root.
    const CLI::Validator notEmpty([](const std::string& text) { return text.empty() ? "must not be empty" : ""; }, "");
    app.add_option("COMMAND", arguments.command)->check(CLI::IsMember({"check", "update", "repair"}))->required();
    app.add_option("--install", arguments.install, "The install; the game lands in DIR/Game")
        ->type_name("DIR")
        ->check(notEmpty)
        ->required();
    app.add_option("--channel", setup.channel, "The CDN that releases are published to: a URL, or a folder")
        ->type_name("URL|DIR")
        ->check(notEmpty)
        ->required();
    app.add_option("--patchline", setup.patchline, "Which of its releases to follow")->capture_default_str();
    app.add_option("--locale", setup.locale, "Selects the files with that tag")->capture_default_str();
    app.add_flag("--client", setup.client, "Also fetches updates of the client, into DIR/Update");
    app.add_option("--timeout", arguments.timeout, "Stops after that long; the next run goes on (see below)")
        ->type_name("SECS")
        ->check(CLI::Validator(
            [](const std::string& text) { return std::atof(text.c_str()) > 0 ? "" : "must be a positive number"; },
            ""));
    app.add_option("--plugin", arguments.plugin, "The plug-in, if not the one beside this program")
        ->type_name("FILE")
        ->check(notEmpty);
    app.footer(CheckedFormat(kFooter, kPreviousLogs, kPreviousLogs));
}

std::vector<std::string> TakeHostSwitches(std::vector<std::string>& words) {
    const auto separator = std::ranges::find(words, "--");
    if (separator == words.end()) return {};
    std::vector<std::string> switches(separator + 1, words.end());
    words.erase(separator, words.end());
    return switches;
}

// Empty when the program can't find its own folder. A start path relative to the working directory is read against it,
// so this runs before anything changes that.
std::string PluginBesideProgram() {
    const std::string program = GetExecutablePath(CurrentDirectoryPath());
    return program.empty() ? "" : JoinPath(GetParentPath(program), PluginFileName(kPatcherName));
}

// Paths mean what the system reads in them where the user typed them, also once the install is the working directory,
// so that every call, whatever form of the path it takes, finds the one folder. A path that some of them would read
// otherwise is refused here, before anything is made.
Maybe<void> MakePathsAbsolute(Arguments& arguments) {
    const std::string here = CurrentDirectoryPath();
    const auto makeAbsolute = [&](std::string& path) -> Maybe<void> {
        TARN_ASSIGN(const std::string read, ReachablePath(path));
        path = MakeAbsolutePath(read, here);
        return kSuccess;
    };
    TARN_TRY(makeAbsolute(arguments.install));
    TARN_TRY(makeAbsolute(arguments.plugin));
    std::string& channel = arguments.setup.channel;
    if (channel.find("://") == std::string::npos) TARN_TRY(makeAbsolute(channel));
    if (channel.ends_with('/')) channel.pop_back();
    return kSuccess;
}

Maybe<void> CheckForStop(SteadyTime start, std::optional<double> timeout) {
    if (StopRequested()) return Failure("Interrupted");
    if (timeout && SecondsSince(start) >= *timeout)
        return Failure::FromText(CheckedFormat("Timed out after %g s", *timeout));
    return kSuccess;
}

Maybe<void> Perform(PatchSession& session, const std::string& command) {
    TARN_TRY(session.Start());
    if (command == "update") return session.Update();
    if (command == "repair") return session.Repair();
    return kSuccess;
}

// The cap is the install's own, and so news to whoever reads why a run went slowly.
void NoteDownloadCap(HostLog& log, const DataStore& installSettings) {
    const std::optional<BindingValue> cap = installSettings.Get(kDownloadCapSetting);
    const int64_t megabits = cap && cap->IsInteger() ? cap->GetNumberAsInt64() : 0;
    if (megabits <= 0 || megabits > std::numeric_limits<uint32_t>::max()) return;  // none, or not one it takes
    log.Write(LogLine{LogLevel::Okay, CheckedFormat("Downloads are capped at %d Mbit/s by %s in %s", megabits,
                                                    kDownloadCapSetting, kInstallSettingsFile)});
}

Maybe<PatchSession::Findings> Run(Arguments arguments, SteadyTime start) {
    // Never a bare file name, which the loader would look for in the working directory.
    if (arguments.plugin.empty()) {
        return Failure("Couldn't find the folder of qel-host, where its plug-in lies: name the plug-in with --plugin");
    }
    TARN_TRY(MakePathsAbsolute(arguments));
    TARN_ASSIGN(const InstallLock lock, HoldInstall(arguments.install));
    TARN_TRY(EnterInstall(arguments.install));
    const Maybe<void> kept = KeepPreviousLogs(kLogFile, kPreviousLogs);
    HostLog log(kLogFile);
    if (!kept) log.Write(LogLine{LogLevel::Warn, std::string(kept.GetFailure().Message())});
    // The run goes on without its log, but whoever reads why it failed should know where not to look.
    if (!log.CreationProblem().empty()) {
        std::cerr << "qel-host: " << EscapeForTerminal(log.CreationProblem()) << "; the run goes on without it\n";
    }
    ProgressDisplay display(std::cout, GetTerminalColumns());

    HostOptions options = MakeHostOptions(arguments.setup);
    options.onLog = [&](const LogLine& line) { log.Write(line); };
    StandInHost host(std::move(options));
    bool closedOutputNoted = false;
    host.events.onResourceChange = [&](const ResourceChange& change) {
        if (change.uri != kProductStateUri) return;
        display.Show(change.data);
        // Nobody sees the progress any more, as when a pipe's reader has gone, and the run goes on as asked.
        if (!closedOutputNoted && display.OutputFailed()) {
            closedOutputNoted = true;
            log.Write(LogLine{LogLevel::Okay, "The output has closed; the run goes on to its end without showing it"});
        }
    };
    TARN_TRY(ConfigurePatcher(host, arguments.setup));
    NoteDownloadCap(log, host.services.installSettings);
    TARN_TRY(host.Load(arguments.plugin, kPatcherExport));

    PatchSession session(host, log, std::bind_front(CheckForStop, start, arguments.timeout));
    const Maybe<void> performed = Perform(session, arguments.command);
    host.Shutdown();
    display.EndLine();

    const Maybe<void> saved = host.services.installSettings.Save(kInstallSettingsFile);
    TARN_TRY(performed);
    TARN_TRY(saved);
    // An update or a repair says why it fails itself.
    if (const std::string& problem = session.GetFindings().verificationProblem;
        arguments.command == "check" && !problem.empty()) {
        return MakeFailure("The check failed: {reason}", problem);
    }
    return session.GetFindings();
}

int Report(const PatchSession::Findings& findings, double seconds) {
    if (findings.updateNeeded || findings.repairNeeded) {
        std::cout << (findings.repairNeeded ? "A repair is needed\n" : "An update is needed\n");
        if (!findings.damage.empty()) std::cout << "The check found: " << EscapeForTerminal(findings.damage) << "\n";
        return kUpdateNeeded;
    }
    if (findings.restartRequested) {
        std::cout << "The plug-in asks for a restart, to have the host apply the client update in \"Update\"\n";
    }
    std::cout << "Up to date";
    if (findings.operations > 0) {
        std::cout << CheckedFormat(": fetched %s in %.1f s", FormatBytes(static_cast<double>(findings.bytesFetched)),
                                   seconds);
    }
    std::cout << "\n";
    return kUpToDate;
}

int Main(std::vector<std::string> words) {
    const SteadyTime start = SteadyNow();
    Arguments arguments;
    arguments.setup.switches = TakeHostSwitches(words);
    CLI::App app("Checks, updates or repairs an install with the qel-patch plug-in.", "qel-host");
    DeclareArguments(app, arguments);
    if (const std::optional<int> status = ParseCommandLine(app, std::move(words))) return *status;
    if (arguments.plugin.empty()) arguments.plugin = PluginBesideProgram();

    CatchStopRequests();
    const Maybe<PatchSession::Findings> findings = Run(std::move(arguments), start);
    if (findings) return Report(*findings, SecondsSince(start));
    std::cerr << "qel-host: " << EscapeForTerminal(findings.GetFailure().Message()) << "\n";
    return kFailed;
}

}  // namespace
}  // namespace Tarn::StandIn

int main(int argc, char** argv) {
    if (!Tarn::OpenMissingStandardStreams("qel-host")) return 1;
    return Tarn::StandIn::Main(Tarn::GetArguments(argc, argv));
}
