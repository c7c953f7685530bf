// The area listing, read through the Squish layer: exact text for a small
// area with links, own unique ids, escaped control bytes and a damaged frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../tools/area_dump.h"
#include "../../tools/area_writer.h"
#include "msgbase/msgbase.h"
#include "support/temp_dir.h"
#include "tool_output.h"

namespace {

// Runs dump_area with the layer open. Returns what it printed; `*ok` and `*err` get its result.
std::string dump(const std::string& path, bool* ok, std::string* err) { return tool_output(dump_area, path, ok, err); }

std::vector<AreaMessage> fixture() {
  std::vector<AreaMessage> m(5);
  m[0].attr = 0x0100;
  m[0].control = std::string("\x01MSGID: 2:5020/1 0001abcd\x01PID: a^b\\c") + '\0';
  m[0].own_uid = true;
  m[1].control = "\x01MSGID: 2:5020/2 00000002\x01REPLY: 2:5020/1 0001abcd\x01NOTE: caf\xE9\tx";
  m[1].replyto = 1;
  m[1].replies = {3, 0, 0, 0, 0, 0, 0, 0, 0, 4};
  m[1].uid = 5;
  m[2].attr = 0x80000004;
  m[3].control = "\x01MSGID: 2:5020/4 00000004";
  m[4].control = "\x01MSGID: 2:5020/5 00000005";
  m[4].own_uid = true;
  m[4].replies = {9, 0, 0, 0, 0, 0, 0, 0, 0, 9};  // slot 10 becomes the own unique id
  return m;
}

TEST(AreaDump, ListsEveryMessage) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "a", fixture(), &err)) << err;
  bool ok = false;
  std::string text = dump(dir / "a", &ok, &err);
  EXPECT_TRUE(ok) << err;
  EXPECT_EQ(text,
            "messages: 5\n"
            "1 uid=1 attr=0x00020100 replyto=0 replies=0,0,0,0,0,0,0,0,0,1 "
            "control=^AMSGID: 2:5020/1 0001abcd^APID: a\\^b\\\\c\n"
            "2 uid=5 attr=0x00000000 replyto=1 replies=3,0,0,0,0,0,0,0,0,4 "
            "control=^AMSGID: 2:5020/2 00000002^AREPLY: 2:5020/1 0001abcd^ANOTE: caf\\xe9\\x09x\n"
            "3 uid=6 attr=0x80000004 replyto=0 replies=0,0,0,0,0,0,0,0,0,0 control=\n"
            "4 uid=7 attr=0x00000000 replyto=0 replies=0,0,0,0,0,0,0,0,0,0 control=^AMSGID: 2:5020/4 00000004\n"
            "5 uid=8 attr=0x00020000 replyto=0 replies=9,0,0,0,0,0,0,0,0,8 control=^AMSGID: 2:5020/5 00000005\n");
}

TEST(AreaDump, DamagedMessageIsReportedAndTheListingGoesOn) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "a", fixture(), &err)) << err;
  std::string sqd = read_file(dir / "a.sqd");
  std::string sqi = read_file(dir / "a.sqi");
  ASSERT_EQ(sqi.size(), 60u);
  std::size_t frame4 = 0;
  for (int k = 3; k >= 0; k--) frame4 = frame4 << 8 | uint8_t(sqi[36 + std::size_t(k)]);
  ASSERT_LT(frame4 + 4, sqd.size());
  sqd[frame4] = 'X';  // wrong frame id
  ASSERT_TRUE(write_file(dir / "a.sqd", sqd));
  bool ok = false;
  std::string text = dump(dir / "a", &ok, &err);
  EXPECT_TRUE(ok) << err;
  EXPECT_EQ(text.substr(text.find("\n3 ") + 1),
            "3 uid=6 attr=0x80000004 replyto=0 replies=0,0,0,0,0,0,0,0,0,0 control=\n"
            "4 uid=7 cannot be opened\n"
            "5 uid=8 attr=0x00020000 replyto=0 replies=9,0,0,0,0,0,0,0,0,8 control=^AMSGID: 2:5020/5 00000005\n");
}

TEST(AreaDump, EmptyAndMissingAreas) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "empty", {}, &err)) << err;
  bool ok = false;
  EXPECT_EQ(dump(dir / "empty", &ok, &err), "messages: 0\n");
  EXPECT_TRUE(ok) << err;

  err.clear();
  EXPECT_EQ(dump(dir / "missing", &ok, &err), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "cannot open area " + (dir / "missing"));
}

// A listing that cannot be written is an error, not a listing that ends well: small (the write fails only at
// the last flush) and large (it fails on the way, and the listing stops there).
TEST(AreaDump, AWriteErrorIsReported) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "small", fixture(), &err)) << err;
  ASSERT_TRUE(write_area(dir / "large", std::vector<AreaMessage>(2000), &err)) << err;
  const ApiInit init = kDefaultApiInit;
  ASSERT_EQ(api_open(&init), 0);
  for (const char* area : {"small", "large"}) {
    SCOPED_TRACE(area);
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    err.clear();
    EXPECT_FALSE(dump_area(dir / area, full, &err));
    EXPECT_EQ(err, "cannot write the listing: No space left on device");
    std::fclose(full);
  }
  EXPECT_EQ(api_close(), 0);
}

}  // namespace
