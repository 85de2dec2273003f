#pragma once

#include <uv.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/HttpMessages.h"
#include "tests/support/ServerJournal.h"
#include "tests/support/TlsChannel.h"

namespace Tarn::Testing {

// One client of the scripted server, on the server's thread. It answers the client's requests one after another.
class ServerConnection {
public:
    struct Settings {
        std::string root;
        Scheme scheme;
        ServerJournal& journal;
        std::function<void(ServerConnection&)> onClosed;  // may destroy the connection
    };

    // Accepts the listener's waiting client. The settings must outlive the connection.
    ServerConnection(uv_stream_t* listener, uint32_t number, const Settings& settings);

    // Sends what can be sent now.
    void Continue();
    void Close(bool reset = false);

private:
    // The answer that is being sent.
    struct Exchange {
        std::shared_ptr<ServedRequest> request;
        Reply reply;
        Answer answer;
        uint64_t releasesAtStart = 0;
        uint64_t bodyBytesSent = 0;
    };

    uv_stream_t* Stream() { return reinterpret_cast<uv_stream_t*>(&socket_); }
    bool IsClosing() { return uv_is_closing(reinterpret_cast<uv_handle_t*>(&socket_)); }

    void OnReceived(std::string_view bytes);
    void BeginExchange(ServedRequest request);
    Reply ChooseReply(const ServedRequest& request) const;
    bool IsReleased() const;
    void ContinueBody();
    void Send(std::string_view bytes);

    const Settings& settings_;
    const uint32_t number_;
    uv_tcp_t socket_;
    std::optional<TlsChannel> tls_;
    char readBuffer_[16 * 1024];
    std::string input_;
    std::optional<Exchange> exchange_;
    size_t openWrites_ = 0;
};

}  // namespace Tarn::Testing
