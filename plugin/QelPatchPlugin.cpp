/*
 * Connects the host's endpoints to a patcher that exists only between Initialize and Stop, and
 * only where it is configured. The handlers look at patcher_ on each call: without one, queries
 * answer that nothing was found and requests do nothing. The environment is kept apart from the
 * patcher, so its endpoint can answer even where no patcher was made.
 */
#include "plugin/QelPatchPlugin.h"

#include <algorithm>
#include <functional>

#include "plugin/Patcher.h"
#include "plugin/RegisterApiTypes.h"
#include "sdk/events/ResourcePublishing.h"

namespace Tarn::Client::QelPatch {
namespace {

constexpr const char* kEnvironmentUri = "/qel-patch/v1/environment";

// The two tests are independent: a client chosen by the region and a game allowed by the install
// pass together. What is enabled for each component is decided through the environment.
bool IsPatcherConfigured(const Settings& settings, const PatchLogger& logger) {
    if (std::ranges::none_of(kComponents, std::bind_front(&Settings::IsChosenByRegion, &settings))) {
        // A warning, as it is what a host that serves the settings wrongly meets first.
        LogWithFields(logger, LogLevel::Warn, {}, "Chunking patcher is not configured for this region");
        return false;
    }
    if (std::ranges::none_of(kComponents, std::bind_front(&Settings::IsAllowedByInstall, &settings))) {
        LogWithFields(logger, "Chunking patcher is disabled locally");
        return false;
    }
    return true;
}

}  // namespace

QelPatchPlugin::QelPatchPlugin(Deployment deployment) : deployment_(std::move(deployment)) {}

// Defined here because destroying the std::unique_ptr needs the complete type of Patcher.
QelPatchPlugin::~QelPatchPlugin() = default;

// Makes an endpoint of a getter. The lambda captures this and not the patcher, so it can be made
// before the patcher exists. A missing patcher and an empty answer give the same error.
template <class T>
auto QelPatchPlugin::Query(std::optional<T> (Patcher::*getter)() const, const char* notFound) {
    return std::function([this, getter, notFound]() -> RemotingTypedResult<T> {
        std::optional<T> answer = patcher_ ? std::invoke(getter, patcher_) : std::nullopt;
        if (!answer) return MakeNotFoundError(notFound);
        return *std::move(answer);
    });
}

// Makes an endpoint of a handler that returns nothing. Without a patcher the call is dropped, and
// the caller gets no error as it would from Query.
template <class... Arguments>
auto QelPatchPlugin::Request(void (Patcher::*handler)(Arguments...)) {
    return std::function([this, handler](Arguments... arguments) {
        if (patcher_) std::invoke(handler, patcher_, arguments...);
    });
}

void QelPatchPlugin::RegisterEndpoints() {
    using enum HostMethod;
    constexpr const char* kNotAvailable = "Chunking patcher is not available";
    constexpr const char* kNotEnabled = "Chunking patcher is not enabled";

    RegisterApiTypes(*this);
    RegisterEndpoint(Get, kEnvironmentUri, &QelPatchPlugin::GetEnvironment, this);
    RegisterEndpoint(Get, "/qel-patch/v1/products/qelric/install-location",
                     Query(&Patcher::GetInstallLocation, kNotAvailable));
    RegisterEndpoint(Get, kProductStateUri, Query(&Patcher::GetProductState, kNotEnabled));
    RegisterEndpoint(Post, "/qel-patch/v1/products/qelric/start-checking-request",
                     Request(&Patcher::OnStartCheckingRequest));
    RegisterEndpoint(Post, "/qel-patch/v1/products/qelric/stop-checking-request",
                     Request(&Patcher::OnStopCheckingRequest));
    RegisterEndpoint(Post, "/qel-patch/v1/products/qelric/start-patching-request",
                     Request(&Patcher::OnStartPatchingRequest));
    // Where a handler takes a parameter, the call after the registration names its source: the
    // query here, the path or the body further down.
    RegisterEndpoint(Post, "/qel-patch/v1/products/qelric/stop-patching-request",
                     Request(&Patcher::OnStopPatchingRequest))
        .AddQueryArgument("restart");
    RegisterEndpoint(Post, "/qel-patch/v1/products/qelric/detect-corruption-request",
                     Request(&Patcher::OnDetectCorruptionRequest));
    RegisterEndpoint(Post, "/qel-patch/v1/products/qelric/partial-repair-request",
                     Request(&Patcher::OnPartialRepairRequest));
    RegisterEndpoint(Get, kStatusUri, Query(&Patcher::GetStatus, kNotEnabled));
    RegisterEndpoint(Get, kNotificationsUri, Query(&Patcher::GetNotifications, kNotEnabled));
    RegisterEndpoint(Delete, "/qel-patch/v1/notifications/{id}", Request(&Patcher::DeleteNotification))
        .AddPathArgument("id");
    RegisterEndpoint(Put, "/qel-patch/v1/self-update-restart", Request(&Patcher::OnSelfUpdateRestart))
        .AddQueryArgument("forceRestartOnSelfUpdate");
    RegisterEndpoint(Put, "/qel-patch/v1/ux", Request(&Patcher::OnUxChanged)).AddBodyArgument("ux");
}

bool QelPatchPlugin::Initialize() {
    Settings settings(*this);
    // The switch lets records of verbosity 2 through; without it the limit is 1.
    const PatchLogger logger = MakePatchLogger(settings.GetCommandLine().Has("--verbose-patcher") ? 2 : 1);
    const bool configured = IsPatcherConfigured(settings, logger);

    // Evaluated even when no patcher is configured, and before settings is moved away below.
    environment_ = EvaluateEnvironment(*this, settings, logger);
    if (configured) {
        // The patcher gets a default environment if there is none, while environment_ stays empty
        // and GetEnvironment goes on answering that it isn't ready.
        patcher_ = std::make_unique<Patcher>(*this, deployment_, std::move(settings),
                                             environment_.value_or(Environment()), logger);
        patcher_->Start();
    }
    // Last, so that whoever hears of it finds the endpoints working.
    if (environment_) PublishResource(*this, PluginResourceEventType::Create, kEnvironmentUri, *environment_);
    // True without a patcher too, as the environment endpoint is still of use then.
    return true;
}

// The local pointer owns the patcher until its Stop has returned and then destroys it. A second
// call finds patcher_ null and does nothing.
void QelPatchPlugin::Stop() {
    // Stopping yields to the host, whose requests must no longer reach the patcher.
    if (const std::unique_ptr<Patcher> patcher = std::move(patcher_)) patcher->Stop();
}

RemotingTypedResult<Environment> QelPatchPlugin::GetEnvironment() const {
    if (!environment_) return MakeNotFoundError("Chunking patcher environment is not ready");
    return *environment_;
}

}  // namespace Tarn::Client::QelPatch
