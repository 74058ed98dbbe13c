// The owner of one memory block that the zip classes hold: a member's name,
// comment, extra fields and bytes, an archive's comment and directory.
#ifndef TROVASK_ZIP_BLOCK_H
#define TROVASK_ZIP_BLOCK_H

#include "memory_block.h"

// Owns one block made by data_alloc or data_dup; the length lives beside it.
class data_block {
public:
    data_block() = default;
    explicit data_block(data_ptr block) : block_(block) {}
    data_block(const data_block &) = delete;
    data_block &operator=(const data_block &) = delete;
    ~data_block() { data_free(block_); }

    data_ptr get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    // Takes ownership of block, releasing the one held before.
    void reset(data_ptr block = nullptr)
    {
        data_ptr old = block_;
        block_ = block;
        data_free(old);
    }
    // Hands the block over to the caller, who frees it.
    data_ptr release()
    {
        data_ptr held = block_;
        block_ = nullptr;
        return held;
    }
    void swap(data_block &other)
    {
        data_ptr held = block_;
        block_ = other.block_;
        other.block_ = held;
    }

private:
    data_ptr block_ = nullptr;
};

#endif
