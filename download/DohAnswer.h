// The JSON form of a DNS-over-HTTPS answer, of which only this is read:
//
//   {"Answer": [{"type": 1, "data": "192.0.2.1"}, …]}
#pragma once

#include <string_view>

#include "download/Lookups.h"

namespace Tarn {

// The data of the records of that type, in order. Fails with "Error parsing response: …" on any other shape.
Maybe<AddressList> ParseDohAnswer(std::string_view body, DnsRecordType type);

}  // namespace Tarn
