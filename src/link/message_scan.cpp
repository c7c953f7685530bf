#include "link/message_scan.h"

#include <cstdio>

#include "link/control_info.h"
#include "run/error_line.h"

// One header record and one control buffer serve every message.
int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area) {
  std::printf("%-30s Read\r", path);
  std::fflush(stdout);

  MessageHeader header;
  char control[kControlBufferSize];
  uint32_t unreadable = 0;
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    LinkEntry& e = table[m];
    MessageHandle* msg = message_open(area, kOpenRead, m);
    if (!msg) {
      e.present = 0;
      ++unreadable;
      continue;
    }
    e.present = 1;
    e.umsgid = message_uid(area, m);
    if (e.umsgid == 0) print_error("\nERROR: (%s) No umsgid.\n", path);

    if (message_read(msg, &header, 0, 0, nullptr, kControlBufferSize, control) != 0) {
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      if (message_close(msg) == -1) {
        print_error("\nERROR: (%s) Close MSG failure.\n", path);
        return 0;
      }
      continue;
    }

    take_header_links(e, header);
    parse_control_info(control, &e);

    if (message_close(msg) == -1) print_error("\nERROR: Close MSG failure.\n");
  }
  if (unreadable > 0) {
    std::fprintf(stderr,
                 "\nWARNING: (%s) %lu of %lu messages could not be read (area damaged, or messages deleted during "
                 "the run).\n",
                 path, static_cast<unsigned long>(unreadable), static_cast<unsigned long>(count));
  }
  return 1;
}
