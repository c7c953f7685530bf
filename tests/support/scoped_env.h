// An environment variable for the programs that a test starts.
#ifndef KESTRAN_TESTS_SUPPORT_SCOPED_ENV_H
#define KESTRAN_TESTS_SUPPORT_SCOPED_ENV_H

#include <cstdlib>
#include <string>

// Sets the variable `n` to `value` for the programs that a test starts, and removes it again at the end
// of the scope.
struct ScopedEnv {
  std::string name;
  ScopedEnv(const std::string& n, const std::string& value) : name(n) { setenv(n.c_str(), value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name.c_str()); }
};

#endif
