// One area from open to close: count, table, scan, matching, write-back.
#ifndef KESTRAN_LINK_AREA_PASS_H
#define KESTRAN_LINK_AREA_PASS_H

// Links (or clears) the area at `path`, a JAM area when PATH.jhr exists and a Squish area otherwise (a path
// with the files of both is reported and not linked): opens it (read-only for a dry run), allocates a link
// table sized from its message count, runs scan, matching and write-back, frees the table and closes the
// area, reporting each failure. Returns 1 when the run may go on with the next area (the area was done or
// skipped), 0 when a failed count or a failed close stops the run, or a stop signal came before or during
// the pass (an area not begun is reported by stop_area). Under check_threads it checks the area's threads
// instead (check_area) and writes nothing.
int link_area(const char* path);
// link_area for an area that a configuration names with the echo tag `tag`: the lines that say why the area
// failed name the tag too. Under --fidoconfig (fidoconfig_run) an area whose files do not exist yet (nothing
// has been tossed into it), in a directory that does, is reported as empty. Returns as link_area.
int link_tagged_area(const char* path, const char* tag);

#endif
