/* The walks read what a linker must read, trust nothing they do not need to
   and check only what keeps them inside the files. */
#define _POSIX_C_SOURCE 200809L

#include "floor_loop.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "c_file.h"

/* kControlAt is 266: the 28-byte frame header and the 238-byte message header come before the
   control text. */
enum {
  kChunk = 1 << 20,
  kSqdHeader = 256,
  kFrameHeader = 28,
  kControlAt = 28 + 238,
  kControlMax = 2048,
  kSqiRecord = 12,
  kJamBase = 1024,
  kJamHeader = 76,
  kJdxRecord = 8
};

/* Built byte by byte, so neither alignment nor the host's byte order matters; the casts keep the
   shift by 24 unsigned. */
static uint32_t le32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }

/* The hash of the `n` bytes at `p`, eight at a time. */
static uint64_t hash_bytes(const unsigned char* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ULL ^ n;
  size_t at;
  for (at = 0; at < n; at += 8) {
    uint64_t w = 0;
    /* Copying into w allows an unaligned p and keeps the last read inside n: 13 bytes give one
       word of 8 and one of 5 padded with zeros. */
    memcpy(&w, p + at, n - at < 8 ? n - at : 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

/* The bytes of a file, mapped or read in 1 MiB pieces; `at` gives the bytes
   from an offset on, at least `want` of them when the file has them. */
struct Source {
  /* At most one of map and chunk is set, depending on how; the other stays NULL, which
     source_close relies on. chunk holds chunk_got bytes starting at file offset chunk_at. */
  int fd;
  enum FloorReads how;
  unsigned char* map;
  size_t size;
  unsigned char* chunk;
  uint64_t chunk_at;
  size_t chunk_got;
};

/* fd stays the caller's to close. After a failure here the walks skip source_close, so MAP_FAILED
   never reaches munmap. */
static int source_open(struct Source* s, int fd, enum FloorReads how) {
  struct stat st;
  memset(s, 0, sizeof *s);
  s->fd = fd;
  s->how = how;
  if (fstat(fd, &st) != 0) return -1;
  s->size = (size_t)st.st_size;
  if (how == kFloorMapping) {
    /* mmap rejects a length of 0. With size 0, source_at returns 0 for every offset before it
       looks at map. */
    if (s->size == 0) return 0;
    s->map = mmap(NULL, s->size, PROT_READ, MAP_SHARED, fd, 0);
    if (s->map == MAP_FAILED) return -1;
    posix_madvise(s->map, s->size, POSIX_MADV_SEQUENTIAL);
    return 0;
  }
  s->chunk = malloc(kChunk);
  return s->chunk ? 0 : -1;
}

static void source_close(struct Source* s) {
  if (s->map) munmap(s->map, s->size);
  free(s->chunk);
}

/* Points `*p` at the bytes from `at` on; returns how many there are (at most
   `want` are promised), 0 past the end of the file, -1 on a failed read. */
static ssize_t source_at(struct Source* s, uint64_t at, size_t want, const unsigned char** p) {
  if (at >= s->size) return 0;
  if (s->how == kFloorMapping) {
    *p = s->map + at;
    return (ssize_t)(s->size - at);
  }
  /* With a chunk holding bytes 0..1048575, at 1048000 and want 2314 reach 1050314, so a new chunk
     is read from 1048000 on. That overwrites the buffer, so a pointer from an earlier call must
     not be used afterwards. Near the end of the file fewer than want bytes may come back, and
     callers have to check. */
  if (at < s->chunk_at || at + want > s->chunk_at + s->chunk_got) {
    ssize_t got = bench_read_full(s->fd, s->chunk, kChunk, (off_t)at);
    if (got < 0) return -1;
    s->chunk_at = at;
    s->chunk_got = (size_t)got;
  }
  *p = s->chunk + (at - s->chunk_at);
  return (ssize_t)(s->chunk_got - (at - s->chunk_at));
}

/* Reads the whole file `fd` into a new block. Returns it with `*size` set, or NULL. */
static unsigned char* slurp(int fd, size_t* size) {
  struct stat st;
  unsigned char* b;
  if (fstat(fd, &st) != 0) return NULL;
  *size = (size_t)st.st_size;
  /* An empty file still gets a block, so NULL always means failure. */
  b = malloc(*size ? *size : 1);
  if (b && bench_read_full(fd, b, *size, 0) != (ssize_t)*size) {
    free(b);
    return NULL;
  }
  return b;
}

/* The MSGIDs seen so far: an open-addressing table of twice as many slots
   as messages, each slot a key's hash and where its bytes were copied, so
   that a lookup whose hash agrees compares the bytes too, as a matcher must. */
struct KeySlot {
  uint64_t hash; /* 0 = free */
  uint32_t at;   /* the key's first byte in `bytes` */
  uint32_t len;
};
struct KeyTable {
  struct KeySlot* slots;
  size_t mask;
  unsigned char* bytes;
  size_t used, size;
};

static int table_new(struct KeyTable* t, size_t count) {
  size_t cap = 1;
  while (cap < count * 2) cap <<= 1;
  t->slots = calloc(cap, sizeof *t->slots);
  t->mask = cap - 1;
  t->size = count * 32 + 4096;
  t->bytes = malloc(t->size);
  t->used = 0;
  return t->slots && t->bytes ? 0 : -1;
}

static void table_free(struct KeyTable* t) {
  free(t->slots);
  free(t->bytes);
}

/* The slot that holds `key` (hash `h`), or the free one where it would go. */
static struct KeySlot* table_slot(const struct KeyTable* t, uint64_t h, const unsigned char* key, size_t len) {
  size_t at = (size_t)h & t->mask;
  h |= 1;
  for (;;) {
    struct KeySlot* s = &t->slots[at];
    if (s->hash == 0) return s;
    if (s->hash == h && s->len == len && memcmp(t->bytes + s->at, key, len) == 0) return s;
    at = (at + 1) & t->mask;
  }
}

/* Enters `key`: a new one takes its free slot and a copy of its bytes. */
static void table_put(struct KeyTable* t, uint64_t h, const unsigned char* key, size_t len) {
  struct KeySlot* s = table_slot(t, h, key, len);
  if (s->hash != 0 || t->used + len > t->size) return;
  memcpy(t->bytes + t->used, key, len);
  s->hash = h | 1;
  s->at = (uint32_t)t->used;
  s->len = (uint32_t)len;
  t->used += len;
}

static int table_has(const struct KeyTable* t, uint64_t h, const unsigned char* key, size_t len) {
  return table_slot(t, h, key, len)->hash != 0;
}

/* Hashes the keys of one message and, with a table, looks its REPLY up
   (counting the hits) before its MSGID is entered. */
static void take_keys(const unsigned char* msgid, size_t msgid_len, const unsigned char* reply, size_t reply_len,
                      struct KeyTable* table, struct FloorTotals* out) {
  if (msgid_len > 127) msgid_len = 127;
  if (reply_len > 127) reply_len = 127;
  const uint64_t mh = msgid ? hash_bytes(msgid, msgid_len) : 0;
  const uint64_t rh = reply ? hash_bytes(reply, reply_len) : 0;
  out->checksum += mh;
  out->checksum ^= rh;
  if (!table) return;
  if (reply) out->checksum += (uint64_t)table_has(table, rh, reply, reply_len);
  if (msgid) table_put(table, mh, msgid, msgid_len);
}

/* Takes the keys of the value after "NAME:" of the last such field of the
   control text at `c` (`n` bytes, up to its first NUL) for MSGID and REPLY. */
static void hash_control(const unsigned char* c, size_t n, struct KeyTable* table, struct FloorTotals* out) {
  const unsigned char* end = memchr(c, 0, n);
  const unsigned char *msgid = NULL, *reply = NULL;
  size_t msgid_len = 0, reply_len = 0;
  const unsigned char* field = c;
  if (end) n = (size_t)(end - c);
  while (field < c + n) {
    const unsigned char* stop = memchr(field, 1, (size_t)(c + n - field));
    size_t len;
    if (!stop) stop = c + n;
    len = (size_t)(stop - field);
    if (len >= 6 && memcmp(field, "MSGID:", 6) == 0) {
      msgid = field + 6;
      msgid_len = len - 6;
    } else if (len >= 6 && memcmp(field, "REPLY:", 6) == 0) {
      reply = field + 6;
      reply_len = len - 6;
    }
    field = stop + 1;
  }
  take_keys(msgid, msgid_len, reply, reply_len, table, out);
}

int squish_read_floor(const char* path, enum FloorReads how, enum FloorKeys keys, struct FloorTotals* out) {
  int sqd = bench_open_ext(path, ".sqd", O_RDONLY), sqi = bench_open_ext(path, ".sqi", O_RDONLY);
  struct Source src;
  struct KeyTable set = {NULL, 0, NULL, 0, 0};
  unsigned char* index = NULL;
  size_t index_size = 0, i, count;
  int rc = -1;
  memset(out, 0, sizeof *out);
  if (sqd < 0 || sqi < 0 || source_open(&src, sqd, how) != 0) goto done;
  index = slurp(sqi, &index_size);
  if (!index) goto closed;
  {
    const unsigned char* h;
    if (source_at(&src, 0, kSqdHeader, &h) < kSqdHeader) goto closed;
    count = le32(h + 4);
  }
  if (count * kSqiRecord > index_size) goto closed;
  if (keys == kFloorTable && table_new(&set, count) != 0) goto closed;
  for (i = 0; i < count; ++i) {
    const uint64_t frame = le32(index + i * kSqiRecord);
    const unsigned char* f;
    ssize_t avail = source_at(&src, frame, kControlAt + kControlMax, &f);
    uint32_t clen;
    if (avail < kControlAt) goto closed;
    clen = le32(f + 20);
    if (clen > kControlMax) clen = kControlMax;
    if ((size_t)avail < kControlAt + clen) {
      avail = source_at(&src, frame, kControlAt + clen, &f);
      if ((size_t)avail < kControlAt + clen) goto closed;
    }
    out->checksum += le32(f + kFrameHeader + 174);
    hash_control(f + kControlAt, clen, set.slots ? &set : NULL, out);
    out->messages++;
  }
  rc = 0;
closed:
  source_close(&src);
done:
  table_free(&set);
  free(index);
  if (sqd >= 0) close(sqd);
  if (sqi >= 0) close(sqi);
  return rc;
}

int jam_read_floor(const char* path, enum FloorReads how, enum FloorKeys keys, struct FloorTotals* out) {
  int jhr = bench_open_ext(path, ".jhr", O_RDONLY), jdx = bench_open_ext(path, ".jdx", O_RDONLY);
  struct Source src;
  struct KeyTable set = {NULL, 0, NULL, 0, 0};
  unsigned char* index = NULL;
  size_t index_size = 0, i, count;
  int rc = -1;
  memset(out, 0, sizeof *out);
  if (jhr < 0 || jdx < 0 || source_open(&src, jhr, how) != 0) goto done;
  index = slurp(jdx, &index_size);
  count = index_size / kJdxRecord;
  if (!index || (keys == kFloorTable && table_new(&set, count) != 0)) goto closed;
  for (i = 0; i < count; ++i) {
    const uint64_t at = le32(index + i * kJdxRecord + 4);
    const unsigned char* h;
    const unsigned char *sf, *end;
    const unsigned char *msgid = NULL, *reply = NULL;
    size_t msgid_len = 0, reply_len = 0;
    ssize_t avail;
    uint32_t sublen;
    if (le32(index + i * kJdxRecord) == 0xFFFFFFFFu && at == 0xFFFFFFFFu) continue;
    avail = source_at(&src, at, kJamHeader + 4096, &h);
    if (avail < kJamHeader) goto closed;
    if (le32(h + 52) & 0x80000000u) continue;
    sublen = le32(h + 8);
    if ((size_t)avail < kJamHeader + (size_t)sublen) {
      avail = source_at(&src, at, kJamHeader + sublen, &h);
      if ((size_t)avail < kJamHeader + (size_t)sublen) goto closed;
    }
    out->checksum += le32(h + 24);
    for (sf = h + kJamHeader, end = sf + sublen; sf + 8 <= end;) {
      const uint16_t id = le16(sf);
      const uint32_t len = le32(sf + 4);
      if (len > (size_t)(end - sf - 8)) break;
      if (id == 4) {
        msgid = sf + 8;
        msgid_len = len;
      }
      if (id == 5) {
        reply = sf + 8;
        reply_len = len;
      }
      sf += 8 + len;
    }
    take_keys(msgid, msgid_len, reply, reply_len, set.slots ? &set : NULL, out);
    out->messages++;
  }
  rc = 0;
closed:
  source_close(&src);
done:
  table_free(&set);
  free(index);
  if (jhr >= 0) close(jhr);
  if (jdx >= 0) close(jdx);
  return rc;
}

/* Bytes from the start of a Squish frame to its link bytes, and the bytes of
   its frame header and message header; bytes from a JAM header's start to its
   link bytes, and its fixed header's size. */
#define SQUISH_LINKS_AT 202
#define SQUISH_HEADERS_SIZE 266
#define JAM_LINKS_AT 24
#define JAM_HEADER_SIZE 76

/* The `count` writes into the header file, one pwrite each, each after one
   pread of its whole header when `reread`. Returns 0, or -1 on failure. */
static int write_headers(const char* path, int jam, int reread, const struct FloorWrite* writes, size_t count) {
  unsigned char header[SQUISH_HEADERS_SIZE];
  const size_t back = jam ? JAM_LINKS_AT : SQUISH_LINKS_AT;
  const size_t size = jam ? JAM_HEADER_SIZE : SQUISH_HEADERS_SIZE;
  int rc = 0;
  size_t i;
  const int fd = bench_open_ext(path, jam ? ".jhr" : ".sqd", O_RDWR);
  if (fd < 0) return -1;
  for (i = 0; i < count && rc == 0; ++i) {
    if (reread && pread(fd, header, size, (off_t)(writes[i].offset - back)) != (ssize_t)size) rc = -1;
    if (rc == 0 && pwrite(fd, writes[i].bytes, writes[i].size, (off_t)writes[i].offset) != (ssize_t)writes[i].size)
      rc = -1;
  }
  if (close(fd) != 0) rc = -1;
  return rc;
}

int write_floor(const char* path, int jam, enum FloorReads how, const struct FloorWrite* writes, size_t count,
                struct FloorTotals* out) {
  const int rc = jam ? jam_read_floor(path, how, kFloorHashOnly, out) : squish_read_floor(path, how, kFloorHashOnly, out);
  return rc != 0 ? rc : write_headers(path, jam, 0, writes, count);
}

int update_floor(const char* path, int jam, const struct FloorWrite* writes, size_t count) {
  return write_headers(path, jam, 1, writes, count);
}
