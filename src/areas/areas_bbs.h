// Reader for an AREAS.BBS list: links every area whose path word begins with $ (Squish) or ! (JAM).
#ifndef KESTRAN_AREAS_AREAS_BBS_H
#define KESTRAN_AREAS_AREAS_BBS_H

#include <cstdio>

// Longest path word of an area line, the '$' or '!' included: the area path has at most 255 characters. A
// longer word is refused, never cut.
constexpr int kAreasBbsPathWordWidth = 256;
// Longest tag of an area line; a longer one spills into the next word.
constexpr int kAreasBbsTagWidth = 128;
// The first character of the path word of an area line: a Squish area, or a JAM area.
constexpr char kAreasBbsSquishMark = '$';
constexpr char kAreasBbsJamMark = '!';

// Loads the tag list of `tag_path` (when not null), then reads the area list at `path` with
// read_areas_bbs_stream. The file is closed and the list released on every way out, after a stop by link_area
// too; a file or list that cannot be had is reported ("Can't open", "Can't read PATH: larger than 64 MiB.",
// "Out of memmory") and nothing is read. The file may be a pipe, read as its data comes; a stop signal ends the
// reading (stop_reading says so), and a pipe that goes on past 64 MiB is reported after the areas read before.
void read_areas_bbs(const char* path, const char* tag_path);
// Reads `in` in pieces of at most 1023 characters, each taken as a line of its own. A line whose first two
// words (at most 256 and 128 characters; a longer word spills into the next field) are there and whose first
// word begins with '$' (a Squish area) or '!' (a JAM area) is an area line: the rest of that word (at most 255
// characters, possibly empty) is offered to link_area under the second word as tag, filtered by `tags` (or
// null); link_area gets the path alone, whichever the mark. A path word longer than 256 characters would be cut
// and name another area: it is reported and its line is not linked. The stream is left open for whoever opened
// it. Returns 0 as soon as link_area answers 0 (no further line is read), 1 after the last line; a read error
// ends reading like the end of the file.
int read_areas_bbs_stream(std::FILE* in, const char* tags);

#endif
