// Entry header.
// Between the pointers and counts of the host's records and the language's views. Null reads as empty.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/HostAbi.h"

namespace Tarn {

using TextMap = std::map<std::string, std::string, std::less<>>;

inline std::string_view ViewOf(const char* text) { return text ? text : ""; }

inline std::string_view BytesOf(HostArray<const char> bytes) {
    return bytes.data ? std::string_view(bytes.data, bytes.count) : std::string_view();
}

template <class T>
std::span<T> SpanOf(HostArray<T> array) {
    T* const data = array.data;
    return {data, data ? array.count : 0};
}

// Borrows the elements of a contiguous container.
template <class Container>
HostArray<const typename Container::value_type> HostArrayOf(const Container& items) {
    return {items.data(), static_cast<uint32_t>(items.size())};
}

// A repeated name keeps its last value.
inline TextMap HeaderMapOf(std::span<const HostHeader> headers) {
    TextMap map;
    for (const HostHeader& header : headers) map[std::string(ViewOf(header.name))] = ViewOf(header.value);
    return map;
}

// Borrows the map's texts.
inline std::vector<HostHeader> HostHeadersOf(const TextMap& map) {
    std::vector<HostHeader> headers;
    headers.reserve(map.size());
    for (const auto& [name, value] : map) headers.push_back({name.c_str(), value.c_str()});
    return headers;
}

}  // namespace Tarn
