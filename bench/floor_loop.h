/* The floors of the whole-run benchmark: the least work any linker of an area
   must do, written in plain C. A read floor walks the bytes a linker needs
   (Squish: the index, each frame header, message header and control
   information up to its first NUL; JAM: the index, each header and its
   subfields) and hashes each MSGID and REPLY value. A table floor does the
   same and also looks each REPLY up in a hash table of the MSGIDs seen
   before it and enters each MSGID there, as a linker must to match. Both walk
   the files through a mapping or through 1 MiB reads. A write floor is a
   read floor plus one positioned write of the link bytes of each header
   that a first run changes: the same headers, bytes and lengths. */
#ifndef KESTRAN_BENCH_FLOOR_LOOP_H
#define KESTRAN_BENCH_FLOOR_LOOP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a walk saw: the messages visited and a checksum of their key hashes. */
struct FloorTotals {
  uint64_t messages;
  uint64_t checksum;
};

/* One write of a write floor: `size` bytes at `offset` of the header file. */
struct FloorWrite {
  uint64_t offset;
  uint32_t size;
  unsigned char bytes[44];
};

/* How a read floor reaches the bytes. */
enum FloorReads { kFloorMapping, kFloorReads };

/* What a walk does with the keys besides hashing them. */
enum FloorKeys { kFloorHashOnly, kFloorTable };

/* Walks the Squish area `path` (PATH.sqd, PATH.sqi). Returns 0 and fills `out`, or -1 on failure. */
int squish_read_floor(const char* path, enum FloorReads how, enum FloorKeys keys, struct FloorTotals* out);
/* Walks the JAM area `path` (PATH.jhr, PATH.jdx). Returns 0 and fills `out`, or -1. */
int jam_read_floor(const char* path, enum FloorReads how, enum FloorKeys keys, struct FloorTotals* out);
/* The read floor (reaching the bytes `how`), then the `count` writes into the header file (.sqd or .jhr)
   with one pwrite each. Returns 0 and fills `out`, or -1 on failure. */
int write_floor(const char* path, int jam, enum FloorReads how, const struct FloorWrite* writes, size_t count,
                struct FloorTotals* out);

/* The write-back floor: for each of the `count` writes, one pread of its
   header (Squish: frame header and message header; JAM: the fixed header) and
   one pwrite of its link bytes into the header file. Returns 0, or -1 on failure. */
int update_floor(const char* path, int jam, const struct FloorWrite* writes, size_t count);

#ifdef __cplusplus
}
#endif

#endif
