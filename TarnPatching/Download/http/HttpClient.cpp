#include "TarnPatching/Download/http/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "TarnPatching/Download/http/CurlLoop.h"
#include "TarnPatching/Download/http/HttpTransfer.h"
#include "TarnPatching/Download/http/Networking.h"
#include "core/system/Process.h"

namespace Tarn {
namespace {

struct AddCommand {
    std::unique_ptr<HttpTransfer> transfer;
};

struct PauseCommand {
    uint64_t requestId;
    bool paused;
};

struct CancelCommand {
    uint64_t requestId;
    std::promise<void> done;
};

using HttpCommand = std::variant<AddCommand, PauseCommand, CancelCommand>;

}  // namespace

// The client's thread. Other threads reach it through the command queue alone.
class HttpClient::Worker {
public:
    explicit Worker(const Options& options)
        : setup_(options),
          loop_(
              options.maxHostConnections, [this] { HandleCommands(); },
              [this](CURL* easy, CURLcode result) { Finish(HttpTransfer::FromHandle(easy), result); }),
          thread_([this] { Run(); }) {}

    uint64_t NextRequestId() { return ++lastRequestId_; }

    void Post(HttpCommand command) {
        // The wake-up is under the lock too: once the command is out, the client may be destroyed at any time.
        const std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
        loop_.Wake();
    }

    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopRequested_ = true;
            loop_.Wake();
        }
        thread_.join();
    }

private:
    using TransferTable = std::map<uint64_t, std::unique_ptr<HttpTransfer>>;

    void Run() {
        SetThreadName("HttpClient");
        loop_.Run();
        // The completion callbacks may send further requests, which are cancelled in turn.
        do {
            // Pending requests go first, so that none takes the place of a cancelled one.
            while (!pending_.empty()) Cancel(pending_.begin()->first);
            while (!active_.empty()) Cancel(active_.begin()->first);
        } while (HandleCommands());
    }

    // Returns whether there were any.
    bool HandleCommands() {
        std::vector<HttpCommand> commands;
        {
            const std::lock_guard lock(mutex_);
            commands.swap(commands_);
            if (stopRequested_ && !stopping_) loop_.Stop();
            stopping_ = stopRequested_;
        }
        for (HttpCommand& command : commands) std::visit([this](auto& each) { Handle(each); }, command);
        return !commands.empty();
    }

    void Handle(AddCommand& command) {
        const uint64_t id = command.transfer->GetId();
        pending_.emplace(id, std::move(command.transfer));
        StartPending();
    }

    void Handle(const PauseCommand& command) {
        for (const TransferTable* table : {&pending_, &active_}) {
            const auto found = table->find(command.requestId);
            if (found == table->end()) continue;
            if (const CURLcode failure = found->second->SetPaused(command.paused)) Finish(*found->second, failure);
            return;
        }
    }

    void Handle(CancelCommand& command) {
        Cancel(command.requestId);
        command.done.set_value();
    }

    void StartPending() {
        const size_t limit = std::max(setup_.GetOptions().maxConcurrentTransfers, 1u);
        while (!stopping_ && !pending_.empty() && active_.size() < limit) {
            auto next = pending_.extract(pending_.begin());
            if (next.mapped()->Start(setup_, loop_.Multi())) active_.insert(std::move(next));
        }
    }

    void Finish(HttpTransfer& transfer, CURLcode result) {
        active_.extract(transfer.GetId()).mapped()->Finish(result);
        StartPending();
    }

    void Cancel(uint64_t requestId) {
        for (TransferTable* table : {&pending_, &active_}) {
            if (const auto entry = table->extract(requestId)) entry.mapped()->Cancel();
        }
        StartPending();
    }

    std::atomic<uint64_t> lastRequestId_ = 0;

    std::mutex mutex_;
    std::vector<HttpCommand> commands_;
    bool stopRequested_ = false;

    // The thread's own.
    const ClientSetup setup_;
    CurlLoop loop_;
    TransferTable active_;
    TransferTable pending_;  // waiting for a place among the active ones
    bool stopping_ = false;

    std::thread thread_;
};

HttpClient::HttpClient(const Options& options) {
    InitializeNetworking();
    worker_ = std::make_unique<Worker>(options);
}

HttpClient::~HttpClient() { worker_->Stop(); }

SentRequest HttpClient::SendRequest(HttpRequest request) {
    auto transfer = std::make_unique<HttpTransfer>(worker_->NextRequestId(), std::move(request));
    SentRequest sent{transfer->GetId(), transfer->GetFuture()};
    worker_->Post(AddCommand{std::move(transfer)});
    return sent;
}

void HttpClient::CancelRequest(uint64_t requestId) {
    CancelCommand command{requestId};
    const std::future<void> done = command.done.get_future();
    worker_->Post(std::move(command));
    done.wait();
}

void HttpClient::PauseRequest(uint64_t requestId) { worker_->Post(PauseCommand{requestId, true}); }

void HttpClient::ResumeRequest(uint64_t requestId) { worker_->Post(PauseCommand{requestId, false}); }

}  // namespace Tarn
