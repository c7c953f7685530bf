// The headers that the index names, in file order, made once at an area's
// first update: so that an update never writes into bytes that another
// record's header claims. 4 bytes and 1 bit a record.
#ifndef KESTRAN_MSGBASE_JAM_HEADER_LIST_H
#define KESTRAN_MSGBASE_JAM_HEADER_LIST_H

#include <cstddef>
#include <cstdint>
#include <memory>

struct JamArea;

// A header at a listed offset P claims bytes P .. P + 76 + subfield_len when
// the signature stands at P and that end lies inside .jhr, and only its fixed
// bytes P .. P + 76 when its subfield_len runs past the end of the file (that
// length is a lie, and must not stop every header after it from being
// updated). Bytes without the signature are no header and claim nothing.
struct JamHeaderList {
  std::unique_ptr<uint32_t[]> offsets;  // the offsets >= 1024 that the records name, ascending (duplicates kept)
  std::size_t count = 0;                // entries of offsets
  std::unique_ptr<uint64_t[]> covered;  // bit i: a header at a lower offset claims the bytes at offsets[i]
  bool claims_read = false;             // covered holds what the headers claimed when they were read
};

// Makes the area's list of offsets, sorted, and the room for its bits, once
// (before any lock is taken). Returns false when the memory cannot be had.
bool make_jam_header_list(JamArea* a);
// Reads, once, the claim of the header at every listed offset (the offsets
// in file order, through 64 KiB reads into the area's read-ahead buffer,
// whose window is dropped) and notes which offsets a header at a lower
// offset claims. Made before any lock is taken. Returns true when the list
// is complete, false when a read failed (the next call reads again).
bool read_jam_header_claims(JamArea* a);
// Under the lock: true when the `size` bytes of the header at `offset`
// overlap no other record's header: no other record names `offset`, no
// header at a lower offset claims bytes at or past `offset`, and no listed
// offset above it and below offset + size holds the signature now (read
// from the file). False as well when the claims are not read or a read fails.
bool jam_header_stands_alone(const JamArea* a, uint32_t offset, uint64_t size);

#endif
