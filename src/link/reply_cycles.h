// Reply cycles: reply-to links that lead back to where they began. A run
// never closes one, and reports one that the links other programs set form
// on their own.
#ifndef KESTRAN_LINK_REPLY_CYCLES_H
#define KESTRAN_LINK_REPLY_CYCLES_H

#include <cstdint>

// Most message numbers that the warning about a cycle names.
constexpr uint32_t kNamedCycleMembers = 8;

// After matching, before a JAM area's chains are derived: follows the working reply-to links of entries
// 1..count of `table` (Pass is SquishPass or JamPass) and finds every cycle. A cycle that holds a link set by
// this run loses that link (the one of the lowest-numbered reply in it, which matching, going from the
// highest reply down, set last: the link that closed it), and the run warns:
//   "\nWARNING: (PATH) Reply cycle: message R not linked to message P, whose reply-to links lead back to it.\n"
// A cycle of links that were there before is left as it is:
//   "\nWARNING: (PATH) Reply cycle: messages A, B and C name each other as parents; left as they are.\n"
//   "\nWARNING: (PATH) Reply cycle: message A names itself as its parent; left as it is.\n"
// The cycles are taken in ascending order of their lowest members, and each is named from its lowest member
// on, along its links. Messages are named as the area's readers number them (first_number + entry - 1). A
// quiet run prints
// neither warning, as with the duplicate-MSGID warnings, which repeat on every run as these do. Every cycle
// holds a link that names the message itself or a later one, which matching never sets; an area without such
// a link costs one pass over the table. Memory for the walk that cannot be had is made up for by a slower
// walk that needs none. Never fails.
template <class Pass>
void break_reply_cycles(typename Pass::Entry* table, const char* path, uint32_t count, uint32_t first_number);

#endif
