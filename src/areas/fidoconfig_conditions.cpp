#include "areas/fidoconfig_conditions.h"

#include <cstddef>

#include "areas/fidoconfig_text.h"
#include "areas/fidoconfig_variables.h"

namespace {

// Evaluates `expr` (already substituted): [not] A==B, A!=B, A=~PATTERN or
// A!~PATTERN, values compared without ASCII case. Returns true and sets
// `*value`, or false when the expression has no operator.
bool evaluate(const std::string& expr, bool* value) {
  std::string rest;
  std::string e = expr;
  bool negate = false;
  if (config_iequal(config_first_word(e, &rest), "not") && !rest.empty()) {
    negate = true;
    e = rest;
  }
  for (std::size_t i = 0; i + 1 < e.size(); ++i) {
    const char a = e[i], b = e[i + 1];
    const bool eq = a == '=' && b == '=', ne = a == '!' && b == '=';
    const bool match = a == '=' && b == '~', nomatch = a == '!' && b == '~';
    if (!eq && !ne && !match && !nomatch) continue;
    const std::string left = config_unquote(config_trim(e.substr(0, i)));
    const std::string right = config_unquote(config_trim(e.substr(i + 2)));
    bool v = (eq || ne) ? config_iequal(left, right) : config_pattern_match(left, right);
    if (ne || nomatch) v = !v;
    *value = negate ? !v : v;
    return true;
  }
  return false;
}

// True when the conditional line `kw` (folded) has its condition evaluated
// here: if, ifdef and ifndef in lines that are read, elseif when no branch
// of its block was taken yet.
bool evaluated_here(const std::string& kw, const std::vector<ConfigBlock>& blocks) {
  if (kw == "if" || kw == "ifdef" || kw == "ifndef") return config_lines_read(blocks);
  if (kw != "elseif" || blocks.empty()) return false;
  const ConfigBlock& b = blocks.back();
  return b.parent_active && !b.taken && !b.seen_else;
}

// Evaluates the condition `rest` (substituted) of the conditional line `kw`
// into `*v`. Returns true, or false with the error set for a malformed one.
bool condition(ConfigReading& r, const std::string& file, int line, const std::string& kw, const std::string& rest,
               bool* v) {
  if (kw == "if" || kw == "elseif") {
    if (evaluate(rest, v)) return true;
    return config_fail_keyword(r, file, line, "%s without ==, !=, =~ or !~", kw.c_str());
  }
  std::string ignored;
  const std::string name = config_first_word(rest, &ignored);
  if (name.empty()) return config_fail_keyword(r, file, line, "%s without a name", kw.c_str());
  // Such a name is defined for the tosser, with a value that is not known here.
  if (config_unknown_set(r, name)) return config_fail_unknown(r, file, line, name, kw);
  *v = config_defined(r, name) == (kw == "ifdef");
  return true;
}

// Handles if, ifdef, ifndef, elseif, else and endif (`kw` folded, `rest`
// after it, substituted when the condition is evaluated; `forced_false`
// when the line holds a back-quoted command, which makes its condition
// false). Returns false with the error set when the blocks do not balance
// or a condition is malformed.
bool conditional(ConfigReading& r, const std::string& file, int line, const std::string& kw, const std::string& rest,
                 bool forced_false, std::vector<ConfigBlock>& blocks) {
  const bool evaluate_it = evaluated_here(kw, blocks);
  bool v = false;
  if (evaluate_it && !forced_false && !condition(r, file, line, kw, rest, &v)) return false;
  if (kw == "if" || kw == "ifdef" || kw == "ifndef") {
    ConfigBlock b;
    b.line = line;
    b.parent_active = config_lines_read(blocks);
    b.active = v;
    b.taken = !b.parent_active || v;
    blocks.push_back(b);
    return true;
  }
  if (blocks.empty()) return config_fail_keyword(r, file, line, "%s without if", kw.c_str());
  ConfigBlock& b = blocks.back();
  if (kw == "endif") {
    blocks.pop_back();
    return true;
  }
  if (b.seen_else) return config_fail_keyword(r, file, line, "%s after else", kw.c_str());
  if (kw == "else") {
    b.seen_else = true;
    b.active = !b.taken;
    b.taken = true;
    return true;
  }
  b.active = evaluate_it && v;  // elseif
  b.taken = b.taken || b.active;
  return true;
}

}  // namespace

bool config_is_conditional(const std::string& kw) {
  return kw == "if" || kw == "ifdef" || kw == "ifndef" || kw == "elseif" || kw == "else" || kw == "endif";
}

bool config_lines_read(const std::vector<ConfigBlock>& blocks) { return blocks.empty() || blocks.back().active; }

bool config_take_conditional(ConfigReading& r, const std::string& file, int line, const std::string& kw,
                             const std::string& rest, std::vector<ConfigBlock>& blocks) {
  const bool evaluate_it = evaluated_here(kw, blocks);
  ConfigSubstituted body{rest, ""};
  if (evaluate_it && !config_substitute(r, rest, &body)) return config_fail_long_line(r, file, line);
  const bool forced_false = evaluate_it && body.text.find(kConfigBackQuote) != std::string::npos;
  if (forced_false) {
    config_note_command(r, file, line, "back-quoted command not run; condition taken as false");
  } else if (!body.unknown.empty()) {
    return config_fail_unknown(r, file, line, body.unknown, kw);
  }
  return conditional(r, file, line, kw, body.text, forced_false, blocks);
}

bool config_pattern_match(const std::string& text, const std::string& pattern) {
  // Iterative match with one back-up point: the last '*' seen and where the
  // text stood then, which keeps it linear in practice and never recursive.
  std::size_t t = 0, p = 0;
  std::size_t star = std::string::npos, star_t = 0;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_t = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}
