// The warning about a MSGID value that several messages of an area carry.
#ifndef KESTRAN_LINK_DUPES_WARNING_H
#define KESTRAN_LINK_DUPES_WARNING_H

// Prints "\nWARNING: (%s) %d MSGID dupes:%s\n" on standard error, with control bytes of `msgid` shown as \xHH.
void print_dupes_warning(const char* path, int dupes, const char* msgid);

#endif
