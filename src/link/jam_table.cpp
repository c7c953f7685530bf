#include "link/jam_table.h"

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "link/huge_page_advice.h"

static_assert(std::is_trivially_copyable_v<JamEntry>, "a zero-filled block is a table of empty entries");

// The entry count is computed in the width of size_t and checked, so a huge
// count never wraps to a small block.
JamEntry* jam_table_new(uint32_t count) {
  const std::size_t entries = std::size_t(count) + 1;
  if (entries == 0 || entries > SIZE_MAX / sizeof(JamEntry)) return nullptr;
  void* table = std::calloc(entries, sizeof(JamEntry));
  advise_huge_pages(table, entries * sizeof(JamEntry));
  return static_cast<JamEntry*>(table);
}

void jam_table_free(JamEntry* table) { std::free(table); }
