// Reader for an AREAS.BBS list: links every area whose path word begins with $.
#ifndef KESTRAN_AREAS_AREAS_BBS_H
#define KESTRAN_AREAS_AREAS_BBS_H

#include <cstdio>

// Reads the area list at `path`, filtered by the tag file `tag_path` (or null).
void read_areas_bbs(const char* path, const char* tag_path);
// Reads area list lines from an open text stream (left open), filtered by `tags` (or null); returns 0 if link_area stopped it.
int read_areas_bbs_stream(std::FILE* in, const char* tags);

#endif
