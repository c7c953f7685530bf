// The import log of a tosser configuration, the file into which the tosser
// writes the tags of the areas it tossed mail into: whether
// LinkWithImportLog makes it choose the areas to link, and its deletion
// after the run.
#ifndef KESTRAN_AREAS_IMPORT_LOG_H
#define KESTRAN_AREAS_IMPORT_LOG_H

#include <sys/types.h>

#include <ctime>
#include <string>

#include "areas/fidoconfig.h"

// What LinkWithImportLog asks for.
enum class ImportLogUse {
  kAll,               // every area (no, or no LinkWithImportLog line)
  kListed,            // only the areas that the import log names (yes)
  kListedThenDelete,  // the same, and the log is deleted after the run (kill)
};

// How the areas of a run are chosen by the import log.
struct ImportLogPlan {
  ImportLogUse use = ImportLogUse::kAll;
  std::string path;     // the import log, for kListed and kListedThenDelete
  std::string line;     // "FILE:LINE" of its ImportLog line, for kListed and kListedThenDelete
  std::string warning;  // "FILE:LINE: what" to print as a warning, or ""
};

// What a file was at one moment: enough to tell whether another program changed it since.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::timespec modified{};
};

// Reads the LinkWithImportLog and ImportLog settings of `config` into `*plan`. No LinkWithImportLog line, or "no"
// (letters in any case): kAll. "yes": kListed, "kill": kListedThenDelete, each with the ImportLog file (a relative
// name taken from the directory of the file that names it). "yes" or "kill" without any ImportLog line: kAll, with
// the warning "FILE:LINE: LinkWithImportLog WORD without ImportLog: every area is linked" for the LinkWithImportLog
// line. `plan->line` names the ImportLog line that is used. Returns true, or false with `*err` "FILE:LINE: what" when LinkWithImportLog has another value or one that
// is not known, or when the ImportLog that yes or kill needs names no file or one that is not known.
bool plan_import_log(const FidoConfig& config, ImportLogPlan* plan, std::string* err);
// Takes what the file at `path` is now into `*state`. Returns true, or false (errno says why; ENOENT when there is
// no such file).
bool take_file_state(const std::string& path, FileState* state);
// Deletes the file at `path` when it is still what `read` says (the same file, size and modification time), so
// that tags another program added since it was read are kept. Returns 1 when it was deleted, 0 when it was kept
// because it changed or is gone, -1 when it could not be deleted (errno says why).
int delete_unchanged_file(const std::string& path, const FileState& read);

#endif
