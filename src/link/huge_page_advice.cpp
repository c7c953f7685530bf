#include "link/huge_page_advice.h"

#include <sys/mman.h>

#include <cstdint>

// The link table and the key index of a large area are tens of megabytes,
// written entry by entry by the scan and reached in hash order by matching.
// Faulting them in as huge pages in one call costs a fraction of faulting
// them in 4 KiB page by page, and huge pages spare matching most of its TLB
// misses. Only the whole huge pages inside the block are advised; small
// blocks are left alone, and a kernel without these hints ignores them.
void advise_huge_pages(void* block, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  if (!block || bytes < 4 * kHuge) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t from = (start + kHuge - 1) & ~uintptr_t(kHuge - 1);
  const uintptr_t to = (start + bytes) & ~uintptr_t(kHuge - 1);
  if (to <= from) return;
  void* aligned = reinterpret_cast<void*>(from);
  madvise(aligned, to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(aligned, to - from, MADV_POPULATE_WRITE);
#endif
#else
  (void)block;
  (void)bytes;
#endif
}
