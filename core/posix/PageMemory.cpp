#include "core/PageMemory.h"

#include <sys/mman.h>

#include <new>

namespace Tarn {

char* AllocatePages(size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(memory);
}

void FreePages(char* memory, size_t size) { munmap(memory, size); }

}  // namespace Tarn
