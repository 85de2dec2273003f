// Memory straight from the system, in whole pages. What is given back leaves the process at once, where the C library's
// heap would keep large freed blocks for reuse for as long as it runs.
#pragma once

#include <cstddef>

namespace Tarn {

// Throws std::bad_alloc when the system has no more.
char* AllocatePages(size_t size);
// Takes the size that was allocated.
void FreePages(char* memory, size_t size);

}  // namespace Tarn
