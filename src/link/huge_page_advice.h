// Memory advice for the big tables of an area pass (the link table, the
// match index): huge pages, faulted in at once. Advice only: it never fails
// and never changes what the memory holds.
#ifndef KESTRAN_LINK_HUGE_PAGE_ADVICE_H
#define KESTRAN_LINK_HUGE_PAGE_ADVICE_H

#include <cstddef>

// Asks the kernel to back the whole huge pages inside `bytes` at `block`
// with huge pages and to fault them in now; blocks under 8 MiB are left alone.
void advise_huge_pages(void* block, std::size_t bytes);

#endif
