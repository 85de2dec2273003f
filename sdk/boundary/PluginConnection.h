// Entry header.
#pragma once

#include <string>
#include <utility>

#include "sdk/HostAbi.h"

namespace Tarn {

class BindingRegistry;

// A plug-in's line to its host, and all that the SDK's services need of a plug-in. It is open from the init entry on,
// and then never changes, so any thread may read it.
class PluginConnection {
public:
    PluginConnection(const PluginConnection&) = delete;
    PluginConnection& operator=(const PluginConnection&) = delete;

    // CallHost(&CoreApi::unsubscribeEvent, name, handle) calls that entry of the host's table.
    template <class Entry, class... Arguments>
    auto CallHost(Entry CoreApi::*entry, Arguments... arguments) const {
        return (core_->*entry)(core_, arguments...);
    }

    HostWord GetConnectionHandle() const { return handle_; }
    const std::string& GetShortName() const { return shortName_; }
    const std::string& GetUserAgent() const { return userAgent_; }
    // Knows the types of the values that cross.
    virtual const BindingRegistry& GetBindingRegistry() const = 0;

protected:
    PluginConnection() = default;
    virtual ~PluginConnection() = default;

    void Connect(const HostApi& host, std::string shortName, std::string userAgent) {
        core_ = host.core;
        handle_ = host.connection;
        shortName_ = std::move(shortName);
        userAgent_ = std::move(userAgent);
    }

private:
    const CoreApi* core_ = nullptr;
    HostWord handle_ = 0;
    std::string shortName_;
    std::string userAgent_;
};

}  // namespace Tarn
