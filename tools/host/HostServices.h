#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/api/RouteTable.h"
#include "sdk/boundary/ApiCallResult.h"
#include "tools/host/DataStore.h"
#include "tools/host/Journal.h"

namespace Tarn::StandIn {

// A request that the plug-in has sent.
struct ServiceRequest {
    HostMethod method;
    std::string url;
    std::vector<BindingValue> arguments;
    TextMap parameters;  // of the route that it matched
};

struct TelemetryEvent {
    std::string protocol;  // "v1", "v3" or "sli"
    std::string name;
    TextMap fields;
};

// The host's REST-like services. From the start it serves the data-store and telemetry, and accepts a restart request
// and self-update information; any other URL gets 404. Requests are answered on the thread that sends them.
class HostServices {
public:
    // Returns a BindingValue, a RemotingError or a whole ApiCallResult.
    using Handler = std::function<ApiCallResult(const ServiceRequest&)>;

    HostServices();

    // Serves a route (see RouteTable.h), ahead of every handler that came before.
    void Handle(HostMethod method, std::string_view route, Handler handler);
    // Answers GET of the URL with the value.
    void Serve(std::string_view url, BindingValue value);

    ApiCallResult Answer(const HostRequest& record);

    DataStore installSettings;
    DataStore systemSettings;
    Journal<ServiceRequest> requests;
    Journal<TelemetryEvent> telemetry;

private:
    struct Service {
        RouteTable route;
        Handler handler;
    };

    void ServeDataStore(const std::string& name, DataStore& store);
    void ServeTelemetry(std::string_view route, const std::string& protocol);
    Handler FindHandler(ServiceRequest& request) const;

    mutable std::mutex mutex_;
    std::vector<Service> services_;  // the newest first
};

}  // namespace Tarn::StandIn
