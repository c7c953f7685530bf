#include "areas/import_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "areas/tag_list.h"

namespace {

// "FILE:LINE" of the line of `s`.
std::string line_of(const ConfigSetting& s) { return s.file + ":" + std::to_string(s.line); }

// "FILE:LINE: " for the line of `s`.
std::string where(const ConfigSetting& s) { return line_of(s) + ": "; }

}  // namespace

// Nothing here is guessed: a value that cannot be read makes the run stop
// before it links, since the wrong guess either links nothing or, with kill,
// deletes a file that another run needed.
bool plan_import_log(const FidoConfig& config, ImportLogPlan* plan, std::string* err) {
  *plan = ImportLogPlan{};
  const ConfigSetting& link = config.link_with_import_log;
  if (!link.line) return true;
  if (!link.unknown.empty()) {
    *err = where(link) + "LinkWithImportLog: " + link.unknown;
    return false;
  }
  const char* word = link.value.c_str();
  if (ascii_equal_nocase(word, "no")) return true;
  if (!ascii_equal_nocase(word, "yes") && !ascii_equal_nocase(word, "kill")) {
    *err = where(link) + (link.value.empty() ? std::string("LinkWithImportLog without yes, no or kill")
                                             : "LinkWithImportLog " + link.value + ": not yes, no or kill");
    return false;
  }
  const ConfigSetting& log = config.import_log;
  if (!log.line) {
    plan->warning = where(link) + "LinkWithImportLog " + link.value + " without ImportLog: every area is linked";
    return true;
  }
  if (!log.unknown.empty()) {
    *err = where(log) + "ImportLog: " + log.unknown;
    return false;
  }
  if (log.value.empty()) {
    *err = where(log) + "ImportLog without a file name";
    return false;
  }
  plan->use = ascii_equal_nocase(word, "kill") ? ImportLogUse::kListedThenDelete : ImportLogUse::kListed;
  plan->path = config_relative_path(log.value, log.file);
  plan->line = line_of(log);
  return true;
}

bool take_file_state(const std::string& path, FileState* state) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  state->device = st.st_dev;
  state->inode = st.st_ino;
  state->size = st.st_size;
  state->modified = st.st_mtim;
  return true;
}

// The check and the unlink are two steps: a line appended between them is
// lost, as with any program that deletes such a log, but one appended while
// the areas were linked is not.
int delete_unchanged_file(const std::string& path, const FileState& read) {
  FileState now;
  if (!take_file_state(path, &now)) return errno == ENOENT ? 0 : -1;
  if (now.device != read.device || now.inode != read.inode || now.size != read.size ||
      now.modified.tv_sec != read.modified.tv_sec || now.modified.tv_nsec != read.modified.tv_nsec) {
    return 0;
  }
  if (::unlink(path.c_str()) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}
