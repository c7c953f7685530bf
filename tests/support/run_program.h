// Runs a built program as a sysop would and collects what it printed.
#ifndef KESTRAN_TESTS_RUN_PROGRAM_H
#define KESTRAN_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

struct ProgramResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 when it did not exit normally
};

// Runs `program` with `args` (argument 0 is added) in directory `cwd` (empty = current) and waits for it.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "");
// Two programs run as `first | second`: the first's standard error, the second's both streams, their exit statuses.
struct PipelineResult {
  ProgramResult first;   // `out` stays empty: it went into the pipe
  ProgramResult second;
};

// Runs `first` with its standard output piped into the standard input of `second`, and waits for both.
PipelineResult run_pipeline(const std::string& first, const std::vector<std::string>& first_args,
                            const std::string& second, const std::vector<std::string>& second_args);
// Runs build/kestran with `args`.
ProgramResult run_kestran(const std::vector<std::string>& args, const std::string& cwd = "");
// Runs build/sqtool with `args`.
ProgramResult run_sqtool(const std::vector<std::string>& args, const std::string& cwd = "");

#endif
