// The sqtool command line: write, gen, dump and tree (sqtool.cpp only calls this).
#ifndef KESTRAN_TOOLS_SQTOOL_MAIN_H
#define KESTRAN_TOOLS_SQTOOL_MAIN_H

#include <string>
#include <vector>

// Runs sqtool with `args` (without the program name). Returns the exit status: 0, 1 on errors, 2 on usage errors.
int sqtool_main(const std::vector<std::string>& args);

#endif
