#pragma once

#include <mutex>
#include <string>

#include "core/EventDispatcher.h"
#include "plugin/DownloadStatistics.h"

namespace Tarn::Client::QelPatch {

// Stands between the patching library and the patch log, and keeps download statistics from the events that pass.
// Any thread may use it.
class PatchEventSender {
public:
    // The patch log gets every record that its verbosity admits.
    explicit PatchEventSender(PatchLogger patchLog);

    // For the components whose events are to be counted. They must have stopped before the sender is destroyed.
    PatchLogger GetLogger() { return dispatcher_.GetLogger(); }

    DownloadStatistics SnapshotDownloadStatistics() const;
    // Starts a fresh record, and returns the one that it replaces.
    DownloadStatistics ResetDownloadStatistics();

private:
    template <class Event>
    using Handler = void (*)(DownloadStatistics&, const Event&, const std::string& text);

    template <class Event>
    void RegisterPatchEvent(const std::string& name, Handler<Event> handler);

    EventDispatcher dispatcher_;
    mutable std::mutex mutex_;
    DownloadStatistics statistics_;
};

}  // namespace Tarn::Client::QelPatch
