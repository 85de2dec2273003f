#include "core/Files.h"

namespace Tarn {

OwnFileOpening OpenOwnFileInPlaceOfLink(const std::string& path) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const OwnFileOpening file = OpenOwnFile(path, /*onlyName=*/true);
        if (!file.atLink) return file;
        if (!DeleteLink(path)) return {};
    }
    return {.atLink = true};
}

}  // namespace Tarn
