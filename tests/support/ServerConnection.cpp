#include "tests/support/ServerConnection.h"

#include <algorithm>

#include "core/Bytes.h"

namespace Tarn::Testing {
namespace {

constexpr uint64_t kPieceSize = 64 * kKiB;
constexpr uint64_t kNever = UINT64_MAX;

template <class Handle>
ServerConnection& OwnerOf(Handle* handle) {
    return *static_cast<ServerConnection*>(handle->data);
}

struct Write {
    std::string bytes;
    uv_write_t request;
};

}  // namespace

ServerConnection::ServerConnection(uv_stream_t* listener, uint32_t number, const Settings& settings)
    : settings_(settings), number_(number) {
    if (settings.scheme == Scheme::Https) tls_.emplace();
    uv_tcp_init(listener->loop, &socket_);
    socket_.data = this;
    uv_accept(listener, Stream());
    uv_tcp_nodelay(&socket_, 1);

    const auto lendBuffer = [](uv_handle_t* handle, size_t, uv_buf_t* buffer) {
        *buffer = uv_buf_init(OwnerOf(handle).readBuffer_, sizeof readBuffer_);
    };
    const auto onRead = [](uv_stream_t* stream, ssize_t size, const uv_buf_t* buffer) {
        if (size < 0) return OwnerOf(stream).Close();
        OwnerOf(stream).OnReceived({buffer->base, static_cast<size_t>(size)});
    };
    if (uv_read_start(Stream(), lendBuffer, onRead) != 0) Close();
}

void ServerConnection::Close(bool reset) {
    if (IsClosing()) return;
    const uv_close_cb onClosed = [](uv_handle_t* handle) { OwnerOf(handle).settings_.onClosed(OwnerOf(handle)); };
    if (reset && uv_tcp_close_reset(&socket_, onClosed) == 0) return;
    uv_close(reinterpret_cast<uv_handle_t*>(&socket_), onClosed);
}

void ServerConnection::OnReceived(std::string_view bytes) {
    if (!tls_) {
        input_ += bytes;
    } else if (tls_->Decrypt(bytes, input_)) {
        Send("");
    } else {
        return Close();
    }
    Continue();
}

void ServerConnection::Continue() {
    if (openWrites_ > 0 || IsClosing()) return;
    if (!exchange_) {
        std::optional<ServedRequest> request = TakeRequest(input_);
        if (!request) return;
        BeginExchange(*std::move(request));
    }
    if (exchange_->reply.stall && !IsReleased()) return;
    if (!exchange_->answer.head.empty()) return Send(std::exchange(exchange_->answer.head, ""));
    ContinueBody();
}

void ServerConnection::BeginExchange(ServedRequest request) {
    request.connection = number_;
    if (tls_) request.clientCertificate = tls_->ClientSubject();
    Reply reply = ChooseReply(request);
    Answer answer = MakeAnswer(settings_.root, request, reply);
    request.status = answer.status;

    ServerJournal& journal = settings_.journal;
    const std::lock_guard lock(journal.mutex);
    journal.requests.push_back(std::make_shared<ServedRequest>(std::move(request)));
    exchange_ = Exchange{journal.requests.back(), std::move(reply), std::move(answer), journal.releases};
}

Reply ServerConnection::ChooseReply(const ServedRequest& request) const {
    ServerJournal& journal = settings_.journal;
    std::unique_lock lock(journal.mutex);
    if (!journal.replies.empty()) {
        Reply reply = std::move(journal.replies.front());
        journal.replies.pop_front();
        return reply;
    }
    const auto script = journal.script;
    lock.unlock();
    return script ? (*script)(request) : Reply();
}

bool ServerConnection::IsReleased() const {
    const std::lock_guard lock(settings_.journal.mutex);
    return settings_.journal.releases > exchange_->releasesAtStart;
}

void ServerConnection::ContinueBody() {
    const Reply& reply = exchange_->reply;
    const std::string& body = exchange_->answer.body;
    const uint64_t sent = exchange_->bodyBytesSent;
    const uint64_t stallAt = IsReleased() ? kNever : reply.stallAfter.value_or(kNever);
    const uint64_t resetAt = reply.resetAfter.value_or(kNever);

    if (sent == stallAt) return;
    if (sent == resetAt) return Close(true);
    if (sent == body.size() && !reply.endless) {
        if (reply.raw) return Close();
        exchange_.reset();
        return Continue();
    }

    const auto size = static_cast<size_t>(std::min({kPieceSize, stallAt - sent, resetAt - sent}));
    const std::string piece = sent < body.size() ? body.substr(sent, size) : std::string(size, 'x');
    exchange_->bodyBytesSent += piece.size();
    {
        const std::lock_guard lock(settings_.journal.mutex);
        exchange_->request->bodyBytesSent = exchange_->bodyBytesSent;
    }
    Send(piece);
}

void ServerConnection::Send(std::string_view bytes) {
    auto write = std::make_unique<Write>(Write{tls_ ? tls_->Encrypt(bytes) : std::string(bytes)});
    if (write->bytes.empty()) return;
    write->request.data = write.get();

    const auto onWritten = [](uv_write_t* request, int status) {
        const std::unique_ptr<Write> done(static_cast<Write*>(request->data));
        ServerConnection& connection = OwnerOf(request->handle);
        --connection.openWrites_;
        status == 0 ? connection.Continue() : connection.Close();
    };
    const uv_buf_t buffer = uv_buf_init(write->bytes.data(), static_cast<unsigned>(write->bytes.size()));
    if (uv_write(&write->request, Stream(), &buffer, 1, onWritten) != 0) return Close();
    ++openWrites_;
    static_cast<void>(write.release());  // until onWritten
}

}  // namespace Tarn::Testing
