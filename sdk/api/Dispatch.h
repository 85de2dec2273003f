#pragma once

#include "sdk/HostAbi.h"

namespace Tarn {

// The callback of every function in the manifest, whose user data is the function's FunctionEntry.
//
// A URL or method that doesn't fit the function's route is answered with "Invalid function" and 404, and an exception
// with 500. Every other response has the status that the endpoint set, or 0.
void HandleHostCall(HostResponse* response, const HostRequest* request);

}  // namespace Tarn
