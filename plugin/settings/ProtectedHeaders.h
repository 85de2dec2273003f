// The host keeps the values of the CDN's request headers as the Base64 of their AES-128-CTR encryption. Byte i of the
// key is byte i of the key table XOR the table's byte before it, for which the seed stands at the start.
#pragma once

#include <map>
#include <string>

#include "core/PatchLogger.h"
#include "download/HttpResponse.h"
#include "plugin/settings/Deployment.h"

namespace Tarn::Client::QelPatch {

// A header whose value doesn't decrypt to printable ASCII is left out with a warning. No value is ever logged.
HttpHeaders DecryptHeaders(const std::map<std::string, std::string>& headers, const HeaderKeyMaterial& material,
                           const PatchLogger& logger);

}  // namespace Tarn::Client::QelPatch
