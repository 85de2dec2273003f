#include "core/Buffer.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "core/Bytes.h"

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

}  // namespace

struct BufferPool::IdleBlocks {
    struct Block {
        std::unique_ptr<char[]> memory;
        size_t size = 0;
    };

    std::mutex mutex;
    std::vector<Block> blocks;
    size_t bytes = 0;
};

BufferPool::BufferPool(size_t blockSize) : blockSize_(blockSize), idle_(std::make_shared<IdleBlocks>()) {}

Buffer BufferPool::Allocate(size_t size) {
    if (size > blockSize_) return {{new char[size], std::default_delete<char[]>()}, size};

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
    std::unique_ptr<char[]> block;
    {
        const std::lock_guard lock(idle_->mutex);
        const auto fits = std::ranges::find(idle_->blocks, size, &IdleBlocks::Block::size);
        if (fits != idle_->blocks.end()) {
            block = std::move(fits->memory);
            idle_->bytes -= size;
            idle_->blocks.erase(fits);
        }
    }
    const auto giveBack = [idle = idle_, size](char* memory) {
        std::unique_ptr<char[]> block(memory);
        const std::lock_guard lock(idle->mutex);
        if (idle->blocks.empty() || idle->bytes + size <= kMaxIdleBytes) {
            idle->blocks.push_back({std::move(block), size});
            idle->bytes += size;
        }
    };
    return {block ? block.release() : new char[size], giveBack};
}

}  // namespace Tarn
