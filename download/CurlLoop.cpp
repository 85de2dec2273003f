#include "download/CurlLoop.h"

#include <system_error>

#include "download/Networking.h"

namespace Tarn {
namespace {

void ThrowIfFailed(int status) {
    if (status != 0) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), uv_strerror(status));
    }
}

template <class Handle>
uv_handle_t* AsHandle(Handle& handle) {
    return reinterpret_cast<uv_handle_t*>(&handle);
}

}  // namespace

CurlLoop::CurlLoop(uint32_t maxHostConnections, std::function<void()> onWake, FinishedHandler onFinished,
                   std::function<void()> onAlarm)
    : onWake_(std::move(onWake)),
      onFinished_(std::move(onFinished)),
      onAlarm_(std::move(onAlarm)),
      multi_(curl_multi_init()) {
    ThrowIfFailed(uv_loop_init(&loop_));
    ThrowIfFailed(uv_timer_init(&loop_, &timer_));
    ThrowIfFailed(uv_timer_init(&loop_, &alarm_));
    alarm_.data = this;
    ThrowIfFailed(
        uv_async_init(&loop_, &wake_, [](uv_async_t* wake) { static_cast<CurlLoop*>(wake->data)->onWake_(); }));
    timer_.data = this;
    wake_.data = this;

    curl_multi_setopt(Multi(), CURLMOPT_SOCKETFUNCTION, OnSocketChanged);
    curl_multi_setopt(Multi(), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(Multi(), CURLMOPT_TIMERFUNCTION, OnTimeoutChanged);
    curl_multi_setopt(Multi(), CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(Multi(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(Multi(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(maxHostConnections));
}

CurlLoop::~CurlLoop() {
    multi_.reset();  // first, as closing its connections calls back into the loop
    polls_.clear();
    uv_close(AsHandle(timer_), nullptr);
    uv_close(AsHandle(alarm_), nullptr);
    uv_close(AsHandle(wake_), nullptr);
    uv_run(&loop_, UV_RUN_DEFAULT);
    uv_loop_close(&loop_);
}

void CurlLoop::SetAlarm(uint64_t milliseconds) {
    const auto ring = [](uv_timer_t* alarm) { static_cast<CurlLoop*>(alarm->data)->onAlarm_(); };
    if (const int status = uv_timer_start(&alarm_, ring, milliseconds, 0); status != 0) {
        LogPrintf(LogLevel::Error, kNetworkLog, "HttpClient: Failed to set pacing timer: %d", status);
    }
}

void CurlLoop::ClosePoll(SocketPoll* poll) {
    uv_close(AsHandle(poll->handle), [](uv_handle_t* handle) { delete static_cast<SocketPoll*>(handle->data); });
}

CurlLoop::SocketPoll* CurlLoop::FindOrCreatePoll(curl_socket_t socket) {
    if (const auto found = polls_.find(socket); found != polls_.end()) return found->second.get();

    auto poll = std::make_unique<SocketPoll>(SocketPoll{this, socket});
    if (const int status = uv_poll_init_socket(&loop_, &poll->handle, socket); status != 0) {
        LogPrintf(LogLevel::Error, kNetworkLog,
                  "HttpClient: Failed to create poll handle: uv_poll_init_socket returned %d", status);
        return nullptr;
    }
    poll->handle.data = poll.get();
    return polls_.emplace(socket, poll.release()).first->second.get();
}

int CurlLoop::OnSocketChanged(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& loop = *static_cast<CurlLoop*>(self);
    if (what == CURL_POLL_REMOVE) {
        loop.polls_.erase(socket);
        return 0;
    }
    SocketPoll* poll = loop.FindOrCreatePoll(socket);
    if (!poll) return 0;

    const int events = (what & CURL_POLL_IN ? UV_READABLE : 0) | (what & CURL_POLL_OUT ? UV_WRITABLE : 0);
    if (const int status = uv_poll_start(&poll->handle, events, OnSocketReady); status != 0) {
        LogPrintf(LogLevel::Error, kNetworkLog, "HttpClient: Failed to start socket polling: uv_poll_start returned %d",
                  status);
    }
    return 0;
}

int CurlLoop::OnTimeoutChanged(CURLM*, long milliseconds, void* self) {
    uv_timer_t* timer = &static_cast<CurlLoop*>(self)->timer_;
    const int status = milliseconds < 0 ? uv_timer_stop(timer) : uv_timer_start(timer, OnTimer, milliseconds, 0);
    if (status == 0) return 0;
    LogPrintf(LogLevel::Error, kNetworkLog, "HttpClient: Failed to set loop timer: %d", status);
    return -1;
}

void CurlLoop::OnSocketReady(uv_poll_t* handle, int status, int events) {
    const auto& poll = *static_cast<SocketPoll*>(handle->data);
    const int ready = (events & UV_READABLE ? CURL_CSELECT_IN : 0) | (events & UV_WRITABLE ? CURL_CSELECT_OUT : 0);
    if (const CURLMcode code = poll.owner->Advance(poll.socket, status == 0 ? ready : CURL_CSELECT_ERR)) {
        LogPrintf(LogLevel::Error, kNetworkLog,
                  "HttpClient: Failed to process socket action: curl_multi_socket_action returned %d", code);
    }
}

void CurlLoop::OnTimer(uv_timer_t* timer) {
    if (const CURLMcode code = static_cast<CurlLoop*>(timer->data)->Advance(CURL_SOCKET_TIMEOUT, 0)) {
        LogPrintf(LogLevel::Error, kNetworkLog,
                  "HttpClient: Failed to process curl timeout: curl_multi_socket_action returned %d", code);
    }
}

CURLMcode CurlLoop::Advance(curl_socket_t socket, int events) {
    int unused = 0;
    if (const CURLMcode code = curl_multi_socket_action(Multi(), socket, events, &unused)) return code;
    while (const CURLMsg* message = curl_multi_info_read(Multi(), &unused)) {
        onFinished_(message->easy_handle, message->data.result);
    }
    return CURLM_OK;
}

}  // namespace Tarn
