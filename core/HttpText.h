// The pieces of URL and header syntax that both the download transport and the SDK speak.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarn {

// Percent-encodes all but letters, digits and "-_.~"; "/" only when asked.
std::string UrlEncode(std::string_view text, bool encodeSlash);
// Undoes percent-encoding and reads "+" as a space. Never fails: a "%" too near the end is dropped.
std::string UrlDecode(std::string_view text);
// Undoes percent-encoding as a path takes it: "+" stays a "+". Empty when a "%" is not followed by two hexadecimal
// digits, or stands for a NUL, which would end the path early at the system's calls.
std::optional<std::string> PercentDecodePath(std::string_view text);

// One element of a header such as: multipart/byteranges; boundary="a=b"
struct HeaderValue {
    std::string value;                                           // in lower case
    std::map<std::string, std::string, std::less<>> parameters;  // names in lower case, values without their quotes
};

// The comma-separated elements of a header. Blanks around values and names are dropped.
std::vector<HeaderValue> ParseHeaderParams(std::string_view header);

}  // namespace Tarn
