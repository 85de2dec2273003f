#include "plugin/StatePublisher.h"

#include "plugin/ActionProgress.h"
#include "sdk/events/ResourcePublishing.h"

namespace Tarn::Client::QelPatch {

using Api::ComponentStateAction;

std::optional<Api::ProductState> StatePublisher::BuildProductState() const {
    if (!IsAnyEnabled(sources_.environment)) return std::nullopt;

    Api::ProductState product = {
        .id = kProductKey, .isUpToDate = true, .isCorrupted = sources_.installs.IsGameCorrupted()};
    for (const Component component : kComponents) {
        if (!IsEnabled(sources_.environment, component)) continue;
        const Api::ComponentState& state = product.components.emplace_back(BuildComponentState(component));
        if (product.action == ComponentStateAction::Idle) product.action = state.action;
        product.isUpToDate &= state.isUpToDate;
        product.isUpdateAvailable |= state.isUpdateAvailable;
    }
    return product;
}

Api::ComponentState StatePublisher::BuildComponentState(Component component) const {
    Api::ComponentState state = {.id = kSolutionNames[component],
                                 .timeOfLastUpToDateCheckISO8601 = sources_.check.LastCheckTime(),
                                 .isCorrupted = component == Component::Game && sources_.installs.IsGameCorrupted()};

    if (component == Component::Game && sources_.migration.IsRunning()) {
        state.action = ComponentStateAction::Migrating;
        state.progress = sources_.migration.DescribeProgress(SteadyNow());
    } else if (sources_.operations.IsRunning(component)) {
        const OperationProgress& progress = sources_.operations.Progress();
        const bool isRebuilding = progress.Latest().stage == ProgressStage::Rebuild;
        state.action = isRebuilding ? ComponentStateAction::Repairing : ComponentStateAction::Patching;
        state.progress = DescribeProgress(progress, component, SteadyNow());
    } else if (sources_.check.IsRunning()) {
        state.action = ComponentStateAction::CheckingForUpdates;
        state.isUpToDate = IsUpToDate(component);  // what the last check found, until this one ends
    } else if (sources_.installs.IsReady() && sources_.notifications.All().empty()) {
        // No update is offered while a failure waits for the user, or the host would start it again and again.
        state.isUpdateAvailable = sources_.installs.Status(component).NeedsUpdate();
        state.isUpToDate = IsUpToDate(component);
    }
    return state;
}

bool StatePublisher::IsUpToDate(Component component) const {
    // A fresh install is at release 0, which a record that never came would match.
    const bool compared =
        sources_.installs.IsReady() && sources_.check.HasLastSucceeded() && sources_.release.IsKnown();
    return compared && sources_.notifications.All().empty() && !sources_.installs.Status(component).NeedsUpdate();
}

void StatePublisher::PublishProductState(bool force) const {
    if (!force && !sources_.check.IsCheckingActive()) return;
    if (const auto state = BuildProductState()) {
        PublishResource(host_, PluginResourceEventType::Update, kProductStateUri, *state);
    }
}

std::optional<Api::PatcherStatus> StatePublisher::BuildStatus() const {
    if (!sources_.environment.client_patcher_available) return std::nullopt;
    return Api::PatcherStatus{.connectedToPatchServer = sources_.release.IsKnown(),
                              .hasUpdatesOnRestart = sources_.selfUpdate.HasUpdatesOnRestart(),
                              .willRestartOnSelfUpdate = sources_.selfUpdate.WillRestartOnSelfUpdate()};
}

void StatePublisher::PublishStatus() const {
    if (const auto status = BuildStatus()) PublishResource(host_, PluginResourceEventType::Update, kStatusUri, *status);
}

}  // namespace Tarn::Client::QelPatch
