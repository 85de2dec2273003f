#include "plugin/telemetry/CdnReport.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>

#include "plugin/telemetry/DownloadReports.h"
#include "plugin/telemetry/ReportFields.h"

namespace Tarn::Client::QelPatch {
namespace {

TelemetryFields DescribeServer(const ServerStatistics& server) {
    constexpr double kShortestDuration = 0.01;
    const double megabits = static_cast<double>(server.bytes) * 8 * 1e-6;
    TelemetryFields fields = MakeFields({
        {"operation_type", "cdn"},
        {"name", server.cdn},
        {"server_ip", server.server},
        {"last_host_ip", server.server},
        {"ip_version", IpVersion(server.server)},
        {"bytes_downloaded", server.bytes},
        {"downloaded_duration.milliseconds", WholeMilliseconds(server.durationSum)},
        {"latency.milliseconds", WholeMilliseconds(server.ttfbMean)},
        {"file_count", server.completedRequests},
        {"file_size.minimum", server.completedRequests == 0 ? 0 : server.minFileSize},
        {"file_size.maximum", server.maxFileSize},
        {"stall_count", server.stalledRequests},
        {"download_speed.mbps", megabits / std::max(server.durationSum, kShortestDuration)},
    });

    uint32_t failures = 0;
    const auto addCounts = [&](const char* keyFormat, const std::map<int32_t, uint32_t>& counts) {
        for (const auto& [code, count] : counts) {
            SetFields(fields, {{CheckedFormat(keyFormat, code), count}});
            failures += count;
        }
    };
    addCounts("failures.curl.%1", server.curlFailures);
    addCounts("failures.http.%1", server.httpFailures);
    SetFields(fields, {{"failures", failures}, {"retries", failures}});
    return fields;
}

TelemetryFields DescribeDownloadFailures(const DownloadFailure& first, uint32_t count) {
    TelemetryFields fields = BuildDownloadEventFields(first);
    SetFields(fields, {{"operation_type", "request"}, {"count", count}});
    return fields;
}

TelemetryFields DescribeResolutionFailures(const NameResolutionFailure& first, uint32_t count) {
    return MakeFields({
        {"operation_type", "dns"},
        {"success", "failure"},
        {"url", first.hostname},
        {"failure_description", first.message},
        {"error_code", first.errorCode},
        {"count", count},
    });
}

auto DownloadFailureGroupKey(const DownloadFailure& failure) {
    return std::tuple(failure.server, failure.errorCode, failure.responseCode, failure.stalled);
}

template <class Item>
struct Group {
    const Item* first = nullptr;
    uint32_t count = 0;
};

template <class Item, class KeyOf>
auto GroupBy(const std::vector<Item>& items, KeyOf keyOf) {
    std::map<std::remove_cvref_t<std::invoke_result_t<KeyOf, const Item&>>, Group<Item>> groups;
    for (const Item& item : items)
        ++groups.try_emplace(std::invoke(keyOf, item), Group<Item>{&item}).first->second.count;
    return groups;
}

}  // namespace

void SendCdnStatistics(const TelemetrySender& sender, const DownloadStatistics& statistics,
                       const ParentOperation& parent) {
    const auto send = [&](const std::string& eventName, TelemetryFields fields) {
        SetFields(fields, {
                              {"patcher", "chunking"},
                              {"product_name", parent.productName},
                              {"parent", parent.operationType},
                              {"uuid", parent.jobId},
                          });
        sender.SendTelemetryEventAsync(eventName, fields);
    };

    for (const auto& [address, server] : statistics.servers) send("silo__patcher_cdn", DescribeServer(server));
    for (const auto& [key, group] : GroupBy(statistics.downloadFailures, DownloadFailureGroupKey)) {
        send("silo__patcher_operation", DescribeDownloadFailures(*group.first, group.count));
    }
    for (const auto& [key, group] : GroupBy(statistics.nameResolutionFailures, &NameResolutionFailure::hostname)) {
        send("silo__patcher_operation", DescribeResolutionFailures(*group.first, group.count));
    }
}

}  // namespace Tarn::Client::QelPatch
