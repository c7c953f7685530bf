// Memory hints for the large working blocks of an area pass.
#ifndef KESTRAN_LINK_LARGE_BLOCK_H
#define KESTRAN_LINK_LARGE_BLOCK_H

#include <cstddef>

// Asks the kernel to back a block of `bytes` at `block` with huge pages and fault it in at once; a hint only, contents unchanged.
void advise_large_block(void* block, std::size_t bytes);

#endif
