#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/LogRecord.h"
#include "core/Maybe.h"
#include "sdk/PluginIdentity.h"
#include "sdk/api/RouteTable.h"
#include "tools/host/EventHub.h"
#include "tools/host/HostServices.h"
#include "tools/host/JobLoop.h"
#include "tools/host/Journal.h"
#include "tools/host/PluginCall.h"
#include "tools/host/PluginLibrary.h"
#include "tools/host/WebGateway.h"

namespace Tarn::StandIn {

struct LogLine {
    LogLevel level;
    std::string message;
};

struct HostOptions {
    PluginApiVersion version = OwnPluginApiVersion();
    HostClock clock = HostClock::Manual;
    std::vector<std::string> commandLine;
    std::string region = "NA";
    std::string locale = "en_US";
    // When set, it gets the plug-in's log instead of the journal. Called by any thread, one at a time.
    std::function<void(const LogLine&)> onLog;
};

// Plays the host application for one plug-in, which it reaches only through HostAbi.h:
//
//     StandInHost host;
//     TARN_TRY(host.services.systemSettings.SetJson("patcher", R"({"channel": "https://example.com"})"));
//     TARN_TRY(host.Load(PluginFileName("qel-patch"), "load_qel_patch"));
//     host.Initialize();
//     host.jobs.Advance(10);
//     BindingValue status = host.Call(HostMethod::Get, "/qel-patch/v1/status").value;
//
// The thread that calls it is the host's thread.
class StandInHost {
public:
    explicit StandInHost(HostOptions options = {});
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;
    ~StandInHost() { Shutdown(); }

    // Loads a library and registers its plug-in. A plug-in that refuses the host's version ends the process.
    Maybe<void> Load(const std::string& path, const std::string& exportName);
    // Registers a plug-in that is linked into this program.
    void Register(const std::function<void(HostBlock*)>& entry);
    // The result of the plug-in's init entry.
    bool Initialize();
    // Shuts the plug-in down and unloads it; whatever it has left with the host is dropped. The journals and the
    // settings stay, and another plug-in may follow.
    void Shutdown();

    // What the plug-in wrote at registration. All zero when there is none.
    const HostBlock& GetBlock() const { return block_; }

    // Calls the function that the manifest has for the method and URL, or answers with 404.
    CallOutcome Call(const PluginCall& call);
    CallOutcome Call(HostMethod method, std::string url) { return Call({method, std::move(url)}); }

    // Also tells the plug-in of the update.
    void SetRegionLocale(const std::string& region, const std::string& locale);

    std::vector<std::string> LogMessages() const;

    JobLoop jobs;
    HostServices services;
    EventHub events;
    WebGateway web;
    Journal<LogLine> log;
    // What the plug-in has said of events and resources, as "subscribe NAME FLAG", "unsubscribe NAME", "observe URI",
    // "unobserve URI" and "notify CHANGE". A call with another's connection handle is ignored.
    Journal<std::string> notices;

private:
    // The entries find their host through the table.
    struct Table : CoreApi {
        StandInHost* host;
    };
    static StandInHost& Of(const CoreApi* table) { return *static_cast<const Table*>(table)->host; }

    void ProvideRequests();
    void ProvideEvents();
    void ProvideJobsAndLog();
    // Returns whether the handle is the plug-in's.
    bool Notice(HostWord connection, std::string notice);

    const HostOptions options_;
    Table table_{{}, this};
    const HostApi api_{&table_, reinterpret_cast<HostWord>(this)};

    PluginLibrary library_;
    HostBlock block_{};
    RouteTable routes_;  // in the order of the manifest's functions
    std::atomic<bool> stopping_ = false;
};

}  // namespace Tarn::StandIn
