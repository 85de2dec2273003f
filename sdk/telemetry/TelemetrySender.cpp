#include "sdk/telemetry/TelemetrySender.h"

#include <array>
#include <tuple>

#include "sdk/remoting/Remoting.h"

namespace Tarn {
namespace {

template <class Enum, size_t Count>
const char* TextOf(Enum value, const std::array<const char*, Count>& texts) {
    const auto index = static_cast<size_t>(value);
    return index < Count ? texts[index] : "";
}

}  // namespace

const char* SliKindText(SliKind kind) { return TextOf(kind, std::array{"sli", "sli_game"}); }

const char* SliSourceText(SliSource source) {
    return TextOf(source, std::array{"client", "game", "server", "service", "user", "rest", "rtmp", "metric"});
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
