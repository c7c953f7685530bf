// The message-base interface: every access that KESTRAN makes to a message
// area goes through these functions. The Squish layer in this directory
// implements them on real area files; the test suite has an in-memory
// double of the same functions.
//
// Results follow one convention per call, and every caller tests them:
//   api_open, api_close        16-bit, -1 = failure
//   area_open, message_open    handle, null = failure
//   message_count              32-bit, -1 = no count could be had
//   area_close                 16-bit, 0 = success, anything else = failure
//   message_uid                32-bit unique id, 0 = none
//   message_read               32-bit, 0 = success
//   message_write              16-bit, 0 = success
//   message_close              16-bit, -1 = failure
//   area_lock, area_unlock     16-bit, 0 = success
//   update_failure             why the last failed update open or area_lock failed
//
// The layer never prints and never exits; it only answers.
#ifndef KESTRAN_MSGBASE_MSGBASE_H
#define KESTRAN_MSGBASE_MSGBASE_H

#include <cstddef>
#include <cstdint>

// Initialisation record for api_open: three 16-bit words (0, 2, 0).
struct ApiInit {
  uint16_t words[3];
};
// The initialisation record every caller passes to api_open. It has static
// storage, so its address stays good until the process ends.
inline constexpr ApiInit kDefaultApiInit = {{0, 2, 0}};

// area_open's first word, which every caller passes as 0.
constexpr uint16_t kAreaOpenWord0 = 0;
// area_open's type word of a Squish area.
constexpr uint16_t kSquishAreaType = 2;

// An open area. Its layout is private to the implementation.
struct AreaHandle;

// An open message of one area. Its layout is private to the implementation.
struct MessageHandle;

// Size of the stored message header.
constexpr std::size_t kHeaderSize = 238;
// Offset of the reply-to link (unique id of the message answered).
constexpr std::size_t kReplyToOffset = 174;
// Offset of the first of the ten reply links, four bytes apart.
constexpr std::size_t kRepliesOffset = 178;
// Number of reply links in a header as KESTRAN sees it.
constexpr int kReplySlots = 10;
// Attribute bit: bytes 214..217 hold the message's own unique id.
constexpr uint32_t kAttrUidValid = 0x00020000;
// Size of the control-information buffer callers pass to message_read.
constexpr std::size_t kControlBufferSize = 2048;

// Message open modes.
constexpr uint16_t kOpenRead = 1;
constexpr uint16_t kOpenUpdate = 3;

// Why an update open failed, as update_failure answers it.
constexpr int32_t kUpdateRefused = 0;   // this message: gone, damaged, overlapping another, bad call
constexpr int32_t kUpdateBusy = 1;      // another program held the area's lock for the whole wait
constexpr int32_t kUpdateReadOnly = 2;  // the area's data file cannot be written
constexpr int32_t kUpdateNoMemory = 3;  // what update opens need could not be allocated

// The 238 bytes of a stored message header, in their on-disk order.
struct MessageHeader {
  uint8_t bytes[kHeaderSize];
};

// Reads a little-endian 32-bit word at byte offset `at` of `p`.
inline uint32_t get_le32(const uint8_t* p, std::size_t at) {
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
         uint32_t(p[at + 3]) << 24;
}

// Stores `v` as a little-endian 32-bit word at byte offset `at` of `p`.
inline void put_le32(uint8_t* p, std::size_t at, uint32_t v) {
  p[at] = uint8_t(v);
  p[at + 1] = uint8_t(v >> 8);
  p[at + 2] = uint8_t(v >> 16);
  p[at + 3] = uint8_t(v >> 24);
}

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

// Initialises the layer. Returns 0, or -1 on failure (a null record).
int16_t api_open(const ApiInit* init);
// Deinitialises the layer. Returns 0, or -1 when it was not initialised.
int16_t api_close();

