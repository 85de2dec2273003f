// Memory for the bulk data that passes from thread to thread.
//
// The heap hands large free stretches back to the system at once, so a stream of strings that one thread fills and
// another drops pays for a page fault every 4 KiB. A pool keeps a few idle blocks for as long as the stream lasts.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Tarn {

// Bytes of a fixed size, which copies share. It may outlive the pool that it came from.
class Buffer {
public:
    Buffer() = default;
    // Takes over a string.
    Buffer(std::string bytes) : Buffer(std::make_shared<std::string>(std::move(bytes))) {}
    Buffer(const char* bytes) : Buffer(std::string(bytes)) {}

    char* data() { return data_.get(); }
    size_t size() const { return size_; }
    std::string_view View() const { return {data_.get(), size_}; }
    // Those bytes of this buffer, which the part shares with it.
    Buffer Part(size_t offset, size_t size) const { return {std::shared_ptr<char>(data_, data_.get() + offset), size}; }

    friend bool operator==(const Buffer& a, const Buffer& b) { return a.View() == b.View(); }

private:
    friend class BufferPool;
    explicit Buffer(const std::shared_ptr<std::string>& text) : data_(text, text->data()), size_(text->size()) {}
    Buffer(std::shared_ptr<char> data, size_t size) : data_(std::move(data)), size_(size) {}

    std::shared_ptr<char> data_;
    size_t size_ = 0;
};

// Cuts buffers from blocks, one after another, and uses a block again when the last of its buffers is gone, keeping up
// to 16 MiB of blocks idle. That suits buffers which die in about the order in which they were made. Any thread may
// allocate, and drop a buffer.
class BufferPool {
public:
    // Without a block size it gives only blocks of their own.
    explicit BufferPool(size_t blockSize = 0);
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // The contents are whatever was there before. A buffer that is larger than a block comes from the heap.
    Buffer Allocate(size_t size);
    // A block of its own, sized to the buffer within a sixteenth, for bytes that are gathered and dropped together,
    // which Buffer::Part divides.
    Buffer AllocateBlock(size_t size);

private:
    struct IdleBlocks;

    std::shared_ptr<char> TakeBlock(size_t size);

    const size_t blockSize_;
    const std::shared_ptr<IdleBlocks> idle_;
    std::mutex mutex_;
    std::shared_ptr<char> block_;
    size_t used_ = 0;  // of that block
};

}  // namespace Tarn
