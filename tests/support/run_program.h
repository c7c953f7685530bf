// Runs a built program as a sysop would and collects what it printed.
#ifndef KESTRAN_TESTS_RUN_PROGRAM_H
#define KESTRAN_TESTS_RUN_PROGRAM_H

#include <string>
#include <vector>

struct ProgramResult {
  std::string out;  // standard output (with `merged`, both streams as they came out)
  std::string err;  // standard error (empty with `merged`)
  int status = -1;  // exit status, or -1 when it did not exit normally
};

// How the child's standard streams are set up. By default standard input is
// /dev/null and the two output streams go to files of their own.
struct ChildStreams {
  bool close_in = false;   // start the child with descriptor 0 closed (<&-)
  bool close_out = false;  // start it with descriptor 1 closed (>&-)
  bool close_err = false;  // start it with descriptor 2 closed (2>&-)
  bool merged = false;     // both output streams into one pipe, as `2>&1 |` does
};

// Runs `program` with `args` (argument 0 is added) in directory `cwd` (empty = current) and waits for it.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd = "", const ChildStreams& streams = {});
// Two programs run as `first | second`: the first's standard error, the second's both streams, their exit statuses.
struct PipelineResult {
  ProgramResult first;   // `out` stays empty: it went into the pipe
  ProgramResult second;
};

// Runs `first` with its standard output piped into the standard input of `second`, and waits for both.
PipelineResult run_pipeline(const std::string& first, const std::vector<std::string>& first_args,
                            const std::string& second, const std::vector<std::string>& second_args);
// Runs build/kestran with `args`.
ProgramResult run_kestran(const std::vector<std::string>& args, const std::string& cwd = "",
                          const ChildStreams& streams = {});
// Runs build/sqtool with `args`.
ProgramResult run_sqtool(const std::vector<std::string>& args, const std::string& cwd = "");

#endif
