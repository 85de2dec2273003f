#include "core/Buffer.h"

#include <algorithm>
#include <vector>

#include "core/Bytes.h"

namespace Tarn {
namespace {

// Idle blocks beyond this go back to the heap. Pools fill at different times (answers at the start, decoded chunks
// later), and a pool that kept all it ever had would hold its own peak for good, so that the process held the sum.
constexpr size_t kMaxIdleBytes = 16 * kMiB;

}  // namespace

struct BufferPool::IdleBlocks {
    std::mutex mutex;
    std::vector<std::unique_ptr<char[]>> blocks;
};

BufferPool::BufferPool(size_t blockSize) : blockSize_(blockSize), idle_(std::make_shared<IdleBlocks>()) {}

Buffer BufferPool::Allocate(size_t size) {
    if (size > blockSize_) return {{new char[size], std::default_delete<char[]>()}, size};

    const std::lock_guard lock(mutex_);
    if (!block_ || size > blockSize_ - used_) {
        block_.reset();
        block_ = TakeBlock();
        used_ = 0;
    }
    used_ += size;
    return {{block_, block_.get() + used_ - size}, size};
}

std::shared_ptr<char> BufferPool::TakeBlock() {
    std::unique_ptr<char[]> block;
    if (const std::lock_guard lock(idle_->mutex); !idle_->blocks.empty()) {
        block = std::move(idle_->blocks.back());
        idle_->blocks.pop_back();
    }
    const auto giveBack = [idle = idle_, maxIdle = std::max<size_t>(1, kMaxIdleBytes / blockSize_)](char* memory) {
        std::unique_ptr<char[]> block(memory);
        const std::lock_guard lock(idle->mutex);
        if (idle->blocks.size() < maxIdle) idle->blocks.push_back(std::move(block));
    };
    return {block ? block.release() : new char[blockSize_], giveBack};
}

}  // namespace Tarn
