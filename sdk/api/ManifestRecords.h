#pragma once

#include <memory>
#include <vector>

#include "sdk/HostAbi.h"

namespace Tarn {

class ApiRegistry;

// A manifest with the arrays that it points to. Its texts are the registry's, which must outlive it unchanged.
struct ManifestRecords {
    ApiManifest manifest{};
    std::vector<std::shared_ptr<const void>> arrays;
};

// Describes every endpoint, type and event. A function without an endpoint is left out.
ManifestRecords BuildApiManifest(const ApiRegistry& registry);

}  // namespace Tarn
