/*
 * Replaces [NAME] in configuration lines and keeps the variables this draws on. Set lines either
 * store a value or mark the name as unknown, in two containers of the ConfigReading that share
 * folded keys. Substitution tries the stored values first, then the environment, and reports the
 * first name it could not resolve.
 */
#include "areas/fidoconfig_variables.h"

#include <cstddef>
#include <cstdlib>

#include "areas/fidoconfig_text.h"

namespace {

// The value of `[name]` and, in `*known`, whether it is known.
std::string lookup(const ConfigReading& r, const std::string& name, bool* known) {
  auto it = r.vars.find(config_lower(name));
  *known = it != r.vars.end();
  if (*known) return it->second;
  // A name marked unknown must not fall back to the environment, or a stale outside value would
  // pass for the one its set line meant to give.
  const char* env = config_unknown_set(r, name) ? nullptr : std::getenv(name.c_str());
  *known = env != nullptr;
  return env ? env : "";
}

}  // namespace

void config_predefine_variables(ConfigReading& r) {
  r.vars["os"] = "UNIX";
  r.vars["module"] = "";
}

bool config_substitute(const ConfigReading& r, const std::string& line, ConfigSubstituted* out) {
  out->text.clear();
  out->unknown.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t open = line.find('[', i);
    std::size_t close = open == std::string::npos ? open : line.find(']', open + 1);
    // An unclosed '[' or an empty "[]" is plain text: "a[]b" has open 1 and close 2, so "a[]" is
    // copied and the scan resumes at 3.
    if (close == std::string::npos || close == open + 1) {
      std::size_t upto = close == std::string::npos ? line.size() : close + 1;
      out->text.append(line, i, upto - i);
      i = upto;
    } else {
      out->text.append(line, i, open - i);
      const std::string name = line.substr(open + 1, close - open - 1);
      bool known = false;
      out->text += lookup(r, name, &known);
      if (!known && out->unknown.empty()) out->unknown = name;
      i = close + 1;
    }
    // Checked after each piece, so on false `out->text` holds only part of the line.
    if (out->text.size() > kConfigLineMax) return false;
  }
  return true;
}

bool config_defined(const ConfigReading& r, const std::string& name) {
  return r.vars.count(config_lower(name)) || std::getenv(name.c_str()) != nullptr;
}

bool config_unknown_set(const ConfigReading& r, const std::string& name) {
  return r.unknown_vars.count(config_lower(name)) != 0;
}

std::string config_set_name(const std::string& rest) { return config_trim(rest.substr(0, rest.find('='))); }

void config_take_set(ConfigReading& r, const std::string& rest, const std::string& unknown) {
  const std::size_t eq = rest.find('=');
  const std::string name = config_set_name(rest);
  const std::string value = eq == std::string::npos ? "" : config_unquote(config_trim(rest.substr(eq + 1)));
  if (!unknown.empty()) {
    config_forget_variable(r, name);
  } else if (!name.empty()) {
    r.vars[config_lower(name)] = value;
    // A name stays in at most one of the two containers; config_forget_variable does the reverse
    // move.
    r.unknown_vars.erase(config_lower(name));
  }
}

void config_forget_variable(ConfigReading& r, const std::string& name) {
  if (name.empty()) return;
  r.vars.erase(config_lower(name));
  r.unknown_vars.insert(config_lower(name));
}