// Opens and checks the area at `path` (word0 kAreaOpenWord0, type
// kSquishAreaType); nothing of the area is written. Returns a handle, or null
// when `path` is null, the type is not kSquishAreaType, a file is missing or
// unreadable, or the area is damaged or inconsistent.
AreaHandle* area_open(const char* path, uint16_t word0, uint16_t type);
// Number of messages of an open area, as its header gave it at open; -1 when
// no count could be had (a null area).
int32_t message_count(const AreaHandle* area);
// Closes an open area: closes a message still open, releases the lock of a
// batch still held, closes the area's files and frees the handle. Returns 0,
// or nonzero for a null area or when any of these failed; the handle is
// freed either way.
int16_t area_close(AreaHandle* area);

// Opens message n (1..count) in mode 1 (read, no lock) or 3 (update); an
// area has one message open at a time. An update open takes the area's write
// lock (unless an area_lock batch holds it), confirms under it that message
// n is still where the area had it at open, re-reads its header and releases
// a lock of its own again when it fails. Returns a handle, or null: null
// area, bad mode or number, a message already open, a damaged frame, or
// (update only) an area that cannot be written, a lock not had in time, a
// message deleted or moved since the area was opened, or a frame inside
// another frame (update_failure tells which kind).
MessageHandle* message_open(AreaHandle* area, uint16_t mode, uint32_t n);
// Unique id of message n as the index gave it at open; 0 for a null area or
// n outside 1..count.
uint32_t message_uid(const AreaHandle* area, uint32_t n);
// Fills `header` and, when ctrl_len > 0, copies the control information, cut
// to ctrl_len - 1 bytes, into `ctrl` followed by a NUL. Text is never read:
// `offset`, `text_len` must be 0 and `text` null. Returns 0, or nonzero for
// a handle that is not open, any text request, a null `ctrl` with a nonzero
// `ctrl_len`, or a failed read (`ctrl` then holds an empty string).
int32_t message_read(MessageHandle* msg, MessageHeader* header, uint32_t offset,
                     uint32_t text_len, char* text, uint32_t ctrl_len, char* ctrl);
// Rewrites the link fields of an update handle's header in place, with the
// lock of its own or of an area_lock batch: bytes 174..217 of `header`, or
// only 174..213 when the header as read under the lock has kAttrUidValid, so
// that the message's own unique id at 214 keeps its stored value. Nothing
// else of the area is written. Text and control information cannot be
// written: `text`, `ctrl` must be null and the lengths 0. Returns 0, or
// nonzero for a handle that is not an open update handle, a null header, any
// text or control argument, or a failed write.
int16_t message_write(MessageHandle* msg, uint16_t append, const MessageHeader* header,
                      const char* text, uint32_t text_len, uint32_t total_len,
                      uint32_t ctrl_len, const char* ctrl);
// Closes a message, releasing the write lock if it holds one of its own (a
// batch's lock stays held). Returns 0, or -1 for a null or not-open handle or
// a failed unlock; the message is closed and its slot free either way.
int16_t message_close(MessageHandle* msg);
// Takes the area's write lock once for a batch of update opens of messages
// first..last (1 <= first <= last <= count): message_open in mode 3 then
// takes no lock of its own, and still re-checks each index record and
// re-reads each frame under the lock; message_close keeps the lock. The
// lock is left free for a gap after the previous batch before it is taken.
// Returns 0 when held, or -1 for a null area, a batch already held, a message
// open or a bad range, and when the area cannot be written, memory cannot be
// had or the lock cannot be had (update_failure then tells which).
int16_t area_lock(AreaHandle* area, uint32_t first, uint32_t last);
// Releases the lock of a batch. Returns 0, or -1 for a null area, no batch
// held, a message still open (the batch then goes on), or a failed unlock
// (the batch ends all the same).
int16_t area_unlock(AreaHandle* area);
// Why the last update open (or area_lock) of `area` that failed did so: one of
// kUpdateBusy, kUpdateReadOnly, kUpdateNoMemory (each holds for every later
// update of the area too, for now), or kUpdateRefused (that message only,
// and for a null area or when no update open has failed).
int32_t update_failure(const AreaHandle* area);

#endif
