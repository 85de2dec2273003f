// What the idle program holds open.
#pragma once

namespace Tarn::Testing {

// Opens the file for reading, shared with other readers, writers and deleters, and leaves it open until the program
// ends. A file that doesn't open is left alone.
void HoldFile(const char* path);

}  // namespace Tarn::Testing
