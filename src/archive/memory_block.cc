#include "memory_block.h"

#include <cstring>
#include <new>

namespace {

// Every empty block: one that is never written, so it can be shared.
unsigned char empty_block[1];

} // namespace

data_ptr data_alloc(size_t n)
{
    if (n == 0)
        return empty_block;
    return new unsigned char[n];
}

data_ptr data_dup(const unsigned char *block, size_t n)
{
    if (!block)
        return nullptr;
    data_ptr copy = data_alloc(n);
    if (n)
        std::memcpy(copy, block, n);
    return copy;
}

void data_free(data_ptr block)
{
    if (block != empty_block)
        delete[] block;
}
