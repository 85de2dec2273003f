#pragma once

#include <string>

#include "core/Maybe.h"

namespace Tarn::Client::QelPatch {

// Moves a file into an existing directory, over any file of the target's name. To another volume it is copied, and
// deleted only when the copy is safely on disk. After a failure the source is as it was.
Maybe<void> MoveFileReplacing(const std::string& source, const std::string& target);

}  // namespace Tarn::Client::QelPatch
