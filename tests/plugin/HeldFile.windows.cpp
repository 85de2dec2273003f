/*
 * Opens an existing file with full sharing and drops the handle, which Windows closes when the
 * process ends.
 */
#include "tests/plugin/HeldFile.h"

#include <windows.h>

namespace Tarn::Testing {

void HoldFile(const char* path) {
    CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                nullptr);
}

}  // namespace Tarn::Testing
