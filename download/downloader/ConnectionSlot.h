#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "download/TransferOutcome.h"
#include "download/downloader/Client.h"
#include "download/downloader/Url.h"

namespace Tarn {

// One of a downloader's connections, which carries one transfer at a time. Only the downloader's thread changes it.
struct ConnectionSlot {
    // Makes sure of a client that reaches the server at the address. The client resolves no name that the slot has met:
    // it is told them all when it is made, and so is replaced when one changes. Fails with the factory's failure.
    Maybe<void> Connect(const HostPort& server, const std::string& address, const HttpClient::Options& options,
                        const PatchDownloader::ClientFactory& createClient);

    uint32_t index = 0;
    std::unique_ptr<PatchDownloader::Client> client;
    std::map<std::string, std::string> pinnedAddresses;  // by "host:port"
    TransferOutcome lastOutcome;                         // its address is that of the running transfer, if there is one
};

}  // namespace Tarn
