// The link fields of a Squish message header, as message_read gives the
// header and message_write takes it back: one reply-to link and ten reply
// links, each the unique id of the other message (0 = none).
#ifndef KESTRAN_MSGBASE_SQUISH_LINKS_H
#define KESTRAN_MSGBASE_SQUISH_LINKS_H

#include <cstddef>
#include <cstdint>

#include "msgbase/byte_order.h"
#include "msgbase/msgbase.h"

// Offset of the reply-to link (unique id of the message answered).
constexpr std::size_t kReplyToOffset = 174;
// Offset of the first of the ten reply links, four bytes apart.
constexpr std::size_t kRepliesOffset = 178;
// Number of reply links in a header as KESTRAN sees it.
constexpr int kReplySlots = 10;
// Attribute bit: bytes 214..217 hold the message's own unique id.
constexpr uint32_t kAttrUidValid = 0x00020000;

// Attribute bits of a header.
inline uint32_t header_attr(const MessageHeader& h) { return get_le32(h.bytes, 0); }
// Reply-to link of a header.
inline uint32_t header_replyto(const MessageHeader& h) { return get_le32(h.bytes, kReplyToOffset); }
// Sets the reply-to link of a header.
inline void set_header_replyto(MessageHeader& h, uint32_t v) { put_le32(h.bytes, kReplyToOffset, v); }
// Reply link k (0..9) of a header.
inline uint32_t header_reply(const MessageHeader& h, int k) { return get_le32(h.bytes, kRepliesOffset + 4 * std::size_t(k)); }
// Sets reply link k (0..9) of a header.
inline void set_header_reply(MessageHeader& h, int k, uint32_t v) { put_le32(h.bytes, kRepliesOffset + 4 * std::size_t(k), v); }

#endif
