#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/PatchLogger.h"
#include "core/WaitableResult.h"
#include "core/WorkerPool.h"
#include "download/ClientOptions.h"
#include "download/Lookups.h"

namespace Tarn {

// Resolves host names one after another on a thread of its own: through the system's resolver, then the fallback name
// servers, then DNS-over-HTTPS, until one of them finds an address. Any thread may ask it.
class Resolver {
public:
    Resolver(ClientOptions options, PatchLogger logger, ResolveFunction resolve);

    // Returns at once. An address resolves to itself. When no method finds one, the result is that of the last method
    // tried, which may be an empty list.
    WaitableResult<AddressList> Resolve(std::string hostname);

    // Ends the running lookup, the queued ones and all later ones with Cancelled, and waits for the thread. The
    // owner may call it more than once; destruction does the same.
    void Stop() { worker_.Stop(); }

private:
    struct ResolveRequest {
        std::string hostname;
        WaitableResult<AddressList> result;
    };

    Maybe<AddressList> Answer(const std::string& hostname);
    Maybe<AddressList> ResolveWithFallbacks(const std::string& hostname);
    Maybe<AddressList> Attempt(const std::string& hostname, const std::vector<std::string>& servers,
                               PatchResolver::Protocol protocol, StaticText failureContext);

    const ClientOptions options_;
    const PatchLogger logger_;
    const ResolveFunction resolve_;
    const std::unique_ptr<HttpClient> dohClient_;  // null without DNS-over-HTTPS endpoints
    WorkerPool<ResolveRequest> worker_;
};

}  // namespace Tarn
