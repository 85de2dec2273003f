#pragma once

#include "core/Maybe.h"
#include "download/HttpRequest.h"

namespace Tarn {

class PatchFileSystem;

// Answers a request for a "file://" URL or a plain path as a server would, through its onHeader and onData and before
// returning: one range or the whole file as it is, several ranges as a multipart body, and HEAD with the length alone.
// Fails with Cancelled when a callback refuses, and always without a file system.
Maybe<void> LocalFileTransport(PatchFileSystem* fileSystem, const HttpRequest& request);

}  // namespace Tarn
