#include "core/EventDispatcher.h"

namespace Tarn {

PatchLogger EventDispatcher::GetLogger() {
    // The highest verbosity, so that emitters produce every record and the dispatcher decides.
    return {std::bind_front(&EventDispatcher::Dispatch, this), 2};
}

void EventDispatcher::Subscribe(std::string event, Handler handler) {
    const std::lock_guard lock(mutex_);
    handlers_[std::move(event)] = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
}

void EventDispatcher::Dispatch(LogLevel level, const FieldMap& fields, const std::string& text) {
    if (const std::string* event = fields.Get<std::string>(kEventField)) {
        if (const auto handler = FindHandler(*event)) (*handler)(fields, text);
        if (text.empty()) return;
    }
    if (GetVerbosity(fields) <= wrapped_.verbosity) InvokeLogSink(wrapped_, level, fields, text);
}

std::shared_ptr<const EventDispatcher::Handler> EventDispatcher::FindHandler(const std::string& event) {
    const std::lock_guard lock(mutex_);
    const auto found = handlers_.find(event);
    return found == handlers_.end() ? nullptr : found->second;
}

}  // namespace Tarn
