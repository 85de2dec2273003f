#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/EventDispatcher.h"
#include "core/TypedEvent.h"
#include "update/PatchProgressRecord.h"

namespace Tarn {

// The parts of the structured events that progress is made from.
namespace PatchProgress {

// A download request was started, announced its length, received data or completed.
struct RequestEvent {
    uint64_t id = 0;
    uint64_t size = 0;
    uint64_t writtenBytes = 0;
    std::string url;
};

// Bytes were reused, written, read from a seed, found by the rechunker, or must be fetched again.
struct SizeEvent {
    uint64_t size = 0;
};

struct ExecuteFilePlanEvent {
    uint64_t stage = 0;
};

}  // namespace PatchProgress

// Turns the structured events of one run into a progress record, and sends it after every change. Events of another
// stage than the current one are ignored. Any thread may use it. The callback runs under the tracker's lock, so it
// must neither call the tracker nor log through it.
class PatchProgressTracker {
public:
    PatchProgressTracker(const PatchProgressOptions& options, PatchLogger logger, ProgressCallback callback);

    // The logger for the run's workers: their events reach the tracker and go on to the logger it was built with.
    // The tracker must outlive every worker that holds it.
    PatchLogger GetEventLogger() { return dispatcher_.GetLogger(); }

    // Each begins a fresh record. The first sends nothing, as the file's length is not known yet.
    void StartFileProgress(std::string url);
    void StartUpdateProgress(uint64_t reusedBytes, uint64_t bytesToWrite, uint64_t bytesToDownload);
    void StartRebuildProgress(uint64_t bytesToRechunk, uint64_t filesToRechunk);

private:
    // Returns whether the record is to be sent.
    template <class Event>
    using Handler = bool (PatchProgressTracker::*)(const Event&);

    void SubscribeToRequests();
    void SubscribeToWork();
    template <class Event>
    void Subscribe(const char* name, EventSchema<Event> schema, Handler<Event> handler);
    template <class Event, class Change>
    void SubscribeInStage(ProgressStage stage, const char* name, EventSchema<Event> schema, Change change);

    bool OnFileDownloadLength(const PatchProgress::RequestEvent& event);
    bool OnFileDownloadData(const PatchProgress::RequestEvent& event);
    bool OnRangeRequestStarted(const PatchProgress::RequestEvent& event);
    bool OnRangeRequestData(const PatchProgress::RequestEvent& event);
    bool OnRequestCompleted(const PatchProgress::RequestEvent& event);

    // The transfer that a request for this URL counts towards in the current stage, or null.
    TransferProgress* FindTransfer(const std::string& url);
    // Returns whether the request is new; one that starts again restarts the transfer.
    bool TrackRequest(const PatchProgress::RequestEvent& event, TransferProgress& transfer);
    void SendProgress();

    const PatchProgressOptions options_;
    const ProgressCallback callback_;
    EventDispatcher dispatcher_;

    std::mutex mutex_;
    std::string trackedUrl_;
    std::map<uint64_t, ProgressCounter> requests_;  // by request ID
    PatchProgressRecord record_;
};

}  // namespace Tarn
