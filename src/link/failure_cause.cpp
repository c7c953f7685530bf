/*
 * Turns the failure codes of opening or updating an area into one line of text on standard error.
 * The two cause functions only choose the wording and its arguments. Both print through
 * print_cause, which adds the indent, the optional tag and the newline.
 */
#include "link/failure_cause.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "msgbase/area_limits.h"

void print_cause(const char* tag, const char* format, ...) {
  std::fputs("  ", stderr);
  if (tag) std::fprintf(stderr, "%s: ", tag);
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void print_open_cause(const char* path, const char* tag, const AreaOpenFailure& why) {
  const char* file = why.file;
  // These locals have the type that %llu takes from the variable arguments.
  const unsigned long long found = why.found, limit = why.limit;
  // The suffix's second character tells the formats apart: ".jdx" gives true, ".sqd" false. It is
  // read whatever the cause, so `file` may be empty but not null.
  const bool jam = file[0] == '.' && (file[1] == 'j' || file[1] == 'J');
  switch (why.why) {
    case kAreaMissing: print_cause(tag, "No Squish or JAM files exist at %s.", path); break;
    case kAreaNotRegular: print_cause(tag, "%s%s is not a regular file.", path, file); break;
    case kAreaHeaderCut:
      print_cause(tag, "%s%s has %llu bytes, fewer than its %llu-byte %s header.", path, file, found, limit,
                  jam ? "base" : "data");
      break;
    case kAreaHeaderDamaged:
      print_cause(tag, "%s%s: its %s header is damaged.", path, file, jam ? "base" : "data");
      break;
    case kAreaIndexShort:
      print_cause(tag, "%s%s holds %llu index records for %llu messages.", path, file, found, limit);
      break;
    case kAreaTooLarge:
      print_cause(tag, "%s%s holds %llu %s, more than the %llu an area may have.", path, file, found,
                  jam ? "index records" : "messages", limit);
      break;
    case kAreaBaseZero: print_cause(tag, "%s%s: base_msg_num is 0; message numbers start at 1.", path, file); break;
    case kAreaBaseDisagrees:
      // A limit of 0 means there is no header number to set against the base, so only the base is
      // printed.
      if (limit == 0) {
        print_cause(tag, "%s%s: base_msg_num %llu leaves no numbers for its index records.", path, file, found);
      } else {
        print_cause(tag, "%s%s: base_msg_num is %llu, but its headers are numbered from %llu.", path, file, found,
                    limit);
      }
      break;
    case kAreaNoMemory: print_cause(tag, "Not enough memory to open the area."); break;
    case kAreaNoDirectory: print_cause(tag, "No directory holds %s: the path is wrong or the directory is gone.", path); break;
    default: print_cause(tag, "%s%s: %s", path, file, std::strerror(why.error)); break;
  }
}

void print_update_cause(const char* tag, int32_t why, int error) {
  switch (why) {
    case kUpdateBusy:
      // Whole seconds: the division drops a remainder, so 2500 ms would print as 2.
      print_cause(tag, "Another program held the area's lock for the whole wait of %d seconds.", kLockWaitMillis / 1000);
      break;
    case kUpdateReadOnly:
      // An error of 0 has no failure text in strerror, so a fixed sentence stands in for it.
      if (error != 0) {
        print_cause(tag, "%s", std::strerror(error));
      } else {
        print_cause(tag, "The area's files are open for reading only.");
      }
      break;
    default: break;  // the ERROR line before has said why (memory, the file system's lock), or a stop signal came
  }
}
