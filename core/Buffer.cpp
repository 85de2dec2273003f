#include "core/Buffer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/Bytes.h"
#include "core/PageMemory.h"

namespace Tarn {
namespace {

// Idle blocks beyond this go back to the heap. Pools fill at different times (answers at the start, decoded chunks
// later), and a pool that kept all it ever had would hold its own peak for good, so that the process held the sum.
constexpr size_t kMaxIdleBytes = 16 * kMiB;

// Blocks of their own come in sixteen sizes for each power of two, so that one serves the next buffer of about the
// same size and leaves at most a sixteenth unused.
size_t BlockSizeFor(size_t size) {
    if (size <= 64 * kKiB) return 64 * kKiB;
    const size_t step = std::bit_floor(size) / 16;
    return (size + step - 1) / step * step;
}

// Blocks from this size on come from the system and go back to it when the pool lets go of them. The C library would
// keep them: it raises the size that it takes from the system to that of the largest block freed, and then holds what
// is freed for reuse, which left some 50 MiB of answers and decoded chunks with the process after their peak. A build
// with the address checker keeps the heap, whose checks watch the ends of every block.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kPagedBlockSize = SIZE_MAX;
#else
constexpr size_t kPagedBlockSize = 64 * kKiB;
#endif

char* NewBlock(size_t size) { return size >= kPagedBlockSize ? AllocatePages(size) : new char[size]; }

void DeleteBlock(char* memory, size_t size) {
    if (size >= kPagedBlockSize) {
        FreePages(memory, size);
    } else {
        delete[] memory;
    }
}

}  // namespace

struct BufferPool::IdleBlocks {
    struct Block {
        Block(char* memory, size_t size) : memory(memory), size(size) {}
        Block(Block&& other) noexcept : memory(std::exchange(other.memory, nullptr)), size(other.size) {}
        Block& operator=(Block&& other) noexcept {
            std::swap(memory, other.memory);
            std::swap(size, other.size);
            return *this;
        }
        ~Block() {
            if (memory) DeleteBlock(memory, size);
        }

        char* memory = nullptr;
        size_t size = 0;
    };

    std::mutex mutex;
    std::vector<Block> blocks;
    size_t bytes = 0;
};

BufferPool::BufferPool(size_t blockSize) : blockSize_(blockSize), idle_(std::make_shared<IdleBlocks>()) {}

Buffer BufferPool::Allocate(size_t size) {
    if (size > blockSize_) return {{NewBlock(size), [size](char* memory) { DeleteBlock(memory, size); }}, size};

    const std::lock_guard lock(mutex_);
    if (!block_ || size > blockSize_ - used_) {
        block_.reset();
        block_ = TakeBlock(blockSize_);
        used_ = 0;
    }
    used_ += size;
    return {{block_, block_.get() + used_ - size}, size};
}

Buffer BufferPool::AllocateBlock(size_t size) { return {TakeBlock(BlockSizeFor(size)), size}; }

std::shared_ptr<char> BufferPool::TakeBlock(size_t size) {
    char* memory = nullptr;
    {
        const std::lock_guard lock(idle_->mutex);
        const auto fits = std::ranges::find(idle_->blocks, size, &IdleBlocks::Block::size);
        if (fits != idle_->blocks.end()) {
            memory = std::exchange(fits->memory, nullptr);
            idle_->bytes -= size;
            idle_->blocks.erase(fits);
        }
    }
    const auto giveBack = [idle = idle_, size](char* memory) {
        IdleBlocks::Block block(memory, size);
        const std::lock_guard lock(idle->mutex);
        if (idle->blocks.empty() || idle->bytes + size <= kMaxIdleBytes) {
            idle->blocks.push_back(std::move(block));
            idle->bytes += size;
        }
    };
    return {memory ? memory : NewBlock(size), giveBack};
}

}  // namespace Tarn
