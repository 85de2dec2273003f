#include "tests/support/ScriptedServer.h"

#include <list>
#include <stdexcept>
#include <thread>

#include "core/CheckedFormat.h"
#include "download/Networking.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerPlatform.h"
#include "tests/support/TestData.h"

namespace Tarn::Testing {
namespace {

void Require(int status) {
    if (status != 0) throw std::runtime_error(std::string("Can't start the server: ") + uv_strerror(status));
}

}  // namespace

class ScriptedServer::Impl {
public:
    Impl(std::string root, Scheme scheme)
        : settings_{std::move(root), scheme, journal_, [this](ServerConnection& closed) { Forget(closed); }} {
        InitializeNetworking();
        Require(uv_loop_init(&loop_));
        loop_.data = this;
        Require(uv_async_init(&loop_, &wake_, [](uv_async_t* wake) { Of(wake->loop).OnWake(); }));
        Listen();
        thread_ = std::thread([this] {
            BlockBrokenPipeSignal();
            uv_run(&loop_, UV_RUN_DEFAULT);
        });
    }

    ~Impl() {
        Change([](ServerJournal& journal) { journal.stopping = true; });
        thread_.join();
        uv_loop_close(&loop_);
    }

    uint16_t Port() const { return port_; }
    bool IsSecure() const { return settings_.scheme == Scheme::Https; }

    template <class Action>
    auto Read(Action action) {
        const std::lock_guard lock(journal_.mutex);
        return action(journal_);
    }

    void Change(const std::function<void(ServerJournal&)>& action) {
        const std::lock_guard lock(journal_.mutex);
        if (journal_.stopping) return;
        action(journal_);
        uv_async_send(&wake_);
    }

private:
    static Impl& Of(uv_loop_t* loop) { return *static_cast<Impl*>(loop->data); }

    void Listen() {
        sockaddr_in address;
        int size = sizeof address;
        Require(uv_ip4_addr("127.0.0.1", 0, &address));
        Require(uv_tcp_init(&loop_, &listener_));
        Require(uv_tcp_bind(&listener_, reinterpret_cast<sockaddr*>(&address), 0));
        Require(uv_listen(reinterpret_cast<uv_stream_t*>(&listener_), 128, [](uv_stream_t* listener, int status) {
            Impl& self = Of(listener->loop);
            if (status == 0) self.connections_.emplace_back(listener, ++self.accepted_, self.settings_);
        }));
        Require(uv_tcp_getsockname(&listener_, reinterpret_cast<sockaddr*>(&address), &size));
        port_ = ntohs(address.sin_port);
    }

    void OnWake() {
        if (!Read([](const ServerJournal& journal) { return journal.stopping; })) {
            for (ServerConnection& connection : connections_) connection.Continue();
            return;
        }
        for (ServerConnection& connection : connections_) connection.Close();
        uv_close(reinterpret_cast<uv_handle_t*>(&listener_), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&wake_), nullptr);
    }

    void Forget(const ServerConnection& closed) {
        connections_.remove_if([&](const ServerConnection& connection) { return &connection == &closed; });
    }

    ServerJournal journal_;
    const ServerConnection::Settings settings_;
    uv_loop_t loop_;
    uv_async_t wake_;
    uv_tcp_t listener_;
    uint16_t port_ = 0;
    uint32_t accepted_ = 0;
    std::list<ServerConnection> connections_;
    std::thread thread_;
};

ScriptedServer::ScriptedServer(std::string root, Scheme scheme)
    : impl_(std::make_unique<Impl>(std::move(root), scheme)) {}

ScriptedServer::~ScriptedServer() = default;

uint16_t ScriptedServer::Port() const { return impl_->Port(); }

std::string ScriptedServer::Url(std::string_view path, std::string_view host) const {
    return CheckedFormat("%1://%2:%3%4", impl_->IsSecure() ? "https" : "http", host, Port(), path);
}

void ScriptedServer::Enqueue(Reply reply) {
    impl_->Change([&](ServerJournal& journal) { journal.replies.push_back(std::move(reply)); });
}

void ScriptedServer::SetScript(Script script) {
    const auto shared = script ? std::make_shared<const Script>(std::move(script)) : nullptr;
    impl_->Change([&](ServerJournal& journal) { journal.script = shared; });
}

void ScriptedServer::ReleaseStalled() {
    impl_->Change([](ServerJournal& journal) { ++journal.releases; });
}

std::vector<ServedRequest> ScriptedServer::Requests() const {
    return impl_->Read([](const ServerJournal& journal) {
        std::vector<ServedRequest> copies;
        for (const auto& request : journal.requests) copies.push_back(*request);
        return copies;
    });
}

uint64_t ScriptedServer::BodyBytesSent() const {
    uint64_t bytes = 0;
    for (const ServedRequest& request : Requests()) bytes += request.bodyBytesSent;
    return bytes;
}

bool ScriptedServer::WaitForRequests(size_t count) const {
    return Eventually(
        [&] { return impl_->Read([](ServerJournal& journal) { return journal.requests.size(); }) >= count; });
}

void ScriptedServer::ClearRequests() {
    impl_->Change([](ServerJournal& journal) { journal.requests.clear(); });
}

}  // namespace Tarn::Testing
