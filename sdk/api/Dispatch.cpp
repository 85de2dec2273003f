#include "sdk/api/Dispatch.h"

#include "sdk/api/RequestArguments.h"
#include "sdk/api/RouteTable.h"
#include "sdk/boundary/Guarded.h"
#include "sdk/boundary/HostMethod.h"
#include "sdk/boundary/HostResponses.h"

namespace Tarn {
namespace {

ApiCallResult DispatchRequest(const FunctionEntry& entry, const HostRequest& request) {
    RouteTable routes;
    routes.AddRoute(entry.method, entry.route.empty() ? entry.descriptor.name : entry.route);
    const std::optional<RouteMatch> match = routes.Match(ToHostMethod(request.method), ViewOf(request.url));
    if (!match) return MakeNotFoundError("Invalid function");

    const auto arguments = BindRequestArguments(entry, request, match->parameters);
    if (!arguments) return BindingResult::Error(arguments.GetFailure().Message());
    return entry.handler(entry, {*arguments, request.userWord});
}

}  // namespace

void HandleHostCall(HostResponse* response, const HostRequest* request) {
    const auto& entry = *static_cast<const FunctionEntry*>(request->userData);
    const auto answer = [&] { FillHostResponse(*response, DispatchRequest(entry, *request), &entry.registry); };
    if (RunGuarded(entry.descriptor.name.c_str(), answer)) return;

    // Allocates nothing, as memory may be what ran out.
    FreeHostResponse(response);
    *response = {.result = {.error = "Internal error"}, .status = 500, .contentType = "", .deleter = FreeHostResponse};
}

}  // namespace Tarn
