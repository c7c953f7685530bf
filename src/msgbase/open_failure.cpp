/*
 * Turns a failed check or open into the caller's AreaOpenFailure: refuse_file_open picks a reason
 * from errno and passes it to refuse_open, which reads errno again for kAreaOpenFailed, so errno
 * must survive until then.
 */
#include "msgbase/open_failure.h"

#include <cerrno>
#include <cstring>

#include "msgbase/area_file.h"

bool refuse_open(AreaOpenFailure* why, int32_t reason, const char* file, uint64_t found, uint64_t limit) {
  if (!why) return false;
  why->why = reason;
  why->error = reason == kAreaOpenFailed ? errno : 0;
  std::strncpy(why->file, file, sizeof why->file - 1);
  // A four-character extension such as .sqd fills strncpy's limit, which then writes no NUL.
  why->file[sizeof why->file - 1] = '\0';
  why->found = found;
  why->limit = limit;
  return false;
}

// open_regular_file answers EINVAL for a file that is not a regular one.
bool refuse_file_open(AreaOpenFailure* why, const char* path, const char* file, bool main_file) {
  if (errno == ENOENT && main_file) {
    return refuse_open(why, directory_of_exists(path) ? kAreaMissing : kAreaNoDirectory, file);
  }
  if (errno == EINVAL) return refuse_open(why, kAreaNotRegular, file);
  if (errno == ENOMEM) return refuse_open(why, kAreaNoMemory, file);
  // A missing index file also lands here, with ENOENT kept in error.
  return refuse_open(why, kAreaOpenFailed, file);
}
