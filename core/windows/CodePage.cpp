#include "core/CodePage.h"

#include <windows.h>

#include "core/Unicode.h"

namespace Tarn {

std::string LocalCodePageToUtf8(const std::string& text) {
    const auto size = static_cast<int>(text.size());
    std::wstring wide(text.size(), L'\0');  // no byte gives more than one code unit
    wide.resize(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), size));
    return WideToUtf8(wide);
}

}  // namespace Tarn
