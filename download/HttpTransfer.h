// Private to the HTTP client.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <future>
#include <span>

#include "core/Clock.h"
#include "core/Files.h"
#include "core/Maybe.h"
#include "core/Shortage.h"
#include "download/ClientSetup.h"

namespace Tarn {

// One request on its way to its response. Only the client's thread uses it once it has been queued.
// Exactly one of Finish, Cancel and a failed Start completes it, and nothing may be called after that.
class HttpTransfer {
public:
    HttpTransfer(uint64_t id, HttpRequest request);
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    static HttpTransfer& FromHandle(CURL* easy);

    uint64_t GetId() const { return id_; }
    std::future<HttpResponse> GetFuture() { return promise_.get_future(); }

    // Hands the request to libcurl. Returns false when it has completed with a failure instead.
    bool Start(const ClientSetup& client, CURLM* multi);
    // Also before the start. Resuming delivers the bytes that were held back; when that fails, the code to finish
    // the transfer with is returned.
    CURLcode SetPaused(bool paused);
    void Finish(CURLcode result);
    void Cancel();

    // A transfer under a receive cap paces itself: once it is ahead of its cap, it stops reading and asks to be resumed
    // at the time when it is no longer ahead. The request is set before the start.
    std::function<void(SteadyTime)> onPaced;
    // Until when the bytes so far use up the cap; the epoch without one.
    SteadyTime PacedUntil() const { return pacedUntil_; }
    // Reads again, unless the caller has paused it. Returns the code to finish the transfer with when that fails.
    CURLcode EndPacing();

private:
    // The two shapes of libcurl's callbacks, as calls of member functions.
    template <auto Member>
    static size_t WithBytes(char* data, size_t size, size_t count, void* self) {
        // A buffer for the bytes may be refused, and no exception may pass through libcurl.
        const auto call = [&]() -> Maybe<size_t> {
            return (static_cast<HttpTransfer*>(self)->*Member)({data, size * count});
        };
        return CatchShortage(call).ValueOr(CURL_WRITEFUNC_ERROR);
    }
    template <auto Member, class... Args>
    static int WithSelfFirst(void* self, Args... args) {
        return (static_cast<HttpTransfer*>(self)->*Member)(args...);
    }

    template <class Value>
    void Set(CURLoption option, Value value) {
        curl_easy_setopt(easy_.get(), option, value);
    }
    template <class Function>
    void SetCallback(CURLoption option, CURLoption dataOption, Function function) {
        Set(option, function);
        Set(dataOption, this);
    }
    template <class Value>
    Value Info(CURLINFO info) const {
        Value value{};
        curl_easy_getinfo(easy_.get(), info, &value);
        return value;
    }

    Maybe<void> OpenFiles();
    Maybe<void> AddHandle(const ClientSetup& client, CURLM* multi);
    void ApplyRequestOptions();
    void ApplyMethodAndBody();
    void ApplyCallbacks();

    int OnConnected(char*, char*, int, int);
    size_t OnHeader(std::span<char> bytes);
    size_t OnData(std::span<char> bytes);
    size_t OnRead(std::span<char> buffer);
    int OnSeek(curl_off_t offset, int origin);
    int OnProgress(curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal, curl_off_t uploaded);
    int OnSocket(curl_socket_t socket, curlsocktype purpose);
    static int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self);

    void Pace(size_t bytes);
    CURLcode ApplyPause();
    void ReadStatistics();
    void ReadCertificates();
    void Complete();

    const uint64_t id_;
    HttpRequest request_;
    HttpResponse response_;
    std::promise<HttpResponse> promise_;
    bool paused_;
    bool pacing_ = false;  // paused by its own pacing
    SteadyTime pacedUntil_{};
    bool uploadEnded_ = false;
    FileStream downloadFile_;
    FileStream uploadFile_;
    CurlList headers_;
    char errorText_[CURL_ERROR_SIZE] = {};
    Owned<CURL, curl_easy_cleanup> easy_;
    CURLM* multi_ = nullptr;  // set while the handle is added to it
};

}  // namespace Tarn
