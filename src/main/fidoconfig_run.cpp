#include "main/fidoconfig_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "areas/fidoconfig.h"
#include "areas/fidoconfig_link.h"
#include "areas/import_log.h"
#include "areas/tag_list.h"
#include "main/exit_status.h"
#include "run/error_line.h"
#include "run/run_state.h"

namespace {

// A tag list without tags: what an import log that does not exist says, since no area got new mail.
constexpr char kNoTags[kTagEntrySize] = "";

// The tag list of the run, and what the import log was when it was read.
struct RunTags {
  const char* list = nullptr;  // null: every area
  char* owned = nullptr;       // the block read, released by the caller
  bool log_read = false;       // the configuration's import log was read
  FileState log_state;         // what it was just before it was read
};

// Loads the tags of the run into `*tags`: `tag_file` when given, else the import log of `plan` when it is used.
// Returns true, or false when a file exists but cannot be read (read_tag_list has printed why).
bool load_run_tags(const char* tag_file, const ImportLogPlan& plan, RunTags* tags) {
  if (tag_file) {
    tags->owned = read_tag_list(tag_file);
    tags->list = tags->owned;
    return tags->owned != nullptr;
  }
  if (plan.use == ImportLogUse::kAll) return true;
  if (!take_file_state(plan.path, &tags->log_state) && errno == ENOENT) {
    tags->list = kNoTags;
    return true;
  }
  tags->owned = read_tag_list(plan.path.c_str());
  tags->list = tags->owned;
  tags->log_read = tags->owned != nullptr;
  return tags->log_read;
}

// True when the import log is deleted after the run: the configuration says
// kill, its log (never a -F file) was read, and the run went through every
// area without an ERROR line and without a stop signal. A dry run changes
// no file: its log stays for the real run. So does the log of a run that
// left updates for a later run (an area busy, a header changed by another
// program meanwhile): the next run goes by that log again and finishes them,
// which it could not do if the log were gone. That is said in one line.
bool import_log_to_delete(const ImportLogPlan& plan, const RunTags& tags, bool finished) {
  if (plan.use != ImportLogUse::kListedThenDelete || !tags.log_read || !finished || error_lines > 0 || dry_run ||
      stop_signal) {
    return false;
  }
  if (updates_left > 0) {
    std::fprintf(stderr, "\nWARNING: %s kept: %d updates were left for the next run.\n", plan.path.c_str(),
                 int(updates_left));
    return false;
  }
  return true;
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
  bool finished = false;
  if (load_run_tags(tag_file, plan, &tags)) finished = link_config_areas(config, tags.list) != 0;
  std::free(tags.owned);
  if (import_log_to_delete(plan, tags, finished) && delete_unchanged_file(plan.path, tags.log_state) < 0) {
    print_error("\nERROR: Can't delete %s.\n", plan.path.c_str());
  }
  return error_lines > 0 ? kExitAreaError : kExitOk;
}
