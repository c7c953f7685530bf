// The demo's JAM area, written from demo/gardening.txt as the build writes
// it: what it holds, and the AREAS.BBS line that names it.
#include <gtest/gtest.h>

#include <string>

#include "../../tools/area_dump.h"
#include "../../tools/area_tree.h"
#include "support/temp_dir.h"
#include "tool_output.h"
#include "tool_run.h"

namespace {

// Writes the demo's area from its text description into a temporary directory with the tool's own
// write command, then reads it back as a dump and as a thread tree. A second test reads the
// AREAS.BBS template in the source tree and looks for the line naming the area.
const std::string kDemo = std::string(KESTRAN_SOURCE_DIR) + "/demo/";

TEST(DemoJamArea, AThreadADeletedMessageAndAReplyWithoutItsParent) {
  TempDir dir;
  ToolRun w = run({"write", "--jam", kDemo + "gardening.txt", dir / "gardening"});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.out, dir / "gardening" + ": 6 messages written (5 live, 1 deleted, 0 purged)\n");
  bool ok = false;
  std::string err;
  // The area is written without reply links: all three link fields are 0 in each live message,
  // although the REPLY values of 2, 3 and 5 name messages that are present.
  EXPECT_EQ(tool_output(dump_area, dir / "gardening", &ok, &err),
            "messages: 6\n"
            "1 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/600 6a1d0001\n"
            "2 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/700 6a1d0002 reply=2:5020/600 6a1d0001\n"
            "3 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/100 6a1d0003 reply=2:5020/700 6a1d0002\n"
            "4 deleted or empty\n"
            "5 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/400 6a1d0005 reply=2:5020/600 6a1d0001\n"
            "6 live reply_to=0 reply_1st=0 reply_next=0 msgid=2:5020/300 6a1d0006 reply=2:5020/900 6a1c00ff\n");
  EXPECT_TRUE(ok) << err;
  // With no links each live message is a thread of its own, hence 5 messages and 5 threads.
  // Deleted message 4 leaves a gap in the numbers. Only 6 is marked an orphan, because no message
  // carries the 6a1c00ff its REPLY names; being unlinked is not enough for the mark.
  EXPECT_EQ(tool_output(print_area_tree, dir / "gardening", &ok, &err),
            dir / "gardening" + ": 5 messages, 5 threads, 1 record deleted or empty\n"
            "\n"
            "1  Frida Holm               Tomatoes on the balcony                 06 Dec 26  09:30:00\n"
            "2  Gustav Ek                Re: Tomatoes on the balcony             06 Dec 26  11:02:16\n"
            "3  Anna Berg                Re: Tomatoes on the balcony             06 Dec 26  12:45:50\n"
            "5  Dirk Olsen               Re: Tomatoes on the balcony             07 Dec 26  08:15:04\n"
            "6  Carla Moor               Re: Seed swap                           07 Dec 26  19:20:42"
            "  [orphan: REPLY not in area]\n"
            "\n"
            "marks:\n"
            "       1  [orphan: REPLY not in area]        its REPLY names a MSGID that no live message of the area carries\n");
  EXPECT_TRUE(ok) << err;
}

TEST(DemoJamArea, NamedInTheAreasBbsWithABangLine) {
  const std::string bbs = read_file(kDemo + "areas.bbs.in");
  // The newlines on both sides make this match a whole line. @DEMO_DIR@ is still a placeholder
  // here, as the template is read before any substitution.
  EXPECT_NE(bbs.find("\n!@DEMO_DIR@/gardening GARDENING 2:5020/600\n"), std::string::npos) << bbs;
}

}  // namespace
