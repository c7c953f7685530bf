#include "link/link_table.h"

#include <cstdint>
#include <cstdlib>

#include "link/large_block.h"

// Allocates count + 1 zero-filled entries in one block. The entry count is
// computed in the width of size_t and checked, so a count too large to size
// answers null instead of wrapping to a small block.
LinkEntry* link_table_new(uint32_t count) {
  const std::size_t entries = std::size_t(count) + 1;
  if (entries == 0 || entries > SIZE_MAX / sizeof(LinkEntry)) return nullptr;
  void* table = std::calloc(entries, sizeof(LinkEntry));
  advise_large_block(table, entries * sizeof(LinkEntry));
  return static_cast<LinkEntry*>(table);
}

// Releases a table made by link_table_new; null is allowed.
void link_table_free(LinkEntry* table) { std::free(table); }
