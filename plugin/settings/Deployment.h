#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Maybe.h"
#include "data/OpenSsl.h"
#include "download/ClientOptions.h"

namespace Tarn::Client::QelPatch {

// What the values of the request headers in the host's data-store are encrypted with.
struct HeaderKeyMaterial {
    std::string table;  // 64 bytes; empty when the publisher has supplied none
    uint8_t seed = 0;
    std::string initializationVector;  // 16 bytes
};

// The measurement service's identifiers for one CDN.
struct CdnMeasurementJob {
    std::string cdn;  // the label of the downloader's events
    std::string latencyJob;
    std::string throughputJob;
};

struct BeaconSettings {
    std::string url;  // without a query; empty switches the beacon off
    std::string version;
    std::string account;
    std::vector<CdnMeasurementJob> jobs;
};

// What a publisher supplies at build time; see cmake/Settings.cmake.
struct Deployment {
    std::string manifestKey;  // the public key, as DER
    HeaderKeyMaterial headerKey;
    std::string cdnHost;        // serves the bundles
    std::string secureCdnHost;  // another name of that CDN, which manifest URLs may have
    std::vector<std::string> fallbackNameServers;
    std::vector<std::string> fallbackDohUrls;
    BeaconSettings beacon;
};

Deployment BuiltinDeployment();

Maybe<EvpPkeyPtr> LoadManifestKey(const Deployment& deployment);

// The deployment's fallbacks, and the built-in authorities for reaching them.
ClientOptions MakeResolverOptions(const Deployment& deployment);

}  // namespace Tarn::Client::QelPatch
