#include "plugin/settings/Deployment.h"

#include "core/Strings.h"
#include "generated/DeploymentSettings.h"
#include "generated/kManifestPublicKey.h"

namespace Tarn::Client::QelPatch {
namespace {

std::vector<std::string> SplitList(std::string_view list) { return Tokenize(list, ";"); }

std::vector<CdnMeasurementJob> ParseBeaconJobs(std::string_view list) {
    std::vector<CdnMeasurementJob> jobs;
    for (const std::string& job : SplitList(list)) {
        const std::vector<std::string> parts = SplitString(job, ":");  // three: the build has checked
        jobs.push_back({parts[0], parts[1], parts[2]});
    }
    return jobs;
}

}  // namespace

Deployment BuiltinDeployment() {
    using namespace DeploymentSettings;
    return {
        .manifestKey = std::string(kManifestPublicKey),
        .headerKey = {std::string(kHeaderKeyTable), kHeaderKeySeed, std::string(kHeaderIv)},
        .cdnHost = kCdnHost,
        .secureCdnHost = kSecureCdnHost,
        .fallbackNameServers = SplitList(kNameServers),
        .fallbackDohUrls = SplitList(kDohUrls),
        .beacon = {kBeaconUrl, kBeaconVersion, kBeaconAccount, ParseBeaconJobs(kBeaconJobs)},
    };
}

Maybe<EvpPkeyPtr> LoadManifestKey(const Deployment& deployment) {
    EvpPkeyPtr key = ReadDerPublicKey(deployment.manifestKey);
    if (!key) return Failure("Error loading manifest verification key");
    return key;
}

ClientOptions MakeResolverOptions(const Deployment& deployment) {
    return {.fallbackNameServers = deployment.fallbackNameServers,
            .fallbackDohUrls = deployment.fallbackDohUrls,
            .httpClientOptions = {.useBuiltinCaCertificates = true}};
}

}  // namespace Tarn::Client::QelPatch
