// Entry point of the area tool; the commands live in sqtool_main.cpp.
#include <string>
#include <vector>

#include "sqtool_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return sqtool_main(args);
}
