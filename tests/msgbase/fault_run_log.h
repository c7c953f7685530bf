// The log of one run of the fault tests below the Squish and the JAM layer:
// what each call answered, and which failures would be taken for another
// program's lock or would leave the lock held.
#ifndef KESTRAN_TESTS_MSGBASE_FAULT_RUN_LOG_H
#define KESTRAN_TESTS_MSGBASE_FAULT_RUN_LOG_H

#include <string>
#include <vector>

#include "msgbase/msgbase.h"

// What one run answered, call by call, and how many answers were failures.
struct RunLog {
  std::vector<std::string> answers;
  int failures = 0;
  std::vector<std::string> lock_left;  // steps after which the area lock was still held
  bool busy = false;  // a failed update named the area busy, which no fault here makes it
};

// Notes whether a failed update open or area_lock called the area busy:
// nothing else holds its lock in these runs, so that would be a failed
// system call taken for another program's lock.
inline void note_why(RunLog* log, const AreaHandle* area) {
  if (update_failure(area) == kUpdateBusy) log->busy = true;
}

// Notes a call's answer; `ok` says whether it was the success value.
inline void note(RunLog* log, const std::string& what, bool ok) {
  log->answers.push_back(what + (ok ? " ok" : " failed"));
  if (!ok) ++log->failures;
}

// Notes a call that answers 0 on success and `failure` otherwise, and that
// value must be one of the two.
inline void note_status(RunLog* log, const std::string& what, long rc, long failure) {
  if (rc != 0 && rc != failure) log->answers.push_back(what + " answered " + std::to_string(rc));
  note(log, what, rc == 0);
}

#endif
