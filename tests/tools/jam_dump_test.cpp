// The listing of JAM areas, read through the layer: exact text for a small
// area with every kind of record, a damaged header, and a path that holds
// both a Squish and a JAM area.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../../tools/area_dump.h"
#include "../../tools/area_writer.h"
#include "jam_description.h"
#include "msgbase/jam_format.h"
#include "support/temp_dir.h"
#include "tool_output.h"

namespace {

// Runs dump_area on `path` through tool_output and hands back the listing as text; the result and
// error come back through `ok` and `err`, so a test can check partial output and outcome
// separately.
std::string dump(const std::string& path, bool* ok, std::string* err) { return tool_output(dump_area, path, ok, err); }

// Seven records numbered from 300, so the fifth is 300 + 4 = 304, the number that the second names
// in reply_next. The sixth holds an empty REPLY and two MSGIDs, one from `msgid:` and one from the
// raw subfield of type 4; the seventh has neither field.
const char kArea[] =
    "area: base_msg_num 300 mod_counter 9\n"
    "message\nfrom: Anna\nmsgid: 2:5020/1 00000001\nreply_1st: 301\n"
    "message\nsubfield: 2004 0100\nreply: 2:5020/1 00000001\nmsgid: 2:5020/2 00000002\nreply_to: 300\n"
    "reply_next: 304\nstate: moved\n"
    "message\nmsgid: 2:5020/3 00000003\nstate: deleted\n"
    "message\nstate: purged\n"
    "message\nreply: 2:5020/1 00000001\nreply_to: 300\n"
    "message\nmsgid: caf\\xe9^A\\\\\nreply:\nsubfield: 4 2:5020/6 00000006\n"
    "message\nfrom: no ids\n";

TEST(JamDump, ListsEveryRecord) {
  TempDir dir;
  write_jam_description(kArea, dir / "a");
  bool ok = false;
  std::string err;
  // Deleted and purged records keep their line, while a moved one counts as live. For 305 the
  // later MSGID is the one listed, and its empty REPLY still prints `reply=`, unlike 306, which
  // has no such field.
  EXPECT_EQ(dump(dir / "a", &ok, &err),
            "messages: 7\n"
            "300 live reply_to=0 reply_1st=301 reply_next=0 msgid=2:5020/1 00000001\n"
            "301 live reply_to=300 reply_1st=0 reply_next=304 msgid=2:5020/2 00000002 reply=2:5020/1 00000001\n"
            "302 deleted or empty\n"
            "303 deleted or empty\n"
            "304 live reply_to=300 reply_1st=0 reply_next=0 reply=2:5020/1 00000001\n"
            "305 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/6 00000006 reply=\n"
            "306 live reply_to=0 reply_1st=0 reply_next=0\n");
  EXPECT_TRUE(ok) << err;
}

TEST(JamDump, DamagedHeaderIsReportedAndTheListingGoesOn) {
  TempDir dir;
  write_jam_description(kArea, dir / "a");
  std::string jhr = read_file(dir / "a.jhr");
  const std::string jdx = read_file(dir / "a.jdx");
  // Index records are 8 bytes, so 4 * 8 = 32 is where the fifth starts; its offset field locates
  // that message's header in the .jhr file.
  const uint32_t at = get_le32(reinterpret_cast<const uint8_t*>(jdx.data()), 4 * 8 + kJxHeaderOffset);
  ASSERT_LT(at, jhr.size());
  jhr[at] = 'X';  // record 5, message 304: no signature
  ASSERT_TRUE(write_file(dir / "a.jhr", jhr));
  bool ok = false;
  std::string err;
  const std::string text = dump(dir / "a", &ok, &err);
  EXPECT_TRUE(ok) << err;
  // The + 1 skips the newline that anchors the search to a line start. Were 303 not listed, npos +
  // 1 would wrap to 0 and the whole text would be compared, failing the test.
  EXPECT_EQ(text.substr(text.find("\n303 ") + 1),
            "303 deleted or empty\n"
            "304 cannot be opened\n"
            "305 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/6 00000006 reply=\n"
            "306 live reply_to=0 reply_1st=0 reply_next=0\n");
}

TEST(JamDump, EmptyDamagedAndAmbiguousAreas) {
  TempDir dir;
  write_jam_description("", dir / "empty");
  bool ok = false;
  std::string err;
  EXPECT_EQ(dump(dir / "empty", &ok, &err), "messages: 0\n");
  EXPECT_TRUE(ok) << err;

  // A base header without its signature: the area is not opened.
  write_jam_description("message\n", dir / "bad");
  std::string jhr = read_file(dir / "bad.jhr");
  // Byte 0 belongs to the base header, so the whole area is refused, not one message as above.
  jhr[0] = 'X';
  ASSERT_TRUE(write_file(dir / "bad.jhr", jhr));
  EXPECT_EQ(dump(dir / "bad", &ok, &err), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "cannot open area " + (dir / "bad"));

  // Both formats at one path (which the writers never make): neither is read.
  write_jam_description("message\n", dir / "both");
  // Written under another name and then renamed, because write_area refuses a path where a JAM
  // file stands, even when replacing.
  ASSERT_TRUE(write_area(dir / "sq", std::vector<AreaMessage>(1), &err)) << err;
  for (const char* ext : {".sqd", ".sqi"}) {
    ASSERT_EQ(std::rename((dir / "sq" + ext).c_str(), (dir / "both" + ext).c_str()), 0);
  }
  EXPECT_EQ(dump(dir / "both", &ok, &err), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "cannot open area " + (dir / "both") + ": it is both a Squish area (.sqd) and a JAM area (.jhr)");
}

}  // namespace
