// Private to the HTTP client.
#pragma once

#include <curl/curl.h>
#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "core/Ownership.h"

namespace Tarn {

// A libcurl multi handle driven by a libuv loop, which sleeps until a socket is ready, libcurl's timer is due or it is
// woken. Only Wake may be called from another thread while it runs.
class CurlLoop {
public:
    using FinishedHandler = std::function<void(CURL* easy, CURLcode result)>;

    // Like starting a thread, it throws std::system_error when the system is out of resources.
    CurlLoop(uint32_t maxHostConnections, std::function<void()> onWake, FinishedHandler onFinished,
             std::function<void()> onAlarm);
    CurlLoop(const CurlLoop&) = delete;
    CurlLoop& operator=(const CurlLoop&) = delete;
    // Every transfer must have been removed.
    ~CurlLoop();

    CURLM* Multi() const { return multi_.get(); }

    // Calls the handlers until one of them calls Stop.
    void Run() { uv_run(&loop_, UV_RUN_DEFAULT); }
    void Stop() { uv_stop(&loop_); }
    // Several calls may lead to one call of onWake.
    void Wake() { uv_async_send(&wake_); }
    // Calls onAlarm once, after that many milliseconds from now; a later call replaces an earlier one.
    void SetAlarm(uint64_t milliseconds);

private:
    struct SocketPoll {
        CurlLoop* owner;
        curl_socket_t socket;
        uv_poll_t handle;
    };
    // libuv needs the record until it has closed the handle, so it frees it.
    static void ClosePoll(SocketPoll* poll);

    static int OnSocketChanged(CURL*, curl_socket_t socket, int what, void* self, void*);
    static int OnTimeoutChanged(CURLM*, long milliseconds, void* self);
    static void OnSocketReady(uv_poll_t* handle, int status, int events);
    static void OnTimer(uv_timer_t* timer);

    SocketPoll* FindOrCreatePoll(curl_socket_t socket);
    CURLMcode Advance(curl_socket_t socket, int events);

    const std::function<void()> onWake_;
    const FinishedHandler onFinished_;
    const std::function<void()> onAlarm_;
    uv_loop_t loop_;
    uv_timer_t timer_;
    uv_timer_t alarm_;
    uv_async_t wake_;
    std::unordered_map<curl_socket_t, Owned<SocketPoll, ClosePoll>> polls_;
    Owned<CURLM, curl_multi_cleanup> multi_;
};

}  // namespace Tarn
