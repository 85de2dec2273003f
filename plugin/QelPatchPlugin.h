#pragma once

#include <memory>
#include <optional>

#include "plugin/ApiTypes.h"
#include "plugin/settings/Deployment.h"
#include "sdk/PluginBase.h"

namespace Tarn::Client::QelPatch {

class Patcher;

inline constexpr const char* kPluginName = "qel-patch";

// The object that the host loads: its endpoints, and the decision whether this install gets a Patcher at all.
class QelPatchPlugin : public PluginBase {
public:
    explicit QelPatchPlugin(Deployment deployment = BuiltinDeployment());
    ~QelPatchPlugin() override;

private:
    void RegisterEndpoints() override;
    bool Initialize() override;
    void Stop() override;

    RemotingTypedResult<Api::ChunkingPatcherEnvironment> GetEnvironment() const;

    // These turn a member of the patcher into a handler that also works while there is no patcher.
    template <class T>
    auto Query(std::optional<T> (Patcher::*getter)() const, const char* notFound);
    template <class... Arguments>
    auto Request(void (Patcher::*handler)(Arguments...));

    const Deployment deployment_;
    std::optional<Api::ChunkingPatcherEnvironment> environment_;
    std::unique_ptr<Patcher> patcher_;
};

}  // namespace Tarn::Client::QelPatch
