// One area from open to close: count, table, scan, matching, write-back.
#ifndef KESTRAN_LINK_AREA_PASS_H
#define KESTRAN_LINK_AREA_PASS_H

// Links (or clears) the area at `path`. Returns 1 to go on with the next area, 0 to stop the run.
int link_area(const char* path);

#endif
