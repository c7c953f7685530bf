#include "thread_check_run.h"

#include <cstdio>

#include "areas/areas_bbs.h"
#include "areas/fidoconfig.h"
#include "areas/fidoconfig_link.h"
#include "link/area_pass.h"
#include "link/thread_check.h"
#include "msgbase/msgbase.h"
#include "run/check_totals.h"
#include "run/run_state.h"

namespace {

// Checks the areas of one source. Returns false when its tosser
// configuration could not be read (an AREAS.BBS that cannot be read is
// reported with an ERROR line, which error_lines counts).
bool check_source(const CheckSource& source) {
  switch (source.kind) {
    case CheckSourceKind::kArea: link_area(source.path.c_str()); return true;
    case CheckSourceKind::kAreasBbs: read_areas_bbs(source.path.c_str(), nullptr); return true;
    case CheckSourceKind::kFidoconfig: {
      FidoConfig config;
      std::string err;
      if (!read_fidoconfig(default_config_path(source.path), ConfigFiles{}, &config, &err)) {
        std::fprintf(stderr, "sqtool: %s\n", err.c_str());
        return false;
      }
      link_config_areas(config, nullptr);
      return true;
    }
  }
  return true;
}

// Checks the sources with the layer set up. Returns false when a
// configuration could not be read.
bool check_sources(const std::vector<CheckSource>& sources) {
  bool files_read = true;
  for (const CheckSource& s : sources) files_read = check_source(s) && files_read;
  if (sources.size() != 1 || sources[0].kind != CheckSourceKind::kArea) print_check_total();
  std::fflush(stdout);
  return files_read;
}

}  // namespace

// The run flags make link_area check instead of link, and the check match
// as a relink does, quietly: no progress lines, no duplicate warnings. They
// are put back afterwards.
int run_thread_check(const std::vector<CheckSource>& sources) {
  const int flags[] = {check_threads, relink_links, quiet_run};
  check_threads = relink_links = quiet_run = 1;
  check_totals = CheckTotals{};
  const int errors = error_lines;
  const bool opened = api_open(&kDefaultApiInit) != -1;
  if (!opened) std::fprintf(stderr, "sqtool: the message-base layer cannot be initialised\n");
  const bool files_read = opened && check_sources(sources);
  const bool closed = opened && api_close() != -1;
  if (opened && !closed) std::fprintf(stderr, "sqtool: the message-base layer cannot be deinitialised\n");
  check_threads = flags[0];
  relink_links = flags[1];
  quiet_run = flags[2];
  if (!files_read || !closed || check_totals.unreadable > 0 || error_lines > errors) return kCheckTrouble;
  return check_totals.link_run + check_totals.relink > 0 ? kCheckUnsound : kCheckSound;
}
