#include "areas/fidoconfig_area_line.h"

#include <cstddef>
#include <vector>

#include "areas/fidoconfig_text.h"

namespace {

// Options of an area line that take the next word as their value.
const char* const kValueOptions[] = {"-a",     "-b",         "-g",          "-p",    "-$m",     "-lr", "-lw",
                                     "-d",     "-dupeCheck", "-dupeHistory", "-scan", "-tooOld", "-tooNew"};

// The keywords of area lines, as they are recorded; a folded keyword of a line is compared with them folded.
const char* const kAreaKeywords[] = {"EchoArea", "LocalArea", "NetmailArea", "BadArea", "DupeArea"};

// "Squish", "Jam" or "Msg" for those words in any case; other words as written.
std::string type_name(const std::string& word) {
  for (const char* t : {"Squish", "Jam", "Msg"}) {
    if (config_iequal(word, t)) return t;
  }
  return word;
}

// True when the option `word` takes the next word as its value.
bool takes_value(const std::string& word) {
  for (const char* o : kValueOptions) {
    if (config_iequal(word, o)) return true;
  }
  return false;
}

}  // namespace

const char* config_area_keyword(const std::string& kw) {
  for (const char* k : kAreaKeywords) {
    if (config_iequal(kw, k)) return k;
  }
  return nullptr;
}

void config_take_defaults(ConfigReading& r, const std::string& rest, const std::string& unknown) {
  std::vector<std::string> words = config_split_words(rest);
  r.defaults.clear();
  r.defaults_pass = false;
  r.defaults_unknown = unknown.empty() ? "" : "unknown variable " + unknown + " in EchoAreaDefaults";
  if (words.empty() || config_iequal(words[0], "off")) return;
  if (config_iequal(words[0], "passthrough")) {
    r.defaults_pass = true;
    words.erase(words.begin());
  }
  r.defaults = words;
}

// The defaults' options are walked first and the line's own after them.
void config_take_area(ConfigReading& r, const std::string& file, int line, const std::string& keyword,
                      const std::string& rest, const std::string& unknown) {
  const std::vector<std::string> words = config_split_words(rest);
  ConfigArea a;
  a.file = file;
  a.line = line;
  a.keyword = keyword;
  a.unknown = unknown.empty() ? r.defaults_unknown : "unknown variable " + unknown;
  if (words.size() > 0) a.tag = words[0];
  if (words.size() > 1) a.path = words[1];
  a.type = "Msg";
  a.pass = r.defaults_pass || config_iequal(a.path, "passthrough");
  std::vector<std::string> opts = r.defaults;
  if (words.size() > 2) opts.insert(opts.end(), words.begin() + 2, words.end());
  for (std::size_t i = 0; i < opts.size(); ++i) {
    const std::string& o = opts[i];
    if (o.empty() || o[0] != '-') continue;
    if (config_iequal(o, "-b")) {
      if (i + 1 < opts.size()) a.type = type_name(opts[++i]);
    } else if (config_iequal(o, "-pass")) {
      a.pass = true;
    } else if (config_iequal(o, "-nolink")) {
      a.nolink = true;
    } else if (config_iequal(o, "-link")) {
      a.nolink = false;
    } else if (takes_value(o)) {
      ++i;
    }
  }
  r.out->areas.push_back(a);
}
