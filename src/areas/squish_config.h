// Reader for a Squish tosser configuration: links every EchoArea with a $ flag.
#ifndef KESTRAN_AREAS_SQUISH_CONFIG_H
#define KESTRAN_AREAS_SQUISH_CONFIG_H

#include <cstdio>

// What a reading of a Squish configuration found besides its areas.
struct SquishConfigScan {
  int area_lines = 0;    // Squish area lines (offered to the tag filter)
  int tosser_lines = 0;  // area and area-defaults lines with a word -b: lines of a Unix tosser configuration
};

// Loads the tag list of `tag_path` (when not null), then reads the configuration at `path` with
// read_squish_config_stream. The file is closed and the list released on every way out, after a stop by
// link_area too; a file or list that cannot be had is reported ("Can't open", "Can't read PATH: larger than 64
// MiB.", "Out of memmory") and nothing is read. The file may be a pipe, read as its data comes; a stop signal
// ends the reading (stop_reading says so), and a pipe that goes on past 64 MiB is reported after the areas read
// before. A file that gave no area line but lines of a Unix tosser configuration, read to its end, gets
// "\nWARNING: PATH holds no Squish area line but N lines of a Unix tosser configuration (EchoArea TAG PATH -b
// TYPE): read it with --fidoconfig=PATH.\n" on standard error.
void read_squish_config(const char* path, const char* tag_path);
// Reads `in` in pieces of at most 1023 characters, each taken as a line of its own. A line is an area line
// when it yields four words of at most 15, 128, 256 and 10 characters (a longer word spills into the next
// field), the first is "EchoArea" in any letter case and the fourth holds a '$' (a Squish-format area); its
// path is then offered to link_area under its tag, filtered by `tags` (or null). A path longer than 256
// characters would be cut and name another area: such a line whose word after the path holds a '$' is
// reported and not linked; without the '$' it is skipped as before. The stream is left open for
// whoever opened it. Returns 0 as soon as link_area answers 0 (no further line is read), 1 after the last
// line; a read error ends reading like the end of the file. `*scan` (when given) counts the area lines and the
// lines of a Unix tosser configuration: a first word EchoArea, LocalArea, NetmailArea, BadArea, DupeArea or
// EchoAreaDefaults (in any letter case) and a later word -b, which names the message base type there.
int read_squish_config_stream(std::FILE* in, const char* tags, SquishConfigScan* scan);
// The same without a scan.
int read_squish_config_stream(std::FILE* in, const char* tags);

#endif
