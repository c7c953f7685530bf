// The message-base interface: every access that KESTRAN makes to a message
// area goes through these functions, for Squish and JAM areas alike. The
// layer in this directory implements them on real area files (msgbase.cpp
// hands each call to the Squish or the JAM side); the test suite has an
// in-memory double of the same functions.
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
//   update_failure             why the last failed open or area_lock failed
//   update_errno               errno of a lock request the file system refused
//   area_type_of               which format the files at a path make
//   message_subfield           32-bit, the stored length, -1 = none or failure
//   message_updatable          32-bit, 1 = yes, 0 = no, -1 = cannot tell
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

// area_open's first word for a normal run.
constexpr uint16_t kAreaOpenWord0 = 0;
// area_open's first word for a run that writes nothing: the area files are
// opened read-only, no lock is ever taken, update opens make every check of
// a real one, and message_write answers 0 without writing.
constexpr uint16_t kAreaOpenDryRun = 1;
// area_open's type word of a Squish area.
constexpr uint16_t kSquishAreaType = 2;
// area_open's type word of a JAM area.
constexpr uint16_t kJamAreaType = 8;
// What area_type_of answers when the files of both formats are there.
constexpr int32_t kAreaTypeBoth = -1;

// An open area. Its layout is private to the implementation.
struct AreaHandle;

// An open message of one area. Its layout is private to the implementation.
struct MessageHandle;

// Size of the stored message header.
constexpr std::size_t kHeaderSize = 238;
// Size of the control-information buffer callers pass to message_read.
constexpr std::size_t kControlBufferSize = 2048;

// Message open modes: read (with read-ahead for opens in ascending order),
// read again (a message the area read before, for a second look at its
// keys: index record n is read from the file again and must still name what
// it named at open; the read-ahead of the other read opens is left as it
// is), and update (under the area's write lock).
constexpr uint16_t kOpenRead = 1;
constexpr uint16_t kOpenReread = 2;
constexpr uint16_t kOpenUpdate = 3;

// Why an open failed, as update_failure answers it.
constexpr int32_t kUpdateRefused = 0;      // this message: gone, damaged, overlapping another, bad call
constexpr int32_t kUpdateBusy = 1;         // another program held the area's lock for the whole wait
constexpr int32_t kUpdateReadOnly = 2;     // the area's data file cannot be written
constexpr int32_t kUpdateNoMemory = 3;     // what update opens need could not be allocated
constexpr int32_t kUpdateNoLocks = 4;      // the file system refused the lock request itself (update_errno)
constexpr int32_t kUpdateInterrupted = 5;  // a lock wait was ended by area_lock_interrupt
constexpr int32_t kOpenNoMessage = 6;      // no message there: a deleted JAM message or an empty record, or
                                           // (update) a message another program deleted since the area was opened
constexpr int32_t kOpenHeaderTooLong = 7;  // a JAM header with more subfield bytes than the layer reads (damaged)

// Why area_open_why could not open an area.
constexpr int32_t kAreaOpenFailed = 0;      // a file could not be opened or read: `error` is the errno
constexpr int32_t kAreaMissing = 1;         // the area's main file (.sqd or .jhr, either case) does not exist
constexpr int32_t kAreaNotRegular = 2;      // a file of the area is not a regular file
constexpr int32_t kAreaHeaderCut = 3;       // the file is shorter than its header: `found` bytes
constexpr int32_t kAreaHeaderDamaged = 4;   // the data header (Squish) or base header (JAM) is unsound
constexpr int32_t kAreaIndexShort = 5;      // the Squish index holds `found` records for `limit` messages
constexpr int32_t kAreaTooLarge = 6;        // `found` messages (JAM: index records), more than `limit`
constexpr int32_t kAreaBaseZero = 7;        // a JAM base_msg_num of 0
constexpr int32_t kAreaBaseDisagrees = 8;   // JAM base_msg_num `found`, the headers' numbers count from `limit`
constexpr int32_t kAreaNoMemory = 9;        // memory could not be had
constexpr int32_t kAreaNoDirectory = 10;    // the directory that would hold the area's files does not exist

