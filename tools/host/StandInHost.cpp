#include "tools/host/StandInHost.h"

#include "sdk/boundary/HostResponses.h"

namespace Tarn::StandIn {
namespace {

constexpr const char* kRegionLocaleUri = "/tarnclient/region-locale";

// Keeps a plug-in that polls and yields from spinning.
constexpr std::chrono::milliseconds kYieldPause(1);

void IgnoreNumberedEntries(CoreApi& table) {
    const auto ignore = [](auto...) {};
    table.call2 = table.call7 = ignore;
    table.call6 = ignore;
    table.call13 = ignore;
    table.call14 = ignore;
    table.call15 = ignore;
    table.call16 = ignore;
    table.call20 = ignore;
    table.call21 = ignore;
    table.call22 = table.call23 = ignore;
}

}  // namespace

StandInHost::StandInHost(HostOptions options) : jobs(options.clock), options_(std::move(options)) {
    ProvideRequests();
    ProvideEvents();
    ProvideJobsAndLog();
    IgnoreNumberedEntries(table_);

    BindingValue arguments;
    arguments.MakeCollection();
    for (const std::string& argument : options_.commandLine) arguments.AppendElement().SetString(argument);
    services.Serve("/tarnclient/command-line-args", std::move(arguments));
    SetRegionLocale(options_.region, options_.locale);
}

Maybe<void> StandInHost::Load(const std::string& path, const std::string& exportName) {
    Shutdown();
    TARN_ASSIGN(PluginLibrary library, OpenPluginLibrary(path, exportName));
    Register(library.entry);
    library_ = std::move(library);
    return kSuccess;
}

void StandInHost::Register(const std::function<void(HostBlock*)>& entry) {
    Shutdown();
    block_ = {options_.version.versionMajor, options_.version.versionMinor, options_.version.versionPatch};
    entry(&block_);
    for (const HostFunction& function : SpanOf(block_.manifest->functions)) {
        routes_.AddRoute(function.method, *function.route ? function.route : function.name);
    }
}

bool StandInHost::Initialize() { return block_.plugin && block_.entries->init(block_.plugin, &api_); }

void StandInHost::Shutdown() {
    if (!block_.plugin) return;
    stopping_ = true;
    web.CompleteAll();
    block_.entries->shutdown(block_.plugin);
    stopping_ = false;

    jobs.DropJobs();
    events.UnsubscribeAll();
    routes_ = {};
    block_ = {};
    library_ = {};
}

CallOutcome StandInHost::Call(const PluginCall& call) {
    const std::optional<RouteMatch> match = routes_.Match(call.method, call.url);
    if (!match) return {.error = "No such endpoint", .status = 404};
    return CallFunction(SpanOf(block_.manifest->functions)[match->route], call);
}

void StandInHost::SetRegionLocale(const std::string& region, const std::string& locale) {
    BindingValue value;
    value.GetOrAddField("region").SetString(region);
    value.GetOrAddField("locale").SetString(locale);
    services.Serve(kRegionLocaleUri, value);
    events.ChangeResource(kRegionLocaleUri, PluginResourceEventType::Update, std::move(value));
}

std::vector<std::string> StandInHost::LogMessages() const {
    std::vector<std::string> messages;
    for (LogLine& line : log.All()) messages.push_back(std::move(line.message));
    return messages;
}

void StandInHost::ProvideRequests() {
    table_.sendRequest = [](CoreApi::Self table, HostResponse* response, const HostRequest* request) noexcept {
        StandInHost& host = Of(table);
        const bool connected = request->userWord == host.api_.connection;
        FillHostResponse(
            *response, connected ? host.services.Answer(*request) : RemotingError{401, "Unknown connection"}, nullptr);
    };
    table_.sendExternalWebRequest = [](CoreApi::Self table, ExternalWebResponseRecord* response,
                                       const ExternalWebRequestRecord* request) noexcept {
        StandInHost& host = Of(table);
        host.web.Accept(*request, response);
        // Only the completion frees a request, and none may come after shutdown.
        if (host.stopping_) return host.web.CompleteAll();
        host.jobs.Post("Web request", [&host] { host.web.CompleteAll(); });
    };
}

void StandInHost::ProvideEvents() {
    table_.sendEvent = [](CoreApi::Self table, const HostEvent* event) noexcept { Of(table).events.Receive(*event); };
    table_.subscribeEvent = [](CoreApi::Self table, const char* name, HostWord connection,
                               void (*callback)(const HostEvent*), void* context, uint32_t flag) noexcept {
        if (Of(table).Notice(connection, CheckedFormat("subscribe %1 %2", name, flag))) {
            Of(table).events.Subscribe(name, callback, context);
        }
    };
    table_.unsubscribeEvent = [](CoreApi::Self table, const char* name, HostWord connection) noexcept {
        if (Of(table).Notice(connection, CheckedFormat("unsubscribe %1", name))) Of(table).events.Unsubscribe(name);
    };
    table_.startObservingResource = [](CoreApi::Self table, const char* uri, HostWord connection) noexcept {
        Of(table).Notice(connection, CheckedFormat("observe %1", uri));
    };
    table_.stopObservingResource = [](CoreApi::Self table, const char* uri, HostWord connection) noexcept {
        Of(table).Notice(connection, CheckedFormat("unobserve %1", uri));
    };
    table_.notifyResourceEvent = [](CoreApi::Self table, const char* change, HostWord connection) noexcept {
        Of(table).Notice(connection, CheckedFormat("notify %1", change));
    };
}

void StandInHost::ProvideJobsAndLog() {
    table_.schedule = [](CoreApi::Self table, const char* label, void (*callback)(void*), void* context,
                         double delaySeconds, HostWord) noexcept {
        Of(table).jobs.Post(label, std::bind_front(callback, context), delaySeconds);
    };
    table_.beginYield = [](CoreApi::Self, const char*, HostWord) noexcept {};
    table_.yield = [](CoreApi::Self table) noexcept {
        JobLoop& loop = Of(table).jobs;
        if (!loop.RunDueJobs()) loop.WaitForJob(SteadyNow() + kYieldPause);
    };
    table_.endYield = [](CoreApi::Self) noexcept { return uint64_t{0}; };
    table_.log = [](CoreApi::Self table, int32_t level, const char* message) noexcept {
        StandInHost& host = Of(table);
        const LogLine line{static_cast<LogLevel>(level), message};
        if (host.options_.onLog) return host.options_.onLog(line);
        host.log.Add(line);
    };
}

bool StandInHost::Notice(HostWord connection, std::string notice) {
    if (connection != api_.connection) return false;
    notices.Add(std::move(notice));
    return true;
}

}  // namespace Tarn::StandIn
