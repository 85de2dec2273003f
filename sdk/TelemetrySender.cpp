#include "sdk/TelemetrySender.h"

#include <array>
#include <tuple>

#include "core/EnumName.h"
#include "sdk/Remoting.h"

namespace Tarn {

const char* SliKindText(SliKind kind) { return EnumName(kind, std::array{"sli", "sli_game"}); }

const char* SliSourceText(SliSource source) {
    return EnumName(source, std::array{"client", "game", "server", "service", "user", "rest", "rtmp", "metric"});
}

std::future<Maybe<void>> TelemetrySender::SendTelemetryEventAsync(const std::string& eventName,
                                                                  const TelemetryFields& fields) const {
    std::promise<Maybe<void>> outcome;
    outcome.set_value(SendRemotingCommand(plugin_, HostMethod::Post, "/telemetry/v1/events/" + eventName, fields));
    return outcome.get_future();
}

void TelemetrySender::PostTelemetryEvent(const std::string& eventName, const TelemetryFields& fields) const {
    std::ignore = SendRemotingCommand(plugin_, HostMethod::Post, "/telemetry/v3/events/" + eventName, fields);
}

void TelemetrySender::SendSliEventOnce(SliKind kind, const std::string& key, SliSource source,
                                       const TelemetryFields& fields) const {
    std::ignore = SendRemotingCommand(plugin_, HostMethod::Post, "/telemetry/v1/sli/send-event-once/" + key,
                                      std::string(SliKindText(kind)), std::string(SliSourceText(source)), fields);
}

}  // namespace Tarn
