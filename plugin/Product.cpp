#include "plugin/Product.h"

#include <charconv>

#include "data/Path.h"

namespace Tarn::Client::QelPatch {

uint64_t ReleaseIdOfManifestUrl(std::string_view url) {
    const std::string name = GetFileName(url);
    uint64_t id = 0;
    std::from_chars(name.data(), name.data() + name.size(), id, 16);
    return id;
}

}  // namespace Tarn::Client::QelPatch
