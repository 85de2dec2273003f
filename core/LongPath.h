// The form in which Windows takes a path of any length.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Tarn {

// "\\?\" and the absolute path with "\" separators, or "\\?\UNC\server\share\..." for a share. Windows reads a path of
// this form as it stands, at any length and whatever the long-path setting, and so "." and ".." are resolved here and
// repeated separators dropped. A relative path is taken against what `currentDirectory` returns, which is asked only
// for such a path. A path already in this form, or a device path ("\\.\"), is returned with "\" separators and
// nothing else changed. Pure text, on every platform.
std::string LongPathForm(std::string_view path, const std::function<std::string()>& currentDirectory);

}  // namespace Tarn
