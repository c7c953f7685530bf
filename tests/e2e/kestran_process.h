// Running build/kestran as a child process that a test can watch and kill.
#ifndef KESTRAN_TESTS_E2E_KESTRAN_PROCESS_H
#define KESTRAN_TESTS_E2E_KESTRAN_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/monotonic_clock.h"
#include "support/run_program.h"

// Exit status of a child started `unprivileged` that could not drop root's privileges or reach the binary then.
constexpr int kCannotDropPrivileges = 126;

// Starts build/kestran with `args`, standard output and error going to the
// files `out` and `err`; with `unprivileged`, a child of root runs it as the
// user and group "nobody". It starts with SIGINT, SIGTERM and SIGHUP at
// their default actions, but `ignored_signal` (one of them, or 0), which it
// starts with ignored, as under nohup. Returns its pid, or -1.
pid_t start_kestran(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                    bool unprivileged = false, int ignored_signal = 0);
// Runs build/kestran with `args` as an unprivileged user: as "nobody" when the test runs as root, else as the
// test's own user, and waits for it. Returns false when root's privileges could not be dropped.
bool run_kestran_unprivileged(const std::vector<std::string>& args, ProgramResult* r);
// Waits for `pid` as wait_process does for at most `timeout_ms`, then kills it (SIGKILL) and returns -1.
int wait_process_for(pid_t pid, double timeout_ms);
// Waits for `pid`. Returns its exit status, 128 + the signal number when a signal ended it, or -1.
int wait_process(pid_t pid);
// Polls the file at `path` every half millisecond until it contains `text`. Returns true then, false after `timeout_ms`.
bool wait_for_text(const std::string& path, const std::string& text, double timeout_ms);

#endif
