// The files of an import log that one run goes by. With LinkWithImportLog
// kill the log is renamed aside before it is read: a tosser that appends
// to it afterwards makes a new log, which the next run goes by, and the
// renamed file, which no tosser writes any more, is deleted once its areas
// are linked. Renamed files that an earlier run left behind (one that was
// stopped, killed or could not give its file back) are read as well, and
// with kill taken over.
#ifndef KESTRAN_AREAS_IMPORT_LOG_FILES_H
#define KESTRAN_AREAS_IMPORT_LOG_FILES_H

#include <string>
#include <vector>

#include "areas/file_writers.h"
#include "areas/import_log.h"
#include "areas/input_file.h"

// What follows the import log's name in the name of a file renamed aside: LOG.kestran-PID-N.
constexpr char kAsideMark[] = ".kestran-";

// One file of the import log that the run reads.
struct ImportLogFile {
  InputFile input;     // open for reading; input.path is where the file is now
  bool aside = false;  // renamed aside by this run: deleted or given back to the log after it
  FileState state;     // what it was once it was read
};

// How a step with the files went.
enum class ImportLogStep {
  kDone,     // the files are open (there may be none), or their tags are read
  kFailed,   // a file could not be opened, or its tags held in memory: the ERROR line is printed
  kRefused,  // a file is no regular file, or larger than the limit: `*err` says so, "FILE:LINE: what"
  kStopped,  // a stop signal came; the stop line is printed
};

// What the run leaves the files to.
enum class ImportLogEnd {
  kLinked,  // every area was linked, without an ERROR line or an update left: the files are deleted
  kKept,    // the run went wrong or left updates: the files are given back to the log
  kLeft,    // the run was stopped: the files stay where they are, for the next run
};

// Opens the files of the import log `plan.path`: those that earlier runs left beside it (names of the log and
// kAsideMark, in the order of their names), then the log itself. With `move_aside` (kill, and no dry run) each
// is first renamed to a name of this run (one that another run takes first is left to it); a file that cannot
// be renamed is read where it is and kept, after "\nERROR: Can't rename PATH.\n". Files that do not exist are
// passed over. Returns kDone with the
// files in `*files`; kFailed after "\nERROR: Can't open PATH.\n"; kRefused with "LINE: cannot read ImportLog
// PATH: not a regular file" or "...: larger than 64 MiB" (LINE is `plan.line`); kStopped. On every way out but
// kDone no file is left open.
ImportLogStep open_import_log(const ImportLogPlan& plan, bool move_aside, std::vector<ImportLogFile>* files,
                              std::string* err);
// Reads the tags of `files` in order into one block `*list` (free with std::free; each tag echoed as "{%s}"
// under show_tags), as read_tag_list_stream does, and lines of a path and a number told under the log's name
// (warn_path_lines). Returns kDone; kFailed after "Out of memmory"; kRefused with
// "LINE: cannot read ImportLog PATH: larger than 64 MiB" when a file or the block passes the limit; kStopped.
// `*list` is null on every way out but kDone.
ImportLogStep read_import_log(const ImportLogPlan& plan, std::vector<ImportLogFile>& files, char** list,
                              std::string* err);
// Ends the run's use of `files` and closes them. kLinked deletes each file renamed aside ("\nERROR: Can't
// delete PATH.\n" when that fails) but one that another program may still write: one that another program
// holds open for writing (file_writers) is given back, with "\nWARNING: LOG kept: another program holds it
// open for writing.\n", and one that changed since it was read is given back; what is added to a file in the
// moment of its delete is kept in a new file renamed aside. kKept gives each one back: it becomes the log again
// when there is none, or is added to the end of the log unless another program holds it open for writing;
// where neither can be done it stays, for the next run. kLeft leaves them.
void finish_import_log(const ImportLogPlan& plan, std::vector<ImportLogFile>& files, ImportLogEnd end);

#endif
