/*
 * Maps a folded keyword to its setting in the result and overwrites that setting whole, so value,
 * place and reason always come from the same line.
 */
#include "areas/fidoconfig_settings.h"

#include "areas/fidoconfig_text.h"

namespace {

// The reason of a value that came from a line skipped for its back-quoted command.
constexpr char kSkippedCommand[] = "back-quoted command not run";

}  // namespace

ConfigSetting* config_setting_of(ConfigReading& r, const std::string& kw) {
  if (kw == "importlog") return &r.out->import_log;
  if (kw == "linkwithimportlog") return &r.out->link_with_import_log;
  return nullptr;
}

void config_take_setting(ConfigSetting* s, const std::string& file, int line, const std::string& rest,
                         const std::string& unknown) {
  // An empty reason marks the value as known. Trimming before unquoting keeps blanks that stand
  // inside the quotes.
  const std::string why = unknown.empty() ? "" : "unknown variable " + unknown;
  *s = ConfigSetting{config_unquote(config_trim(rest)), file, line, why};
}

void config_forget_setting(ConfigSetting* s, const std::string& file, int line) {
  *s = ConfigSetting{"", file, line, kSkippedCommand};
}
