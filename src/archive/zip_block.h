// The owner of one memory block that the zip classes hold: a member's name,
// comment, extra fields and bytes, an archive's comment and directory.
#ifndef TROVASK_ZIP_BLOCK_H
#define TROVASK_ZIP_BLOCK_H

#include <cstddef>
#include <utility>

#include "memory_block.h"

// Owns one block made by data_alloc or data_dup, and keeps its length: a
// copy is a block of its own, so that the records holding blocks copy by
// default.
class data_block {
public:
    // The absent block.
    data_block() = default;
    // A new block of n bytes.
    explicit data_block(size_t n) : block_(data_alloc(n)), length_(n) {}
    // A copy of the n bytes at bytes; absent when bytes is.
    data_block(const unsigned char *bytes, size_t n) : block_(data_dup(bytes, n)), length_(bytes ? n : 0) {}
    data_block(const data_block &other) : data_block(other.block_, other.length_) {}
    data_block(data_block &&other) noexcept : block_(other.block_), length_(other.length_)
    {
        other.block_ = nullptr;
        other.length_ = 0;
    }
    data_block &operator=(data_block other) noexcept
    {
        swap(other);
        return *this;
    }
    ~data_block() { data_free(block_); }

    data_ptr get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    // Releases the block, leaving it absent.
    void reset() { data_block().swap(*this); }
    void swap(data_block &other) noexcept
    {
        std::swap(block_, other.block_);
        std::swap(length_, other.length_);
    }

private:
    data_ptr block_ = nullptr;
    size_t length_ = 0;
};

#endif
