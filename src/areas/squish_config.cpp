#include "areas/squish_config.h"

#include <cctype>
#include <cstring>

#include "areas/config_reader.h"
#include "areas/tag_list.h"
#include "areas/text_file.h"
#include "run/run_state.h"

namespace {

// White space as formatted input reads it between words.
const char* skip_space(const char* p) {
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The longest word that word_is compares.
constexpr std::size_t kKeywordMax = 31;

// True when the word [p, end) is `word` (at most kKeywordMax characters) under ascii_equal_nocase.
bool word_is(const char* p, const char* end, const char* word) {
  const std::size_t n = std::strlen(word);
  if (std::size_t(end - p) != n || n > kKeywordMax) return false;
  char buf[kKeywordMax + 1];
  std::memcpy(buf, p, n);
  buf[n] = '\0';
  return ascii_equal_nocase(buf, word);
}

// The first words of the lines of a Unix tosser configuration that declare
// areas or their defaults.
const char* const kTosserAreaKeywords[] = {"EchoArea", "LocalArea", "NetmailArea", "BadArea", "DupeArea",
                                           "EchoAreaDefaults"};

// True when `line` is an area line of a Unix tosser configuration: a first
// word of kTosserAreaKeywords and a later word -b, which names the message
// base type there; a Squish configuration has no such word.
bool is_tosser_area_line(const char* line) {
  const char* p = skip_space(line);
  const char* end = word_end(p);
  bool keyword = false;
  for (const char* k : kTosserAreaKeywords) keyword = keyword || word_is(p, end, k);
  if (!keyword) return false;
  for (p = skip_space(end); *p != '\0'; p = skip_space(end)) {
    end = word_end(p);
    if (word_is(p, end, "-b")) return true;
  }
  return false;
}

}  // namespace

// A tosser configuration given to -S would link nothing, without a word: its
// areas are marked by -b, not by the $ of the flags.
void read_squish_config(const char* path, const char* tag_path) {
  ConfigSource source;
  if (!open_config_source(source, path, tag_path)) return;
  SquishConfigScan scan;
  read_squish_config_stream(source.file.stream, source.tags, &scan);
  // A file cut short by the size limit is said after the areas read before it.
  if (text_refused(source.file) || stop_signal) return;
  if (scan.area_lines == 0 && scan.tosser_lines > 0) {
    std::fprintf(stderr,
                 "\nWARNING: %s holds no Squish area line but %d lines of a Unix tosser configuration "
                 "(EchoArea TAG PATH -b TYPE): read it with --fidoconfig=%s.\n",
                 path, scan.tosser_lines, path);
  }
}

// The field widths of sscanf make the word limits; the buffers hold one more
// byte for the NUL.
// Longest area path of a configuration line.
constexpr int kPathWidth = 256;

int read_squish_config_stream(std::FILE* in, const char* tags) { return read_squish_config_stream(in, tags, nullptr); }

int read_squish_config_stream(std::FILE* in, const char* tags, SquishConfigScan* scan) {
  char line[1024];
  char keyword[16];
  char tag[129];
  char path[257];
  char flags[11];
  while (text_read_line(line, sizeof line, in)) {
    if (scan && is_tosser_area_line(line)) ++scan->tosser_lines;
    int path_start = 0, path_end = 0;
    if (std::sscanf(line, " %15s %128s %n%256s%n %10s", keyword, tag, &path_start, path, &path_end, flags) != 4)
      continue;
    if (!ascii_equal_nocase(keyword, "EchoArea")) continue;
    if (word_was_cut(line, path_start, path_end, kPathWidth)) {
      // The flags field took the rest of the path; the real flags follow it.
      if (std::sscanf(word_end(line + path_start), " %10s", flags) == 1 && std::strchr(flags, '$'))
        report_long_path(line + path_start, kPathWidth);
      continue;
    }
    if (!std::strchr(flags, '$')) continue;
    if (scan) ++scan->area_lines;
    if (!offer_area(tag, path, tags)) return 0;
  }
  return 1;
}
