// What the JAM layer keeps in memory for an area: 4 bytes a record from the
// open on (the header offsets), and 4 bytes and 1 bit more from the first
// update on (the listed offsets and their covered bits), besides buffers of
// a fixed size. Measured on an index of the largest area accepted.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "jam_fixture.h"
#include "msgbase/msgbase.h"
#include "support/temp_dir.h"

namespace {

// Records of the index: the largest area the project accepts.
constexpr uint32_t kRecords = 1000000;
// Memory of a fixed size an area may hold besides what it keeps per record:
// the message slot (64 KiB and a header), the read-ahead window (64 KiB), a
// batch's records (32 KiB), and the allocator's own overhead.
constexpr std::size_t kFixedBytes = 256 * 1024;

#if !defined(__SANITIZE_ADDRESS__)
// Bytes of the heap in use, in the arena and in mappings of their own.
std::size_t heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}
#endif

TEST(JamMemory, FourBytesARecordFromTheOpenAndEightAndABitFromTheFirstUpdate) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator is not the one measured";
#else
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, {jam_message("A", "S", "2:5020/1 1", "")}));
  // Record 1 names the one header; every other record a distinct offset past
  // the end of the file, which is listed like any other.
  std::string jdx = read_file(base + ".jdx");
  jdx.resize(std::size_t(kRecords) * 8);
  for (uint32_t n = 2; n <= kRecords; ++n) {
    put32(jdx, std::size_t(n - 1) * 8, 0);
    put32(jdx, std::size_t(n - 1) * 8 + 4, (1u << 24) + n * 16);
  }
  ASSERT_TRUE(write_file(base + ".jdx", jdx));
  jdx.clear();
  jdx.shrink_to_fit();

  const std::size_t before = heap_in_use();
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(message_count(area), int32_t(kRecords));
  const std::size_t opened = heap_in_use();
  EXPECT_LE(opened - before, std::size_t(kRecords) * 4 + kFixedBytes);
  MessageHandle* msg = message_open(area, kOpenUpdate, 1);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(message_close(msg), 0);
  ASSERT_EQ(area_lock(area, 1, 1), 0);
  EXPECT_EQ(area_unlock(area), 0);
  const std::size_t updated = heap_in_use();
  EXPECT_LE(updated - before, std::size_t(kRecords) * 8 + kRecords / 8 + kFixedBytes);
  EXPECT_EQ(area_close(area), 0);
  EXPECT_LE(heap_in_use(), before + 4096);
#endif
}

}  // namespace
