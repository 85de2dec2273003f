#include "sdk/events/HostEventSubscriptions.h"

#include "sdk/boundary/Guarded.h"
#include "sdk/boundary/HostValues.h"
#include "sdk/boundary/HostViews.h"

namespace Tarn {

void HostEventSubscriptions::Subscribe(const std::string& name, Handler handler, uint32_t flag) {
    handlers_[name] = std::make_shared<Handler>(std::move(handler));
    plugin_.CallHost(&CoreApi::subscribeEvent, name.c_str(), plugin_.GetConnectionHandle(), &HandleHostEvent, this,
                     flag);
}

void HostEventSubscriptions::Unsubscribe(const std::string& name) {
    const auto subscription = handlers_.extract(name);
    if (subscription) plugin_.CallHost(&CoreApi::unsubscribeEvent, name.c_str(), plugin_.GetConnectionHandle());
}

void HostEventSubscriptions::UnsubscribeAll() {
    while (!handlers_.empty()) Unsubscribe(std::string(handlers_.begin()->first));
}

void HostEventSubscriptions::HandleHostEvent(const HostEvent* event) {
    RunGuarded("an event handler", [&] {
        const auto& handlers = static_cast<HostEventSubscriptions*>(event->context)->handlers_;
        const auto found = handlers.find(ViewOf(event->name));
        if (found == handlers.end()) return;
        const std::shared_ptr<Handler> handler = found->second;  // it may unsubscribe itself
        (*handler)(HostValueToValue(event->payload, kHostResultName));
    });
}

}  // namespace Tarn
