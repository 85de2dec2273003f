/*
 * Opens the path read-only and drops the descriptor, which stays open until the process ends or
 * calls exec.
 */
#include "tests/plugin/HeldFile.h"

#include <fcntl.h>

namespace Tarn::Testing {

void HoldFile(const char* path) { open(path, O_RDONLY | O_CLOEXEC); }

}  // namespace Tarn::Testing