// What area_open_why tells of a failed open.
struct AreaOpenFailure {
  int32_t why = kAreaOpenFailed;
  int error = 0;         // the errno of kAreaOpenFailed
  char file[5] = "";     // the extension of the file concerned (".sqd", ".SQI", ...), "" when none
  uint64_t found = 0;    // the figure found (see the reasons)
  uint64_t limit = 0;    // the figure it was held against
};

// The stored fixed header of a message, in its on-disk order: the 238 bytes
// of a Squish message header, or the 76 bytes of a JAM message header at the
// start (the rest 0). Their link fields are named in squish_links.h and
// jam_links.h.
struct MessageHeader {
  uint8_t bytes[kHeaderSize];
};

// Initialises the layer. Returns 0, or -1 on failure (a null record).
int16_t api_open(const ApiInit* init);
// Deinitialises the layer. Returns 0, or -1 when it was not initialised.
int16_t api_close();

// Which format the files at `path` make: kSquishAreaType when PATH.sqd (or,
// when that does not exist, PATH.SQD) exists, kJamAreaType when PATH.jhr (or
// PATH.JHR) does, kAreaTypeBoth when both do, 0 when neither does or `path`
// is null. Nothing is opened.
int32_t area_type_of(const char* path);
// Opens and checks the area at `path`: word0 kAreaOpenWord0, or
// kAreaOpenDryRun for a run that writes nothing; type kSquishAreaType
// (PATH.sqd and PATH.sqi) or kJamAreaType (PATH.jhr and PATH.jdx; .jdt and
// .jlr are never opened). Nothing of the area is written. Returns a handle,
// or null when `path` is null, a word is not one of these, a file is
// missing or unreadable, or the area is damaged or inconsistent (a JAM base
// header that is unsound, an index too large).
AreaHandle* area_open(const char* path, uint16_t word0, uint16_t type);
// area_open, and when it fails (returns null) and `why` is not null, says why in `*why`.
AreaHandle* area_open_why(const char* path, uint16_t word0, uint16_t type, AreaOpenFailure* why);
// Number of messages of an open area, as it was at open: the Squish data
// header's count, or the number of JAM index records (deleted messages and
// empty records included); -1 when no count could be had (a null area).
int32_t message_count(const AreaHandle* area);
// Closes an open area: closes a message still open, releases the lock of a
// batch still held, closes the area's files and frees the handle. Returns 0,
// or nonzero for a null area or when any of these failed; the handle is
// freed either way.
int16_t area_close(AreaHandle* area);

// Opens message n (1..count) in mode 1 (read, no lock), 2 (read again) or 3
// (update); an area has one message open at a time. An update open takes
// the area's write lock (unless an area_lock batch holds it), confirms under
// it that message n is still where the area had it at open, re-reads its
// header from the file and releases a lock of its own again when it fails.
// A JAM message opens only when it is live: its record names a header with
// the signature, its own number and the deleted bit clear, whose subfields
// fill it exactly (a read open, finding the header that the record named at
// open marked deleted, takes the record as .jdx holds it now, so that a
// header moved since is read where it went). Returns a handle, or null: null area, bad mode or number,
// a message already open, no message there (kOpenNoMessage: a deleted JAM
// message or an empty record), a damaged frame or header, or (update only)
// an area that cannot be written, a lock not had in time, a message deleted
// or moved since the area was opened, or a frame or header inside another
// (update_failure tells which kind).
MessageHandle* message_open(AreaHandle* area, uint16_t mode, uint32_t n);
// What the links of other messages hold for message n: its unique id as the
// Squish index gave it at open, or its JAM message number (the record's
// number plus base_msg_num - 1). 0 for a null area or n outside 1..count.
uint32_t message_uid(const AreaHandle* area, uint32_t n);
// Fills `header` (a null one is passed over) and, when ctrl_len > 0, copies
// the control information, cut to ctrl_len - 1 bytes, into `ctrl` followed
// by a NUL (a JAM message has none: `ctrl` gets an empty string). Text is
// never read: `offset`, `text_len` must be 0 and `text` null. Returns 0, or
// nonzero for a handle that is not open, any text request, a null `ctrl`
// with a nonzero `ctrl_len`, or a failed read (`ctrl` then holds an empty
// string).
int32_t message_read(MessageHandle* msg, MessageHeader* header, uint32_t offset,
                     uint32_t text_len, char* text, uint32_t ctrl_len, char* ctrl);
