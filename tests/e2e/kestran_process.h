// Running build/kestran as a child process that a test can watch and kill.
#ifndef KESTRAN_TESTS_E2E_KESTRAN_PROCESS_H
#define KESTRAN_TESTS_E2E_KESTRAN_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// Exit status of a child started `unprivileged` that could not drop root's privileges or reach the binary then.
constexpr int kCannotDropPrivileges = 126;

// Starts build/kestran with `args`, standard output and error going to the
// files `out` and `err`; with `unprivileged`, a child of root runs it as the
// user and group "nobody". Returns its pid, or -1.
pid_t start_kestran(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                    bool unprivileged = false);
// Waits for `pid`. Returns its exit status, 128 + the signal number when a signal ended it, or -1.
int wait_process(pid_t pid);
// Milliseconds of the monotonic clock.
double now_ms();
// Sleeps `ms` milliseconds (fractions allowed).
void sleep_ms(double ms);

#endif
