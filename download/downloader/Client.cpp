#include "download/downloader/Client.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "download/downloader/LocalFileTransport.h"
#include "download/downloader/Url.h"

namespace Tarn::PatchDownloader {

namespace {

HttpResponse MakeLocalResponse(const Maybe<void>& result) {
    HttpResponse response{.success = result.Ok(), .primaryIp = std::string(kLocalAddress)};
    if (!result) {
        // A code of 0 would mean that the transport had no error.
        response.curlCode = static_cast<int32_t>(std::max(static_cast<uint32_t>(result.GetFailure().GetCode()), 1u));
        response.errorText = result.GetFailure().Message();
    }
    return response;
}

class StandardClient final : public Client {
public:
    StandardClient(PatchFileSystem* fileSystem, HttpClient::Options options)
        : fileSystem_(fileSystem), options_(std::move(options)) {}

    uint64_t FetchUrl(HttpRequest request) override {
        if (IsLocalUrl(request.url)) {
            HttpResponse response = MakeLocalResponse(LocalFileTransport(fileSystem_, request));
            if (request.onComplete) request.onComplete(std::move(response));
            return 0;
        }
        if (!http_) http_.emplace(options_);
        return http_->SendRequest(std::move(request)).requestId;
    }

    void CancelRequest(uint64_t requestId) override {
        if (http_) http_->CancelRequest(requestId);
    }

private:
    PatchFileSystem* const fileSystem_;
    const HttpClient::Options options_;
    std::optional<HttpClient> http_;  // with its thread, so only once it is needed
};

}  // namespace

Maybe<std::unique_ptr<Client>> CreateClient(PatchFileSystem* fileSystem, const HttpClient::Options& options) {
    return std::make_unique<StandardClient>(fileSystem, options);
}

}  // namespace Tarn::PatchDownloader
