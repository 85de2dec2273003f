#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/PatchLogger.h"

namespace Tarn {

// Stands in front of a logger: hands structured events to their listeners, and passes on the records that the wrapped
// logger's verbosity admits. Any thread may use it; listeners run on the emitting thread with no lock held.
class EventDispatcher {
public:
    using Handler = std::function<void(const FieldMap& fields, const std::string& text)>;

    explicit EventDispatcher(PatchLogger wrapped) : wrapped_(std::move(wrapped)) {}

    // The logger to give to the emitters. The dispatcher must outlive every call through it or a copy of it.
    PatchLogger GetLogger();
    const PatchLogger& GetWrappedLogger() const { return wrapped_; }

    // An event has one listener: a later one replaces it, without disturbing a call in progress.
    void Subscribe(std::string event, Handler handler);

    // An event without text is for its listener only.
    void Dispatch(LogLevel level, const FieldMap& fields, const std::string& text);

private:
    std::shared_ptr<const Handler> FindHandler(const std::string& event);

    const PatchLogger wrapped_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const Handler>> handlers_;
};

}  // namespace Tarn
