// The link fields of a JAM message header, as message_read gives its 76
// fixed bytes and message_write takes them back: three message numbers
// (0 = none), the message this one answers, its first reply, and the next
// reply to the same parent; and the ids of the subfields that hold the
// MSGID and REPLY values (message_subfield).
#ifndef KESTRAN_MSGBASE_JAM_LINKS_H
#define KESTRAN_MSGBASE_JAM_LINKS_H

#include <cstddef>
#include <cstdint>

#include "msgbase/byte_order.h"
#include "msgbase/msgbase.h"

// Size of the fixed header.
constexpr std::size_t kJamHeaderSize = 76;

// reply_to: the number of the message this one answers.
constexpr std::size_t kJamReplyToOffset = 24;
inline uint32_t jam_reply_to(const MessageHeader& h) { return get_le32(h.bytes, kJamReplyToOffset); }
inline void set_jam_reply_to(MessageHeader& h, uint32_t v) { put_le32(h.bytes, kJamReplyToOffset, v); }
// reply_1st: the number of its first reply.
constexpr std::size_t kJamReply1stOffset = 28;
inline uint32_t jam_reply_1st(const MessageHeader& h) { return get_le32(h.bytes, kJamReply1stOffset); }
inline void set_jam_reply_1st(MessageHeader& h, uint32_t v) { put_le32(h.bytes, kJamReply1stOffset, v); }
// reply_next: the number of the next reply to the same parent.
constexpr std::size_t kJamReplyNextOffset = 32;
inline uint32_t jam_reply_next(const MessageHeader& h) { return get_le32(h.bytes, kJamReplyNextOffset); }
inline void set_jam_reply_next(MessageHeader& h, uint32_t v) { put_le32(h.bytes, kJamReplyNextOffset, v); }

// Subfield ids of the MSGID and REPLY values.
constexpr uint32_t kJamMsgidSubfield = 4;
constexpr uint32_t kJamReplySubfield = 5;

#endif
