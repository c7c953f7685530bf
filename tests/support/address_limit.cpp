/*
 * Lets a forked test child run short of address space and tell its parent through the exit status
 * how it fared.
 */
#include "support/address_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

bool limit_address_space(std::size_t headroom) {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  if (!(statm >> pages) || pages <= 0) return false;
  const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
  // Soft and hard limit drop together, so an unprivileged child cannot raise the limit again.
  const struct rlimit rl = {limit, limit};
  return setrlimit(RLIMIT_AS, &rl) == 0;
}

void end_test_child() {
  // _exit does not flush stdio, so buffered failure messages would be lost without this.
  std::fflush(nullptr);
  _exit(testing::Test::HasFailure() ? kChildFailed : 0);
}

void expect_child_passed(pid_t pid) {
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << kChildFailed << ": an expectation failed in the child, " << kChildNoLimit
                                    << ": no address-space limit";
}
