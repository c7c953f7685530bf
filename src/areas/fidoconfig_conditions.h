// The conditional blocks of a tosser configuration: if, ifdef, ifndef,
// elseif, else and endif, which nest, and the conditions they evaluate.
#ifndef KESTRAN_AREAS_FIDOCONFIG_CONDITIONS_H
#define KESTRAN_AREAS_FIDOCONFIG_CONDITIONS_H

#include <string>
#include <vector>

#include "areas/fidoconfig_reading.h"

// One open conditional block.
struct ConfigBlock {
  bool parent_active = true;  // the lines around the block are read
  bool active = false;        // the lines of the current branch are read
  bool taken = false;         // a branch has been true (or the block is skipped whole)
  bool seen_else = false;
  int line = 0;  // line of its if
};

// True when `kw` (folded) opens, continues or closes a conditional block.
bool config_is_conditional(const std::string& kw);
// True when the lines at this point of the file are read: no block is open, or the innermost one's branch is
// read.
bool config_lines_read(const std::vector<ConfigBlock>& blocks);
// Takes the conditional line `kw` (folded) of `file` with the text `rest` after its keyword, against the blocks
// open in that file. Its condition is substituted and evaluated only where it decides something (if, ifdef and
// ifndef among lines that are read, elseif when no branch of its block was taken yet): [not] A==B, A!=B,
// A=~PATTERN or A!~PATTERN, values compared without ASCII case, or whether a variable is defined. A condition
// with a back-quoted command is false, with a note. Returns true, or false with the error set when the blocks
// do not balance, the condition is malformed or has a variable whose value is not known, or it grows too long.
bool config_take_conditional(ConfigReading& r, const std::string& file, int line, const std::string& kw,
                             const std::string& rest, std::vector<ConfigBlock>& blocks);

#endif
