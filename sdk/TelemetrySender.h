// Entry header.
#pragma once

#include <cstdint>
#include <future>
#include <string>

#include "core/Maybe.h"
#include "sdk/boundary/HostViews.h"
#include "sdk/boundary/PluginConnection.h"

namespace Tarn {

using TelemetryFields = TextMap;

// Of a service-level indicator event.
enum class SliKind : uint32_t { Sli, SliGame };
enum class SliSource : uint32_t { Client, Game, Server, Service, User, Rest, Rtmp, Metric };

// Empty for an unknown number.
const char* SliKindText(SliKind kind);
const char* SliSourceText(SliSource source);

// Sends telemetry through the host. Any thread may call it, and blocks for one host request. Names go into the
// request's path as they are.
class TelemetrySender {
public:
    explicit TelemetrySender(const PluginConnection& plugin) : plugin_(plugin) {}

    // Protocol version 1. The future is ready when it is returned.
    std::future<Maybe<void>> SendTelemetryEventAsync(const std::string& eventName, const TelemetryFields& fields) const;
    // Protocol version 3.
    void PostTelemetryEvent(const std::string& eventName, const TelemetryFields& fields) const;
    // The host passes on only the first event of a key.
    void SendSliEventOnce(SliKind kind, const std::string& key, SliSource source,
                          const TelemetryFields& fields = {}) const;

private:
    const PluginConnection& plugin_;
};

}  // namespace Tarn
