#include <windows.h>

#include "core/Unicode.h"
#include "data/Path.h"

namespace Tarn {

// The invariant locale's upper case, which is what the file system's own table follows.
std::string DiskPathKey(std::string_view path) {
    std::wstring wide = Utf8ToWide(path);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    std::wstring upper(wide.size(), L'\0');
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(), size, nullptr, nullptr,
                      0) != size) {
        return std::string(path);
    }
    return WideToUtf8(upper);
}

}  // namespace Tarn
