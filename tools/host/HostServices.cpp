/*
 * Answers requests to the host from a list of routes, each with its handler. The constructor
 * registers the settings, telemetry and process routes, and Handle and Serve can add others later.
 * Answer converts the arguments, looks up the handler, journals the request and then runs the
 * handler. The mutex guards the list of routes only and is free again while a handler runs.
 */
#include "tools/host/HostServices.h"

#include "sdk/boundary/HostValues.h"

namespace Tarn::StandIn {
namespace {

RemotingError BadRequest(std::string_view reason) { return {400, std::string(reason)}; }

}  // namespace

HostServices::HostServices() {
    ServeDataStore("install-settings", installSettings);
    ServeDataStore("system-settings", systemSettings);
    ServeTelemetry("/telemetry/v1/events/{+name}", "v1");
    ServeTelemetry("/telemetry/v3/events/{+name}", "v3");
    ServeTelemetry("/telemetry/v1/sli/send-event-once/{+name}", "sli");

    // Reports success and does nothing more; the request can still be seen in the journal.
    const auto accept = [](const ServiceRequest&) { return ApiCallResult(); };
    Handle(HostMethod::Post, "/process-control/v1/process/restart", accept);
    Handle(HostMethod::Put, "/tarnclient/v1/self-update-info", accept);
}

void HostServices::ServeDataStore(const std::string& name, DataStore& store) {
    // In URI templates the plus sign lets a value keep its slashes, as a key like
    // "patcher/locales" needs.
    const std::string route = "/data-store/v1/" + name + "/{+key}";
    Handle(HostMethod::Get, route, [&store](const ServiceRequest& request) -> ApiCallResult {
        std::optional<BindingValue> value = store.Get(request.parameters.at("key"));
        if (!value) return MakeNotFoundError("The setting is not set");
        return *std::move(value);
    });
    Handle(HostMethod::Post, route, [&store](const ServiceRequest& request) -> ApiCallResult {
        // Unsetting a key takes an argument too, an empty value; a request with no argument is
        // refused.
        if (request.arguments.size() != 1) return BadRequest("Expected the setting's value");
        store.Set(request.parameters.at("key"), request.arguments.front());
        return {};
    });
}

void HostServices::ServeTelemetry(std::string_view route, const std::string& protocol) {
    // The protocol is captured by value because the handler outlives this call.
    Handle(HostMethod::Post, route, [this, protocol](const ServiceRequest& request) -> ApiCallResult {
        if (request.arguments.empty()) return BadRequest("Expected the event's fields");
        TelemetryEvent event{protocol, request.parameters.at("name")};
        for (const auto& [name, value] : request.arguments.back().Fields()) event.fields[name] = value.GetString();
        telemetry.Add(std::move(event));
        return {};
    });
}

void HostServices::Handle(HostMethod method, std::string_view route, Handler handler) {
    Service service{.handler = std::move(handler)};
    service.route.AddRoute(method, route);
    const std::lock_guard lock(mutex_);
    // The newest route goes first and wins, so a later Handle or Serve can override one that the
    // constructor registered.
    services_.insert(services_.begin(), std::move(service));
}

void HostServices::Serve(std::string_view url, BindingValue value) {
    Handle(HostMethod::Get, url, [value = std::move(value)](const ServiceRequest&) { return value; });
}

HostServices::Handler HostServices::FindHandler(ServiceRequest& request) const {
    const std::lock_guard lock(mutex_);
    for (const Service& service : services_) {
        if (std::optional<RouteMatch> match = service.route.Match(request.method, request.url)) {
            request.parameters = std::move(match->parameters);
            // Returned as a copy, because an insert after the unlock may move the list's elements.
            return service.handler;
        }
    }
    return [](const ServiceRequest&) { return MakeNotFoundError(); };
}

ApiCallResult HostServices::Answer(const HostRequest& record) {
    ServiceRequest request{record.method, record.url};
    for (const HostArgument& argument : SpanOf(record.arguments)) {
        BindingResult read = HostValueToValue(argument.value, "argument");
        // Returns before the journal is written, so a request with an unreadable argument leaves
        // no entry there.
        if (!read.IsOk()) return BadRequest(read.GetError());
        request.arguments.push_back(std::move(read.Value()));
    }
    const Handler handler = FindHandler(request);
    // Comes after the lookup, which fills in the route's parameters, so the entry includes them.
    // Requests that match no route are journaled too.
    requests.Add(request);
    return handler(request);
}

}  // namespace Tarn::StandIn
