#include "main/fidoconfig_run.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "areas/fidoconfig.h"
#include "areas/fidoconfig_link.h"
#include "areas/import_log.h"
#include "areas/import_log_files.h"
#include "areas/tag_list.h"
#include "main/exit_status.h"
#include "run/error_line.h"
#include "run/run_state.h"

namespace {

// The tag list of the run and the files it came from.
struct RunTags {
  char* list = nullptr;                 // null: every area
  std::vector<ImportLogFile> log_files;  // the import log's files that were read
};

// Loads the tags of the run into `*tags`: `tag_file` when given, else the import log of `plan` when it is used,
// its files renamed aside with kill (but in a dry run). Sets `*link` when the areas are to be linked (through
// the list; a null list links every area), and clears it when a file could not be had: after its ERROR line, or
// after a stop. Returns kExitConfigError after the ERROR line of an import log file that is refused, else
// kExitOk.
int load_run_tags(const char* tag_file, const ImportLogPlan& plan, RunTags* tags, bool* link) {
  *link = false;
  if (tag_file) {
    tags->list = read_tag_list(tag_file);
    *link = tags->list != nullptr;
    return kExitOk;
  }
  *link = true;
  if (plan.use == ImportLogUse::kAll) return kExitOk;
  const bool move_aside = plan.use == ImportLogUse::kListedThenDelete && !dry_run;
  std::string err;
  ImportLogStep step = open_import_log(plan, move_aside, &tags->log_files, &err);
  if (step == ImportLogStep::kDone) step = read_import_log(plan, tags->log_files, &tags->list, &err);
  if (step == ImportLogStep::kDone) return kExitOk;
  *link = false;
  if (step != ImportLogStep::kRefused) return kExitOk;
  print_error("\nERROR: %s.\n", err.c_str());
  return kExitConfigError;
}

// What becomes of the files renamed aside: deleted when the run went
// through every area without an ERROR line, without a stop and without
// updates left for a later run; left as they are after a stop, for the next
// run, which reads them too; else given back to the log, so that the next
// run goes by its tags again (and finishes the updates, which it could not
// do if they were gone). Updates left are said in one line.
ImportLogEnd import_log_end(const ImportLogPlan& plan, const RunTags& tags, bool finished) {
  bool aside = false;
  for (const ImportLogFile& f : tags.log_files) aside = aside || f.aside;
  if (!aside || stop_signal) return ImportLogEnd::kLeft;
  if (!finished || error_lines > 0) return ImportLogEnd::kKept;
  if (updates_left > 0) {
    std::fprintf(stderr, "\nWARNING: %s kept: %d updates were left for the next run.\n", plan.path.c_str(),
                 int(updates_left));
    return ImportLogEnd::kKept;
  }
  return ImportLogEnd::kLinked;
}

}  // namespace

int run_fidoconfig(const char* config_file, const char* tag_file) {
  const std::string path = config_file ? std::string(config_file) : default_config_path("");
  FidoConfig config;
  ImportLogPlan plan;
  std::string err;
  if (!read_fidoconfig(path, ConfigFiles{}, &config, &err) || (!tag_file && !plan_import_log(config, &plan, &err))) {
    // A stop while the configuration was read has been said; it is no error of the configuration.
    if (stop_signal) return kExitOk;
    print_error("\nERROR: %s.\n", err.c_str());
    return kExitConfigError;
  }
  if (!plan.warning.empty()) std::fprintf(stderr, "\nWARNING: %s.\n", plan.warning.c_str());

  RunTags tags;
  bool link = false;
  const int status = load_run_tags(tag_file, plan, &tags, &link);
  const bool finished = link && link_config_areas(config, tags.list) != 0;
  std::free(tags.list);
  finish_import_log(plan, tags.log_files, import_log_end(plan, tags, finished));
  if (status != kExitOk) return status;
  return error_lines > 0 ? kExitAreaError : kExitOk;
}
