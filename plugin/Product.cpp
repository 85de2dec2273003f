/*
 * Turns a failed parse of the release id into 0.
 */
#include "plugin/Product.h"

#include "update/UpdateEngine.h"

namespace Tarn::Client::QelPatch {

uint64_t ReleaseIdOfManifestUrl(std::string_view url) { return ParseReleaseId(url).ValueOr(0); }

}  // namespace Tarn::Client::QelPatch
