#include "plugin/telemetry/CdnBeacon.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "core/Strings.h"
#include "plugin/telemetry/ReportFields.h"
#include "sdk/ExternalWebRequest.h"

namespace Tarn::Client::QelPatch {
namespace {

// A connection that was busy no longer than this says little about throughput.
constexpr double kShortestMeasuredSeconds = 0.1;

using SamplesByJob = std::map<std::string, std::vector<std::string>>;

SamplesByJob CollectSamples(const std::vector<CdnMeasurementJob>& jobs, const DownloadStatistics& statistics) {
    SamplesByJob samples;
    const auto add = [&](const std::string& job, double value) {
        samples[job].push_back(std::to_string(Truncate<uint32_t>(value)));
    };
    for (const auto& [id, connection] : statistics.connections) {
        const auto job = std::ranges::find(jobs, connection.cdn, &CdnMeasurementJob::cdn);
        if (job == jobs.end()) continue;
        if (connection.ttfbMean > 0) add(job->latencyJob, connection.ttfbMean * 1000.0);
        if (connection.durationSum > kShortestMeasuredSeconds) {
            add(job->throughputJob, static_cast<double>(connection.bytes) * 8 * (0.001 / connection.durationSum));
        }
    }
    return samples;
}

std::string ToBase36(uint32_t number) {
    constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[number % kDigits.size()]);
        number /= kDigits.size();
    } while (number != 0);
    return text;
}

}  // namespace

std::optional<std::string> BuildBeaconUrl(const BeaconSettings& settings, const DownloadStatistics& statistics,
                                          uint32_t randomId) {
    if (settings.url.empty()) return std::nullopt;
    std::vector<std::string> results;
    for (const auto& [job, samples] : CollectSamples(settings.jobs, statistics)) {
        results.push_back(job + ":x|200|" + JoinStrings(samples, "|"));
    }
    if (results.empty()) return std::nullopt;
    // The samples stay clear of CheckedFormat, which would cut a long list in the middle of a number.
    return CheckedFormat("%1?v=%2&a=%3&x=%4&r=", settings.url, settings.version, settings.account, ToBase36(randomId)) +
           JoinStrings(results, ",");
}

void SendCdnMeasurementBeacon(const PluginConnection& host, const BeaconSettings& settings,
                              const DownloadStatistics& statistics) {
    if (std::optional<std::string> url = BuildBeaconUrl(settings, statistics, std::random_device()())) {
        SendExternalGetRequest(host, *std::move(url), [](const ExternalWebResult&) {});
    }
}

}  // namespace Tarn::Client::QelPatch
