// Byte blocks of the archive layer: made, copied and released in one way so
// that lack of memory is reported in one place. A block carries no length;
// its owner keeps it. The absent block is the null pointer.
#ifndef TROVASK_MEMORY_BLOCK_H
#define TROVASK_MEMORY_BLOCK_H

#include <cstddef>

typedef unsigned char *data_ptr;

// A new block of n bytes; throws std::bad_alloc. 0 gives a valid empty block
// that costs no allocation (it is shared, so nothing may be written to it).
data_ptr data_alloc(size_t n);
// A copy of the first n bytes of block; the absent block gives the absent block.
data_ptr data_dup(const unsigned char *block, size_t n);
// Releases a block; the absent block is allowed.
void data_free(data_ptr block);

#endif
