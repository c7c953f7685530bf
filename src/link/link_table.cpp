#include "link/link_table.h"

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "link/huge_page_advice.h"

// The entry count is computed in the width of size_t and checked, so a huge
// count never wraps to a small block.
template <class Entry>
Entry* link_table_new(uint32_t count) {
  static_assert(std::is_trivially_copyable_v<Entry>, "a zero-filled block is a table of empty entries");
  const std::size_t entries = std::size_t(count) + 1;
  if (entries == 0 || entries > SIZE_MAX / sizeof(Entry)) return nullptr;
  void* table = std::calloc(entries, sizeof(Entry));
  advise_huge_pages(table, entries * sizeof(Entry));
  return static_cast<Entry*>(table);
}

template LinkEntry* link_table_new<LinkEntry>(uint32_t count);
template JamEntry* link_table_new<JamEntry>(uint32_t count);

void link_table_free(void* table) { std::free(table); }
