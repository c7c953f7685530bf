// Reader for a Squish tosser configuration: links every EchoArea with a $ flag.
#ifndef KESTRAN_AREAS_SQUISH_CONFIG_H
#define KESTRAN_AREAS_SQUISH_CONFIG_H

#include <cstdio>

// Reads the configuration at `path`, filtered by the tag file `tag_path` (or null).
void read_squish_config(const char* path, const char* tag_path);
// Reads configuration lines from an open text stream (left open), filtered by `tags` (or null); returns 0 if link_area stopped it.
int read_squish_config_stream(std::FILE* in, const char* tags);

#endif
