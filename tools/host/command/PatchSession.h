#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/Maybe.h"
#include "tools/host/StandInHost.h"
#include "tools/host/command/HostLog.h"

namespace Tarn::StandIn {

inline constexpr const char* kProductStateUri = "/qel-patch/v1/products/qelric/state";

// Asks of a loaded patcher plug-in what the client's window would, and waits for the outcome. Each call runs the host's
// jobs until the plug-in is idle. When a check or an operation fails, so does the call, with the plug-in's message, and
// the last problem of the log when the stop condition or the plug-in's watchdog ended it.
class PatchSession {
public:
    // Says why the wait should end; asked at least ten times a second. The plug-in is then told to stop.
    using StopCondition = std::function<Maybe<void>()>;

    struct Findings {
        bool updateNeeded = false;
        bool repairNeeded = false;
        bool restartRequested = false;  // for a client update that waits in "Update"
        uint32_t operations = 0;        // the updates and repairs that have succeeded
        uint64_t bytesFetched = 0;      // by those
        std::string damage;             // why the last check of an install found it wanting, when it says why
        // Why the plug-in could not verify an install, such as something at its database's name that it leaves where it
        // is, which an update would fail on too; empty when it could.
        std::string verificationProblem;
    };

    PatchSession(StandInHost& host, HostLog& log, StopCondition keepGoing)
        : host_(host), log_(log), keepGoing_(std::move(keepGoing)) {}

    // Initialises the plug-in, which verifies the install, migrates a legacy one and asks the CDN for the release.
    Maybe<void> Start();
    // Goes on until no component needs anything.
    Maybe<void> Update();
    // Reads every byte of the game first.
    Maybe<void> Repair();

    const Findings& GetFindings() const { return findings_; }

private:
    Maybe<BindingValue> Call(const PluginCall& call);
    Maybe<void> RunOperation(const std::string& request);
    Maybe<void> WaitUntilIdle();
    Maybe<bool> IsIdle();
    Maybe<void> ReadJournals();
    Maybe<void> ReadOutcome(TextMap& report);
    Failure Stop(const Failure& reason);

    StandInHost& host_;
    HostLog& log_;
    const StopCondition keepGoing_;
    Findings findings_;
    bool releaseKnown_ = false;
};

}  // namespace Tarn::StandIn
