#include "link/link_table.h"

#include <cstdint>
#include <cstdlib>

#include "link/huge_page_advice.h"

// The entry count is computed in the width of size_t and checked, so a huge
// count never wraps to a small block.
LinkEntry* link_table_new(uint32_t count) {
  const std::size_t entries = std::size_t(count) + 1;
  if (entries == 0 || entries > SIZE_MAX / sizeof(LinkEntry)) return nullptr;
  void* table = std::calloc(entries, sizeof(LinkEntry));
  advise_huge_pages(table, entries * sizeof(LinkEntry));
  return static_cast<LinkEntry*>(table);
}

void link_table_free(LinkEntry* table) { std::free(table); }
