// Entry header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Maybe.h"
#include "download/HttpClient.h"

namespace Tarn {

class PatchFileSystem;

namespace PatchDownloader {

// The transport behind one connection slot. Only the downloader's thread uses it. No callback runs once it is
// destroyed.
class Client {
public:
    virtual ~Client() = default;

    // Returns the request's ID. The response always goes to onComplete, on any thread and perhaps before this returns.
    virtual uint64_t FetchUrl(HttpRequest request) = 0;
    // Blocks until the request has completed. Ignores one that had.
    virtual void CancelRequest(uint64_t requestId) = 0;
};

// A client that answers "file://" URLs and plain paths from the file system, and sends the rest over HTTP. The file
// system must outlive it; without one it refuses local files. Never fails.
Maybe<std::unique_ptr<Client>> CreateClient(PatchFileSystem* fileSystem, const HttpClient::Options& options);

// Usually std::bind_front(CreateClient, &fileSystem).
using ClientFactory = std::function<Maybe<std::unique_ptr<Client>>(const HttpClient::Options&)>;

}  // namespace PatchDownloader
}  // namespace Tarn