// JAM only: copies the data of the last subfield of the open message whose
// id (lo_id, with hi_id 0) is `id` into `buf`, cut to len - 1 bytes, and a
// NUL after it. Returns the stored length of that data (which may be more
// than was copied), or -1 (and `buf` empty when len > 0) when the message has
// no such subfield, for a Squish message, a handle that is not open, or a
// null `buf` with a nonzero `len`.
int32_t message_subfield(MessageHandle* msg, uint32_t id, char* buf, uint32_t len);
// Rewrites the link fields of an update handle's header in place, with the
// lock of its own or of an area_lock batch. Squish: bytes 174..213 of
// `header` (the reply-to link and the first nine reply slots), and bytes
// 214..217 too only when the header as read under the lock lacks
// kAttrUidValid and `header` changes them; so the message's own unique id
// at 214 keeps its stored value. JAM: bytes 24..35 (the three links).
// Nothing else of the area is written. Text and control information cannot
// be written: `text`, `ctrl` must be null and the lengths 0. Returns 0, or
// nonzero for a handle that is not an open update handle, a null header, any
// text or control argument, or a failed write.
int16_t message_write(MessageHandle* msg, uint16_t append, const MessageHeader* header,
                      const char* text, uint32_t text_len, uint32_t total_len,
                      uint32_t ctrl_len, const char* ctrl);
// Closes a message, releasing the write lock if it holds one of its own (a
// batch's lock stays held); a JAM area's mod_counter is incremented first
// when the message was written under that lock. Returns 0, or -1 for a null
// or not-open handle or a failed unlock; the message is closed and its slot
// free either way.
int16_t message_close(MessageHandle* msg);
// Whether message n, as the area had it at open, may be opened for update
// as far as the area's own structure tells: its frame (JAM: its header)
// claims nothing that cannot be believed, no other one claims its bytes,
// and no second record names it. It takes no lock and reads at most frame
// headers; an update open checks the same again under the lock, with what
// the files hold then. Returns 1 or 0 (also for a null area or n outside
// 1..count), or -1 when it cannot be told (memory).
int32_t message_updatable(AreaHandle* area, uint32_t n);
// Takes the area's write lock once for a batch of update opens of messages
// first..last (1 <= first <= last <= count): message_open in mode 3 then
// takes no lock of its own, and still re-checks each index record and
// re-reads each header under the lock; message_close keeps the lock. The
// lock is left free for a gap after the previous batch before it is taken.
// Returns 0 when held, or -1 for a null area, a batch already held, a message
// open or a bad range, and when the area cannot be written, memory cannot be
// had or the lock cannot be had (update_failure then tells which).
int16_t area_lock(AreaHandle* area, uint32_t first, uint32_t last);
// Releases the lock of a batch; for a JAM area whose batch wrote a header,
// mod_counter is re-read and incremented (from 0xFFFFFFFF to 0) under the
// lock first. Returns 0, or -1 for a null area, no batch held, a message
// still open (the batch then goes on), or a failed write of mod_counter or
// unlock (the batch ends all the same).
int16_t area_unlock(AreaHandle* area);
// Why the last open (or area_lock) of `area` that failed did so: one of
// kUpdateBusy, kUpdateReadOnly, kUpdateNoMemory, kUpdateNoLocks,
// kUpdateInterrupted (each holds for every later update of the area too,
// for now), kOpenNoMessage, kOpenHeaderTooLong, or kUpdateRefused (that
// message only, and for a null area or when no open has failed).
int32_t update_failure(const AreaHandle* area);
// The errno of the lock request that made update_failure kUpdateNoLocks, or
// of the read-write open of the area's main file that made it kUpdateReadOnly;
// 0 otherwise or for a null area.
int update_errno(const AreaHandle* area);
// Ends every wait for an area's lock that is in progress or begins later at
// once, with kUpdateInterrupted. Safe to call from a signal handler.
void area_lock_interrupt();

#endif
