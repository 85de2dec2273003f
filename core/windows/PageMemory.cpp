#include "core/PageMemory.h"

#include <new>

#include "core/windows/Win32.h"

namespace Tarn {

char* AllocatePages(size_t size) {
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!memory) throw std::bad_alloc();
    return static_cast<char*>(memory);
}

void FreePages(char* memory, size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

}  // namespace Tarn
