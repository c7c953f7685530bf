#include "link/jam_pass.h"

#include <cstdio>

#include "link/jam_match.h"
#include "link/jam_scan.h"
#include "link/jam_table.h"
#include "link/jam_write.h"
#include "link/key_index.h"
#include "run/error_line.h"
#include "run/progress_line.h"

// The key index lives from the scan to the end of matching; write-back
// needs only the table.
void link_jam_area(AreaHandle* area, const char* path, uint32_t count) {
  JamEntry* table = jam_table_new(count);
  KeyIndex keys;
  if (!table || !key_index_new(&keys, area, kJamAreaType, count)) {
    jam_table_free(table);
    // "memmory" is spelled as sysops' scripts expect it; kept on purpose.
    print_error("\nERROR: (%s) Out of memmory.\n", path);
    return;
  }
  const int64_t live = scan_jam_messages(table, path, count, area, keys);
  if (live == 0) print_empty(path);
  if (live > 0) match_jam_replies(table, path, count, message_uid(area, 1), keys);
  key_index_free(&keys);
  if (live > 0) write_jam_links(table, path, count, uint32_t(live), area);
  jam_table_free(table);
}
