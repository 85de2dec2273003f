#include "update/PatchProgressTracker.h"

#include <utility>

namespace Tarn {

using namespace PatchProgress;

PatchProgressTracker::PatchProgressTracker(const PatchProgressOptions& options, PatchLogger logger,
                                           ProgressCallback callback)
    : options_(options), callback_(std::move(callback)), dispatcher_(std::move(logger)) {
    SubscribeToRequests();
    SubscribeToWork();
}

void PatchProgressTracker::StartFileProgress(std::string url) {
    const std::lock_guard lock(mutex_);
    record_ = {};
    record_.stage = ProgressStage::FileDownload;
    trackedUrl_ = std::move(url);
}

void PatchProgressTracker::StartUpdateProgress(uint64_t reusedBytes, uint64_t bytesToWrite, uint64_t bytesToDownload) {
    const std::lock_guard lock(mutex_);
    record_ = {};
    record_.stage = ProgressStage::Update;
    PatchProgressRecord::Update& update = record_.update;
    update.reuse.total = reusedBytes;
    update.write.total = bytesToWrite;
    update.download.Expect(bytesToDownload);

    const double reuse = static_cast<double>(reusedBytes) * options_.reuseWeight;
    const double write = static_cast<double>(bytesToWrite) * options_.writeWeight;
    const double download = static_cast<double>(bytesToDownload) * options_.downloadWeight;
    if (const double whole = reuse + write + download; whole != 0) {
        update.reuseWeight = reuse / whole * 100;
        update.writeWeight = write / whole * 100;
        update.downloadWeight = download / whole * 100;
    }
    SendProgress();
}

void PatchProgressTracker::StartRebuildProgress(uint64_t bytesToRechunk, uint64_t filesToRechunk) {
    const std::lock_guard lock(mutex_);
    record_ = {};
    record_.stage = ProgressStage::Rebuild;
    record_.rebuild.bytes.total = bytesToRechunk;
    record_.rebuild.files.total = filesToRechunk;
    SendProgress();
}

template <class Event>
void PatchProgressTracker::Subscribe(const char* name, EventSchema<Event> schema, Handler<Event> handler) {
    SubscribeTypedEvent<Event>(dispatcher_, name, std::move(schema),
                               [this, handler](const Event& event, const std::string&) {
                                   const std::lock_guard lock(mutex_);
                                   if ((this->*handler)(event)) SendProgress();
                               });
}

template <class Event, class Change>
void PatchProgressTracker::SubscribeInStage(ProgressStage stage, const char* name, EventSchema<Event> schema,
                                            Change change) {
    SubscribeTypedEvent<Event>(dispatcher_, name, std::move(schema),
                               [this, stage, change](const Event& event, const std::string&) {
                                   const std::lock_guard lock(mutex_);
                                   if (record_.stage != stage) return;
                                   change(event);
                                   SendProgress();
                               });
}

void PatchProgressTracker::SubscribeToRequests() {
    const EventSchema<RequestEvent> schema = {{"id", &RequestEvent::id},
                                              {"size", &RequestEvent::size},
                                              {"writtenBytes", &RequestEvent::writtenBytes},
                                              {"url", &RequestEvent::url}};
    Subscribe("downloader.file_download_length_received", schema, &PatchProgressTracker::OnFileDownloadLength);
    Subscribe("downloader.file_download_data_received", schema, &PatchProgressTracker::OnFileDownloadData);
    Subscribe("downloader.file_download_completed", schema, &PatchProgressTracker::OnRequestCompleted);
    Subscribe("downloader.range_request_started", schema, &PatchProgressTracker::OnRangeRequestStarted);
    Subscribe("downloader.range_request_data_received", schema, &PatchProgressTracker::OnRangeRequestData);
    Subscribe("downloader.range_request_completed", schema, &PatchProgressTracker::OnRequestCompleted);
}

void PatchProgressTracker::SubscribeToWork() {
    using enum ProgressStage;
    const auto onSize = [this](ProgressStage stage, const char* name, auto count) {
        SubscribeInStage<SizeEvent>(stage, name, {{"size", &SizeEvent::size}},
                                    [count](const SizeEvent& event) { count(event.size); });
    };
    const auto retried = [this](uint64_t size) { record_.update.download.Restart(static_cast<int64_t>(size)); };
    const auto reused = [this](uint64_t size) { record_.update.reuse.Add(size); };
    const auto written = [this](uint64_t size) { record_.update.write.Add(size); };
    const auto seeded = [this](uint64_t size) { record_.update.download.Add(size); };
    const auto found = [this](uint64_t size) { record_.rebuild.bytes.done += size; };
    const auto chunked = [this](uint64_t) { ++record_.rebuild.files.done; };

    onSize(Update, "chunk_downloader.chunk_download_retried", retried);
    onSize(Update, "seed_downloader.chunk_download_retried", retried);
    onSize(Update, "executor.existing_internal_chunks", reused);
    onSize(Update, "executor.existing_external_chunks", reused);
    onSize(Update, "executor.existing_chunk_cached", reused);
    onSize(Update, "executor.slice_written", written);
    onSize(Update, "seeder.bundle_written", written);
    onSize(Update, "seed_downloader.seeded_read_completed", seeded);
    onSize(Rebuild, "rechunker.chunk_found", found);
    onSize(Rebuild, "rechunker.file_chunking_completed", chunked);
    SubscribeInStage<ExecuteFilePlanEvent>(
        Update, "executor.execute_file_plan", {{"stage", &ExecuteFilePlanEvent::stage}},
        [this](const ExecuteFilePlanEvent& event) { record_.update.fileStage = static_cast<uint8_t>(event.stage); });
}

bool PatchProgressTracker::OnFileDownloadLength(const RequestEvent& event) {
    if (event.size == 0 || FindTransfer(event.url) != &record_.file) return false;
    if (TrackRequest(event, record_.file)) record_.file.Expect(event.size);
    return true;
}

bool PatchProgressTracker::OnFileDownloadData(const RequestEvent& event) {
    return record_.stage == ProgressStage::FileDownload && OnRangeRequestData(event);
}

bool PatchProgressTracker::OnRangeRequestStarted(const RequestEvent& event) {
    TransferProgress* transfer = FindTransfer(event.url);
    if (transfer) TrackRequest(event, *transfer);
    return transfer != nullptr;
}

bool PatchProgressTracker::OnRangeRequestData(const RequestEvent& event) {
    TransferProgress* transfer = FindTransfer(event.url);
    const auto found = requests_.find(event.id);
    if (!transfer || found == requests_.end() || event.writtenBytes <= found->second.done) return false;
    ProgressCounter& request = found->second;
    const uint64_t before = request.done;
    request.Add(event.writtenBytes - before);
    transfer->Add(request.done - before);
    return true;
}

bool PatchProgressTracker::OnRequestCompleted(const RequestEvent& event) {
    requests_.erase(event.id);
    return false;
}

TransferProgress* PatchProgressTracker::FindTransfer(const std::string& url) {
    if (url == trackedUrl_) return record_.stage == ProgressStage::FileDownload ? &record_.file : nullptr;
    return record_.stage == ProgressStage::Update ? &record_.update.download : nullptr;
}

bool PatchProgressTracker::TrackRequest(const RequestEvent& event, TransferProgress& transfer) {
    const auto [entry, isNew] = requests_.try_emplace(event.id);
    ProgressCounter& request = entry->second;
    if (!isNew) transfer.Restart(static_cast<int64_t>(event.size - request.total + request.done));
    request = {.done = 0, .total = event.size};
    return isNew;
}

void PatchProgressTracker::SendProgress() {
    if (!callback_) return;
    record_.progress = ComputeOverallProgress(record_);
    callback_(record_);
}

}  // namespace Tarn
