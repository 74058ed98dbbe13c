/*
 * Hands out byte blocks made with new[], at least one byte long, which are released through
 * data_free.
 */
#include "data.h"

#include <cstring>
#include <new>

data_ptr data_alloc(size_t n)
{
    return new unsigned char[n == 0 ? 1 : n];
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
    delete[] block;
}
