#include "download/Resolver.h"

#include "core/Clock.h"
#include "core/Shortage.h"
#include "core/Strings.h"
#include "download/Addresses.h"

namespace Tarn {
namespace {

using PatchResolver::Protocol;

bool IsUsable(const Maybe<AddressList>& result) { return result.Ok() && !result->empty(); }

bool NeedsFallback(const Maybe<AddressList>& result) {
    return result.Ok() ? result->empty() : !IsCancelled(result.GetFailure());
}

}  // namespace

Resolver::Resolver(ClientOptions options, PatchLogger logger, ResolveFunction resolve)
    : options_(std::move(options)),
      logger_(std::move(logger)),
      resolve_(std::move(resolve)),
      dohClient_(options_.fallbackDohUrls.empty() ? nullptr : std::make_unique<HttpClient>(options_.httpClientOptions)),
      worker_({.threadName = "Resolver",
               .run =
                   [this](ResolveRequest& request, uint32_t) {
                       request.result.SetResult(CatchShortage([&] { return Answer(request.hostname); }));
                   },
               .abandon = [](ResolveRequest& request) { request.result.SetFailure(MakeCancelledFailure()); }}) {}

WaitableResult<AddressList> Resolver::Resolve(std::string hostname) {
    WaitableResult<AddressList> result;
    worker_.Submit(ResolveRequest{std::move(hostname), result});
    return result;
}

Maybe<AddressList> Resolver::Answer(const std::string& hostname) {
    if (IsAddressText(hostname)) return AddressList{hostname};

    LogWithFields(logger_, "Resolving hostname {hostname}", hostname);
    const SteadyTime start = SteadyNow();
    TARN_ASSIGN(AddressList addresses, ResolveWithFallbacks(hostname));
    LogWithFields(logger_, "Resolved hostname {hostname} in {duration:.3f} secs: {addresses}", hostname,
                  SecondsSince(start), JoinStrings(addresses, ", "));
    return addresses;
}

Maybe<AddressList> Resolver::ResolveWithFallbacks(const std::string& hostname) {
    Maybe<AddressList> result =
        Attempt(hostname, {}, Protocol::Dns, "Error performing default name resolution for {hostname}");

    if (const auto& servers = options_.fallbackNameServers; NeedsFallback(result) && !servers.empty()) {
        LogWithFields(logger_, "Resolving hostname {hostname} using fallback DNS servers: {nameservers}", hostname,
                      JoinStrings(servers, " "));
        result = Attempt(hostname, servers, Protocol::Dns, "Error performing fallback name resolution for {hostname}");
        if (IsUsable(result)) {
            LogStructuredEvent(logger_, "resolver.dns_fallback",
                               "Performed fallback name resolution for hostname {hostname}", hostname);
        }
    }

    if (const auto& urls = options_.fallbackDohUrls; NeedsFallback(result) && !urls.empty()) {
        LogWithFields(logger_, "Resolving hostname {hostname} using fallback DNS-over-HTTPS servers: {nameservers}",
                      hostname, JoinStrings(urls, " "));
        result = Attempt(hostname, urls, Protocol::DnsOverHttps,
                         "Error performing fallback DNS-over-HTTPS name resolution for {hostname}");
        if (IsUsable(result)) {
            LogStructuredEvent(logger_, "resolver.doh_fallback",
                               "Performed fallback DNS-over-HTTPS name resolution for hostname {hostname}", hostname);
        }
    }
    return result;
}

// The context goes into the log only: the caller gets the result as the lookup gave it.
Maybe<AddressList> Resolver::Attempt(const std::string& hostname, const std::vector<std::string>& servers,
                                     Protocol protocol, StaticText failureContext) {
    Maybe<AddressList> result = resolve_(dohClient_.get(), hostname, servers, protocol, worker_.StopToken());
    if (NeedsFallback(result)) {
        Failure failure = result.Ok() ? Failure("No addresses found") : result.GetFailure();
        LogVerboseFailure(logger_, AddFailureContext(failure, failureContext, hostname));
    }
    return result;
}

}  // namespace Tarn
