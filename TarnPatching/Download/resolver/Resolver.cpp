#include "TarnPatching/Download/resolver/Resolver.h"

#include "TarnPatching/Download/resolver/Addresses.h"
#include "core/Shortage.h"
#include "core/system/Process.h"
#include "core/text/Strings.h"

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
      thread_([this] { RunLoop(); }) {}

WaitableResult<AddressList> Resolver::Resolve(std::string hostname) {
    const std::lock_guard lock(mutex_);
    if (stopping_.IsCancelled()) return MakeReadyResult<AddressList>(MakeCancelledFailure());
    wake_.notify_one();
    return queue_.emplace_back(ResolveRequest{std::move(hostname)}).result;
}

void Resolver::Stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_.Cancel();
    }
    wake_.notify_one();
    const std::lock_guard lock(joinMutex_);
    if (thread_.joinable()) thread_.join();
}

void Resolver::RunLoop() {
    SetThreadName("Resolver");
    while (const std::optional<ResolveRequest> request = TakeRequest()) {
        request->result.SetResult(CatchShortage([&] { return Answer(request->hostname); }));
    }
}

// None only once the resolver has been stopped and its queue is empty.
std::optional<Resolver::ResolveRequest> Resolver::TakeRequest() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return !queue_.empty() || stopping_.IsCancelled(); });
    if (queue_.empty()) return std::nullopt;
    ResolveRequest request = std::move(queue_.front());
    queue_.pop_front();
    return request;
}

Maybe<AddressList> Resolver::Answer(const std::string& hostname) {
    TARN_TRY(CheckCancelled(&stopping_));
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
    Maybe<AddressList> result = resolve_(dohClient_.get(), hostname, servers, protocol, &stopping_);
    if (NeedsFallback(result)) {
        Failure failure = result.Ok() ? Failure("No addresses found") : result.GetFailure();
        LogVerboseFailure(logger_, AddFailureContext(failure, failureContext, hostname));
    }
    return result;
}

}  // namespace Tarn
