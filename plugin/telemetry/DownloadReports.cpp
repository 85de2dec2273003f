#include "plugin/telemetry/DownloadReports.h"

#include <tuple>

#include <curl/curl.h>

#include "plugin/PatchEvents.h"
#include "plugin/telemetry/ReportFields.h"

namespace Tarn::Client::QelPatch {
namespace {

FailureCode ClassifyStatus(int32_t status) {
    if (status == 404 || status == 405 || status >= 500) return FailureCode::DownloaderServerError;
    if (status == 401 || status == 403) return FailureCode::DownloaderAuthorization;
    return FailureCode::Unspecified;
}

}  // namespace

DownloadFailure BuildDownloadReport(const Failure& failure) {
    // A failure of the downloader has the same fields as its event.
    RequestFailedEvent event;
    for (const auto& descriptor : RequestFailedEvent::Schema()) {
        const Field* field = failure.GetFields().Find(descriptor.name);
        if (field) std::ignore = descriptor.setter(event, *field);
    }
    return ToDownloadFailure(event, std::string(failure.Message()));
}

TelemetryFields BuildDownloadEventFields(const DownloadFailure& failure) {
    return MakeFields({
        {"success", "failure"},
        {"cdn", failure.cdn},
        {"last_host_ip", failure.server},
        {"ip_version", IpVersion(failure.server)},
        {"request_id", failure.remoteId},
        {"cache", failure.cache},
        {"url", failure.url},
        {"range_count", failure.ranges},
        {"size", failure.size},
        {"bytes_downloaded_total", failure.downloadedBytes},
        {"download_duration_secs", WholeMilliseconds(failure.duration)},  // milliseconds, despite the name
        {"curl_code", failure.stalled ? int32_t{CURLE_OPERATION_TIMEDOUT} : failure.errorCode},
        {"http_code", failure.responseCode},
        {"failure_description", failure.message},
        {"stalled", failure.stalled},
        {"cert_count", failure.certCount},
        {"cert_subject", failure.certSubject},
        {"cert_issuer", failure.certIssuer},
        {"cert_serial", failure.certSerial},
    });
}

void AddServerFields(TelemetryFields& fields, const DownloadStatistics& statistics) {
    if (statistics.servers.empty()) return;
    const ServerStatistics& first = statistics.servers.begin()->second;
    SetFields(fields, {{"cdn", first.cdn}, {"last_host_ip", first.server}});
}

FailureCode ClassifyTransferFailure(int32_t errorCode, int32_t responseCode, bool stalled) {
    if (stalled) return FailureCode::DownloaderConnection;
    switch (errorCode) {
        case CURLE_OK:
            return ClassifyStatus(responseCode);
        case CURLE_COULDNT_RESOLVE_HOST:
            return FailureCode::AddressResolution;
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return FailureCode::DownloaderConnection;
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return FailureCode::DownloaderServerError;
        default:
            return FailureCode::Unspecified;
    }
}

}  // namespace Tarn::Client::QelPatch
