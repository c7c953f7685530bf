#include "link/message_scan.h"

#include <cstdio>

#include "link/control_info.h"

// Visits messages 1..count in ascending order: open (mode 1), unique id,
// header and control information, close. Each opened message gets present
// 1, its unique id, its eleven header links (working and as-read copies) and
// its MSGID and REPLY values; a number that cannot be opened stays all zero.
// One header record and one 2048-byte control buffer serve every message.
// Returns 1 when every number was visited; 0 when a message could be neither
// read nor closed, and then later numbers are not visited.
int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area) {
  std::printf("%-30s Read\r", path);
  std::fflush(stdout);

  MessageHeader header;
  char control[kControlSize];
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    LinkEntry& e = table[m];
    MessageHandle* msg = message_open(area, kOpenRead, m);
    if (!msg) {
      e.present = 0;
      continue;
    }
    e.present = 1;
    e.umsgid = message_uid(area, m);
    if (e.umsgid == 0) std::fprintf(stderr, "\nERROR: (%s) No umsgid.\n", path);

    if (message_read(msg, &header, 0, 0, nullptr, kControlSize, control) != 0) {
      std::fprintf(stderr, "\nERROR: (%s) Read MSG failure.\n", path);
      if (message_close(msg) == -1) {
        std::fprintf(stderr, "\nERROR: (%s) Close MSG failure.\n", path);
        return 0;
      }
      continue;
    }

    take_header_links(e, header);
    parse_control_info(control, &e);

    if (message_close(msg) == -1) std::fprintf(stderr, "\nERROR: Close MSG failure.\n");
  }
  return 1;
}
