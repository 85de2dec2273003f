// Between UTF-8 text and the standard library's paths, which on Windows read a plain string in the ANSI code page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Tarn {

inline std::filesystem::path NativePath(std::string_view text) { return std::u8string(text.begin(), text.end()); }

// With "/" as the separator.
inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return {text.begin(), text.end()};
}

}  // namespace Tarn
