// Base64 as in RFC 4648.
#pragma once

#include <string>
#include <string_view>

namespace Tarn {

std::string Base64Encode(std::string_view bytes);
// With "-" and "_" in place of "+" and "/", and without padding.
std::string Base64UrlEncode(std::string_view bytes);
// Reads up to the first character outside the standard alphabet. Never fails.
std::string Base64Decode(std::string_view text);

}  // namespace Tarn
