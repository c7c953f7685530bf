#include "areas/fidoconfig.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "areas/fidoconfig_area_line.h"
#include "areas/fidoconfig_conditions.h"
#include "areas/fidoconfig_reading.h"
#include "areas/fidoconfig_settings.h"
#include "areas/fidoconfig_text.h"
#include "areas/fidoconfig_variables.h"
#include "areas/input_file.h"

namespace {

#if defined(__FreeBSD__)
constexpr char kSystemConfig[] = "/usr/local/etc/fido/config";
#else
constexpr char kSystemConfig[] = "/etc/fido/config";
#endif
// Reads the whole file `path` into `*text` and names it in `*identity`
// (device and inode on disk). An included file (`include_file`) must be a
// regular file; the configuration itself may be a pipe, as the one who named
// it wants. Every file is opened without waiting, so that a FIFO without a
// writer or a device cannot hold the reading up, a stop signal ends the
// wait for a pipe's data, and none is read past its size limit. Returns
// true, or false with `*failure` and `*why` saying why.
bool load_file(const ConfigReading& r, const std::string& path, bool include_file, std::string* text,
               std::string* identity, InputFailure* failure, std::string* why) {
  if (r.files->memory) {
    auto it = r.files->memory->find(path);
    if (it == r.files->memory->end()) {
      *failure = InputFailure::kOpen;
      *why = std::strerror(ENOENT);
      return false;
    }
    *text = it->second;
    *identity = path;
    return true;
  }
  InputFile f;
  const bool read = input_open(&f, path.c_str(), include_file) && input_read_all(&f, text);
  input_close(&f);
  *failure = f.failure;
  *why = input_failure_text(f);
  *identity = std::to_string(f.device) + ":" + std::to_string(f.inode);
  return read;
}

bool read_file(ConfigReading& r, const std::string& path, int from_line, const std::string& from_file);

// What a line `line_text` (substituted) that is skipped for its back-quoted
// command would have set is not known: its variable, or its setting.
void forget_skipped(ConfigReading& r, const std::string& file, int line, const std::string& line_text) {
  std::string rest;
  const std::string kw = config_lower(config_first_word(line_text, &rest));
  if (kw == "set") config_forget_variable(r, config_set_name(rest));
  if (ConfigSetting* s = config_setting_of(r, kw)) config_forget_setting(s, file, line);
}

// Follows the include line at `line` of `file` whose text after the keyword
// is `rest` (substituted; `unknown` names a variable whose value is not
// known, or is empty): reads the file it names in its place. Returns false
// with the error set when reading must stop.
bool take_include(ConfigReading& r, const std::string& file, int line, const std::string& rest,
                  const std::string& unknown) {
  std::string name = config_unquote(config_trim(rest));
  if (!unknown.empty()) return config_fail_unknown(r, file, line, unknown, "include");
  if (name.empty()) return config_fail(r, file, line, "include without a file name");
  name = config_relative_path(name, file);
  const std::string cannot = "cannot read include " + name + ": ";
  if (int(r.chain.size()) > kConfigIncludeDepthMax) {
    return config_fail(r, file, line, cannot + "nested more than " + std::to_string(kConfigIncludeDepthMax) + " deep");
  }
  if (++r.include_reads > kConfigIncludeReadsMax) {
    return config_fail(r, file, line,
                       cannot + "more than " + std::to_string(kConfigIncludeReadsMax) + " includes in all");
  }
  return read_file(r, name, line, file);
}

// Handles one logical line (continuations joined) of `file`. Lines in a
// block that is not read are only looked at for the conditional keywords.
// A variable whose value is not known stops reading in a condition or an
// include, since the lines that follow could not be told; in a set line it
// makes the variable unknown in turn, and in an area line, EchoAreaDefaults
// or a setting it is recorded with what it gives.
// Returns false with the error set when reading must stop.
bool handle_line(ConfigReading& r, const std::string& file, int line, const std::string& logical,
                 std::vector<ConfigBlock>& blocks) {
  const std::string text = config_trim(logical);
  if (text.empty()) return true;
  const bool active = config_lines_read(blocks);
  std::string rest;
  std::string kw = config_lower(config_first_word(text, &rest));
  if (kw == "commentchar") {
    // Taken before comments are stripped: the new character may be the old one.
    std::string ignored;
    const std::string c = config_first_word(rest, &ignored);
    if (active && c.size() == 1) r.comment = c[0];
    return true;
  }
  const std::string stripped = config_strip_comment(text, r.comment);
  if (stripped.empty()) return true;
  kw = config_lower(config_first_word(stripped, &rest));
  if (config_is_conditional(kw)) return config_take_conditional(r, file, line, kw, rest, blocks);
  if (!active) return true;
  ConfigSubstituted sub;
  if (!config_substitute(r, stripped, &sub)) return config_fail_long_line(r, file, line);
  const std::string& line_text = sub.text;
  if (line_text.find(kConfigBackQuote) != std::string::npos) {
    config_note_command(r, file, line, "back-quoted command not run; line skipped");
    forget_skipped(r, file, line, line_text);
    return true;
  }
  kw = config_lower(config_first_word(line_text, &rest));
  if (kw == "set") {
    config_take_set(r, rest, sub.unknown);
  } else if (kw == "include") {
    return take_include(r, file, line, rest, sub.unknown);
  } else if (kw == "echoareadefaults") {
    config_take_defaults(r, rest, sub.unknown);
  } else if (ConfigSetting* s = config_setting_of(r, kw)) {
    config_take_setting(s, file, line, rest, sub.unknown);
  } else if (const char* keyword = config_area_keyword(kw)) {
    config_take_area(r, file, line, keyword, rest, sub.unknown);
  }
  return true;
}

// Reads the file `path`, included from `from_file` line `from_line` (0 for
// the configuration itself). Returns false with the error set.
bool read_file(ConfigReading& r, const std::string& path, int from_line, const std::string& from_file) {
  std::string text, identity, why;
  InputFailure failure = InputFailure::kNone;
  if (!load_file(r, path, from_line != 0, &text, &identity, &failure, &why)) {
    const char* verb = failure == InputFailure::kTooLarge ? "cannot read" : "cannot open";
    if (!from_line) return config_fail(r, path, 0, verb + (": " + why));
    return config_fail(r, from_file, from_line, verb + (" include " + path + ": " + why));
  }
  for (const std::string& open : r.chain) {
    if (open == identity) {
      return config_fail(r, from_file, from_line, "include loop: " + path + " is already being read");
    }
  }
  r.chain.push_back(identity);
  std::vector<ConfigBlock> blocks;
  std::string logical;
  int logical_line = 0;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    std::size_t end = nl == std::string::npos ? text.size() : nl;
    std::size_t len = end - at;
    // A CR before the LF ends the line with it, and so does a CR that is the file's last byte.
    if (len > 0 && text[end - 1] == '\r') --len;
    std::string physical = text.substr(at, len);
    at = nl == std::string::npos ? text.size() : nl + 1;
    ++number;
    if (logical.empty() && !logical_line) logical_line = number;
    if (physical.size() >= 2 && physical.back() == '\\' && config_is_blank(physical[physical.size() - 2]) &&
        at < text.size()) {
      physical.pop_back();
      logical += physical;
      continue;
    }
    logical += physical;
    if (!handle_line(r, path, logical_line, logical, blocks)) return false;
    logical.clear();
    logical_line = 0;
  }
  if (!blocks.empty()) return config_fail(r, path, blocks.back().line, "if without endif");
  r.chain.pop_back();
  return true;
}

}  // namespace

std::string default_config_path(const std::string& arg) {
  if (!arg.empty()) return arg;
  const char* env = std::getenv("FIDOCONFIG");
  if (env && *env) return env;
  return kSystemConfig;
}

bool read_fidoconfig(const std::string& path, const ConfigFiles& files, FidoConfig* out, std::string* err) {
  ConfigReading r;
  r.files = &files;
  r.out = out;
  r.err = err;
  config_predefine_variables(r);
  return read_file(r, path, 0, "");
}

std::string config_relative_path(const std::string& name, const std::string& from_file) {
  if (name.empty() || name[0] == '/') return name;
  const std::size_t slash = from_file.rfind('/');
  return slash == std::string::npos ? name : from_file.substr(0, slash + 1) + name;
}
