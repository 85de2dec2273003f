#include "tools/host/command/PatchSession.h"

#include <tuple>

#include "core/Strings.h"

namespace Tarn::StandIn {
namespace {

constexpr std::chrono::milliseconds kStopPollInterval(100);

PluginCall ProductRequest(const std::string& name) {
    return {HostMethod::Post, "/qel-patch/v1/products/qelric/" + name};
}

// A run that is stopped for taking too long ends with a reason that says only that; what held it up is in the log.
Failure WithLastProblem(const Failure& reason, const std::string& problem) {
    return problem.empty() ? reason : MakeFailure("{reason}. The last problem: {problem}", reason.Message(), problem);
}

}  // namespace

Maybe<void> PatchSession::Start() {
    if (!host_.Initialize()) return Failure("The plug-in failed to initialise");
    TARN_TRY(Call(ProductRequest("start-checking-request")));
    // Until the window is visible, the plug-in keeps off the disk for ten seconds.
    TARN_TRY(Call({.method = HostMethod::Put, .url = "/qel-patch/v1/ux", .body = R"({"visible": true})"}));
    // Then it verifies the install at once, in a job of this thread. What that finds, such as the missing manifest of a
    // fresh install, the state says, and no problem of the check that the wait is for.
    host_.jobs.RunDueJobs();
    log_.TakeLastProblem();
    return WaitUntilIdle();
}

Maybe<void> PatchSession::Update() {
    if (findings_.repairNeeded) TARN_TRY(RunOperation("partial-repair-request"));
    // A client update ends with a request for a restart, and leaves the game to the next round.
    while (findings_.updateNeeded) TARN_TRY(RunOperation("start-patching-request"));
    return kSuccess;
}

Maybe<void> PatchSession::Repair() {
    findings_.repairNeeded = true;
    return Update();
}

Maybe<BindingValue> PatchSession::Call(const PluginCall& call) {
    CallOutcome outcome = host_.Call(call);
    if (!outcome.Ok()) return Failure::FromText(*std::move(outcome.error));
    return std::move(outcome.value);
}

Maybe<void> PatchSession::RunOperation(const std::string& request) {
    log_.TakeLastProblem();  // that the install needs work is no news
    const uint32_t before = findings_.operations;
    TARN_TRY(Call(ProductRequest(request)));
    TARN_TRY(WaitUntilIdle());
    if (findings_.operations == before) return MakeFailure("The plug-in ignored the {request}", request);
    return kSuccess;
}

Maybe<void> PatchSession::WaitUntilIdle() {
    for (;;) {
        host_.jobs.RunDueJobs();
        TARN_TRY(ReadJournals());
        TARN_ASSIGN(const bool idle, IsIdle());
        if (idle) return kSuccess;
        if (const Maybe<void> verdict = keepGoing_(); !verdict) return Stop(verdict.GetFailure());
        host_.jobs.WaitForJob(SteadyNow() + kStopPollInterval);
    }
}

Maybe<bool> PatchSession::IsIdle() {
    TARN_ASSIGN(const BindingValue state, Call({.url = kProductStateUri}));
    findings_.updateNeeded = state.FindField("isUpdateAvailable").GetBool();
    findings_.repairNeeded = state.FindField("isCorrupted").GetBool();
    return releaseKnown_ && state.FindField("action").GetString() == "Idle";
}

Maybe<void> PatchSession::ReadJournals() {
    for (const ServiceRequest& request : host_.services.requests.Take()) {
        if (request.url == "/process-control/v1/process/restart") findings_.restartRequested = true;
    }
    host_.events.ForgetHistory();

    Maybe<void> result = kSuccess;
    for (TelemetryEvent& event : host_.services.telemetry.Take()) {
        log_.Write(event);
        if (result && event.name == "silo__patcher_operation") result = ReadOutcome(event.fields);
    }
    return result;
}

// Of all that the plug-in tells its host, only these reports say why something failed.
Maybe<void> PatchSession::ReadOutcome(TextMap& report) {
    const std::string& type = report["operation_type"];
    if (type == "verification") {
        // A verification that failed on what it found tells of damage, which the state says; one that failed on what
        // stands in its way, as a file that another holds or that it may not touch, tells that it could not look.
        const std::string& code = report["failure_identifier"];
        const bool couldNotLook = code == "FileLocked" || code == "AccessDenied";
        (couldNotLook ? findings_.verificationProblem : findings_.damage) = report["failure_description"];
    }
    const bool isOperation = type == "update" || type == "repair";
    const bool isFirstCheck = type == "check" && !releaseKnown_;
    if (!isOperation && !isFirstCheck) return kSuccess;

    if (report["success"] != "success") {
        const Failure failed = MakeFailure("The {operation} failed: {reason}", type, report["failure_description"]);
        // Set when the plug-in's watchdog has stopped an operation that made no progress for minutes.
        return report["timed_out"] == "true" ? WithLastProblem(failed, log_.LastWarning()) : failed;
    }
    releaseKnown_ = true;
    if (isOperation) {
        findings_.damage.clear();  // the operation has mended it
        ++findings_.operations;
        findings_.bytesFetched += ParseUnsignedInteger(report["total_download_bytes"]).ValueOr(0);
    }
    return kSuccess;
}

Failure PatchSession::Stop(const Failure& reason) {
    const std::string problem = log_.TakeLastProblem();
    std::ignore = Call(ProductRequest("stop-patching-request?restart=false"));
    host_.jobs.RunDueJobs();
    std::ignore = ReadJournals();
    return WithLastProblem(reason, problem);
}

}  // namespace Tarn::StandIn
