// sqtool check: the threads of areas named one by one, in an AREAS.BBS or
// in a tosser configuration, checked by the link pass's own check
// (link/thread_check.h), with a total and an exit status as diff(1) has.
#ifndef KESTRAN_TOOLS_THREAD_CHECK_RUN_H
#define KESTRAN_TOOLS_THREAD_CHECK_RUN_H

#include <string>
#include <vector>

// Where the areas to check come from, in the order given.
enum class CheckSourceKind {
  kArea,        // one area path
  kAreasBbs,    // every $ and ! line of an AREAS.BBS
  kFidoconfig,  // every Squish and JAM area of a tosser configuration (as sqtool areas lists them)
};

struct CheckSource {
  CheckSourceKind kind = CheckSourceKind::kArea;
  std::string path;  // the area, the AREAS.BBS, or the configuration ("" for $FIDOCONFIG or the system's file)
};

// Exit statuses of sqtool check.
constexpr int kCheckSound = 0;       // every area checked is sound
constexpr int kCheckUnsound = 1;     // an area needs a relink or a link run, and nothing failed
constexpr int kCheckTrouble = 2;     // an area or a file could not be read, or an ERROR line was printed

// Checks the areas of `sources` in order (the message-base layer is set up and closed here), printing each
// area's lines (check_area) and, unless `sources` is one area alone, the total. A configuration that cannot be
// read is reported on standard error ("sqtool: ...", or the AREAS.BBS reader's own ERROR line) and its areas
// are not checked. Returns kCheckTrouble when an area or a file could not be read or the layer could not be set
// up, kCheckUnsound when an area needs a relink or a link run, kCheckSound otherwise.
int run_thread_check(const std::vector<CheckSource>& sources);

#endif
