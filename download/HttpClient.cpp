#include "download/HttpClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "core/Process.h"
#include "download/CurlLoop.h"
#include "download/HttpTransfer.h"
#include "download/Networking.h"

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
              [this](CURL* easy, CURLcode result) { Finish(HttpTransfer::FromHandle(easy), result); },
              [this] { OnAlarm(); }),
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
        command.transfer->onPaced = [this, id](SteadyTime until) { WakeAt(until, id); };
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
        // A paced transfer ends when its cap allows, so that a short one keeps to it as well as a long one.
        if (result == CURLE_OK && transfer.PacedUntil() > SteadyNow()) {
            finishing_[transfer.GetId()] = result;
            return WakeAt(transfer.PacedUntil(), transfer.GetId());
        }
        finishing_.erase(transfer.GetId());
        active_.extract(transfer.GetId()).mapped()->Finish(result);
        StartPending();
    }

    void Cancel(uint64_t requestId) {
        for (TransferTable* table : {&pending_, &active_}) {
            if (const auto entry = table->extract(requestId)) entry.mapped()->Cancel();
        }
        finishing_.erase(requestId);
        StartPending();
    }

    void WakeAt(SteadyTime time, uint64_t requestId) {
        wakeUps_.emplace(time, requestId);
        SetAlarm();
    }

    void SetAlarm() {
        if (wakeUps_.empty()) return;
        const auto delay = std::chrono::ceil<std::chrono::milliseconds>(wakeUps_.begin()->first - SteadyNow());
        loop_.SetAlarm(static_cast<uint64_t>(std::max<int64_t>(delay.count(), 0)));
    }

    // Ends the pauses of the paced transfers whose time has come, and the transfers that only waited for it.
    void OnAlarm() {
        const SteadyTime now = SteadyNow();
        while (!wakeUps_.empty() && wakeUps_.begin()->first <= now) {
            const uint64_t id = wakeUps_.extract(wakeUps_.begin()).mapped();
            const auto found = active_.find(id);
            if (found == active_.end()) continue;
            HttpTransfer& transfer = *found->second;
            if (const auto finishing = finishing_.find(id); finishing != finishing_.end()) {
                Finish(transfer, finishing->second);
            } else if (const CURLcode failure = transfer.EndPacing()) {
                Finish(transfer, failure);
            }
        }
        SetAlarm();
    }

    std::atomic<uint64_t> lastRequestId_ = 0;

    std::mutex mutex_;
    std::vector<HttpCommand> commands_;
    bool stopRequested_ = false;

    // The thread's own.
    const ClientSetup setup_;
    CurlLoop loop_;
    TransferTable active_;
    TransferTable pending_;                        // waiting for a place among the active ones
    std::multimap<SteadyTime, uint64_t> wakeUps_;  // of paced transfers
    std::map<uint64_t, CURLcode> finishing_;       // done, but ahead of their cap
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
