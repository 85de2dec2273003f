#include "download/downloader/ConnectionSlot.h"

namespace Tarn {

Maybe<void> ConnectionSlot::Connect(const HostPort& server, const std::string& address,
                                    const HttpClient::Options& options,
                                    const PatchDownloader::ClientFactory& createClient) {
    // An IPv6 literal needs no pin, and libcurl would refuse the whole list over its colons.
    if (!server.host.starts_with('[')) {
        std::string& pinned = pinnedAddresses[CheckedFormat("%1:%2", server.host, server.port)];
        if (pinned != address) client.reset();
        pinned = address;
    }
    if (client) return kSuccess;

    HttpClient::Options pinnedOptions = options;
    for (const auto& [hostAndPort, pinned] : pinnedAddresses) {
        pinnedOptions.resolveEntries.push_back(CheckedFormat("%1:%2", hostAndPort, pinned));
    }
    TARN_ASSIGN(client, createClient(pinnedOptions), "Error creating HTTP connection");
    return kSuccess;
}

}  // namespace Tarn
