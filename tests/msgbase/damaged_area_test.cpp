// Damaged and inconsistent areas, each made by patching bytes of a good one.
// Every case must either refuse the area or refuse the damaged messages, and
// leave both files exactly as they were, also after update opens and writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "squish_fixture.h"
#include "support/temp_dir.h"

namespace {

// What the layer made of an area.
struct Outcome {
  bool opened = false;
  int32_t count = -1;
  std::vector<uint32_t> readable;   // messages that opened for reading (of the first 8)
  std::vector<uint32_t> updatable;  // messages that opened for update (of the first 8)
  std::vector<uint32_t> batched;    // the same, opened for update inside one area_lock batch
};

// Opens the area and tries every message (up to 8, and one past the count) in
// both modes. Each message that opens is read; each that opens for update has
// its header written back as read, which must leave the file unchanged. A
// message opens for update only if it opens for reading.
Outcome probe(const std::string& base) {
  Outcome out;
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  if (!area) return out;
  out.opened = true;
  out.count = message_count(area);
  uint32_t last = out.count < 8 ? uint32_t(out.count) : 8;
  for (uint32_t n = 1; n <= last + 1; ++n) {
    char ctrl[kControlBufferSize];
    MessageHeader h;
    bool readable = false;
    if (MessageHandle* msg = message_open(area, kOpenRead, n)) {
      readable = true;
      EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, sizeof ctrl, ctrl), 0) << n;
      EXPECT_EQ(message_close(msg), 0) << n;
      out.readable.push_back(n);
    }
    MessageHandle* upd = message_open(area, kOpenUpdate, n);
    if (upd) {
      EXPECT_TRUE(readable) << "update open of unreadable message " << n;
      out.updatable.push_back(n);
      EXPECT_EQ(message_read(upd, &h, 0, 0, nullptr, 0, nullptr), 0) << n;
      EXPECT_EQ(message_write(upd, 0, &h, nullptr, 0, 0, 0, nullptr), 0) << n;
      EXPECT_EQ(message_close(upd), 0) << n;
    }
  }
  // The same update opens again, all under one hold of the lock.
  if (last >= 1 && area_lock(area, 1, last) == 0) {
    for (uint32_t n = 1; n <= last; ++n) {
      MessageHandle* upd = message_open(area, kOpenUpdate, n);
      if (!upd) continue;
      out.batched.push_back(n);
      MessageHeader h;
      EXPECT_EQ(message_read(upd, &h, 0, 0, nullptr, 0, nullptr), 0) << n;
      EXPECT_EQ(message_write(upd, 0, &h, nullptr, 0, 0, 0, nullptr), 0) << n;
      EXPECT_EQ(message_close(upd), 0) << n;
    }
    EXPECT_EQ(area_unlock(area), 0);
  }
  EXPECT_EQ(area_close(area), 0);
  return out;
}

// Writes `files` as the area, probes it and checks that nothing changed.
Outcome probe_files(const std::string& base, const AreaSnapshot& files) {
  EXPECT_TRUE(restore(base, files));
  Outcome out = probe(base);
  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(first_difference(files.sqd, after.sqd), -1) << "data file changed";
  EXPECT_EQ(first_difference(files.sqi, after.sqi), -1) << "index file changed";
  return out;
}

// Offsets of the good three-message area that the patches refer to.
struct Layout {
  uint32_t frame[4];  // frame[1..3]
  uint32_t clen[4];
  uint32_t msg_length[4];
  uint32_t size;
};

Layout layout_of(const AreaSnapshot& s) {
  Layout l{};
  for (uint32_t n = 1; n <= 3; ++n) {
    l.frame[n] = frame_of(s, n);
    l.clen[n] = get32(s.sqd, l.frame[n] + kFhClen);
    l.msg_length[n] = get32(s.sqd, l.frame[n] + kFhMsgLength);
  }
  l.size = uint32_t(s.sqd.size());
  return l;
}

struct DamageCase {
  const char* name;
  std::function<void(AreaSnapshot&, const Layout&)> patch;
  bool opens;
  int32_t count;
  std::vector<uint32_t> readable;
  // Messages that open for update, when not all readable ones do: a frame
  // that another listed frame claims to cover is read but never written.
  std::optional<std::vector<uint32_t>> updatable = std::nullopt;
};

TEST(DamagedArea, EachDamageRefusesTheAreaOrThatMessage) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  const AreaSnapshot good = snapshot(base);
  const Layout lay = layout_of(good);
  const std::vector<uint32_t> all = {1, 2, 3};
  const std::vector<uint32_t> not2 = {1, 3};
  auto dh32 = [](std::size_t at, uint32_t v) {
    return [at, v](AreaSnapshot& s, const Layout&) { put32(s.sqd, at, v); };
  };
  auto fh2 = [](std::size_t at, uint32_t v) {
    return [at, v](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[2] + at, v); };
  };
  auto ix2 = [](uint32_t v) { return [v](AreaSnapshot& s, const Layout&) { put32(s.sqi, 12, v); }; };
  auto len = [](uint16_t v) { return [v](AreaSnapshot& s, const Layout&) { put16(s.sqd, kDhLen, v); }; };
  auto counts = [](uint32_t num, uint32_t high) {
    return [num, high](AreaSnapshot& s, const Layout&) {
      put32(s.sqd, kDhNumMsg, num);
      put32(s.sqd, kDhHighMsg, high);
    };
  };
  auto type2 = [](uint16_t t) {
    return [t](AreaSnapshot& s, const Layout& l) { put16(s.sqd, l.frame[2] + kFhFrameType, t); };
  };

  const std::vector<DamageCase> cases = {
      {"intact", [](AreaSnapshot&, const Layout&) {}, true, 3, all},
      // Data header rules.
      {"len 0", len(0), false, -1, {}},
      {"len 255", len(255), false, -1, {}},
      {"len 1024", len(1024), false, -1, {}},
      {"len 0xFFFF", len(0xFFFF), false, -1, {}},
      {"len 300: frame 1 inside the header", len(300), true, 3, {2, 3}},
      {"num_msg != high_msg (high 4)", counts(3, 4), false, -1, {}},
      {"num_msg != high_msg (high 2)", counts(3, 2), false, -1, {}},
      {"num_msg below the index length", counts(2, 2), true, 2, {1, 2}},
      {"num_msg 0 with records in the index", counts(0, 0), true, 0, {}},
      {"num_msg > uid + 1", dh32(kDhUid, 1), false, -1, {}},
      {"num_msg == uid + 1", dh32(kDhUid, 2), true, 3, all},
      {"uid 0xFFFFFFFF", dh32(kDhUid, 0xFFFFFFFF), true, 3, all},
      {"begin_frame beyond end_frame", dh32(kDhBeginFrame, lay.size + 1), false, -1, {}},
      {"last_frame beyond end_frame", dh32(kDhLastFrame, lay.size + 1), false, -1, {}},
      {"free_frame beyond end_frame", dh32(kDhFreeFrame, lay.size + 1), false, -1, {}},
      {"last_free_frame beyond end_frame", dh32(kDhLastFreeFrame, lay.size + 1), false, -1, {}},
      {"end_frame below last_frame", dh32(kDhEndFrame, lay.frame[3] - 1), false, -1, {}},
      {"end_frame 0, every frame offset 0",
       [](AreaSnapshot& s, const Layout&) {
         for (std::size_t at : {kDhBeginFrame, kDhLastFrame, kDhFreeFrame, kDhLastFreeFrame, kDhEndFrame})
           put32(s.sqd, at, 0);
       },
       false, -1, {}},
      {"end_frame beyond the file (not a rule)", dh32(kDhEndFrame, lay.size + 4096), true, 3, all},
      {"num_msg 1,000,001",
       [](AreaSnapshot& s, const Layout&) {
         put32(s.sqd, kDhNumMsg, 1000001);
         put32(s.sqd, kDhHighMsg, 1000001);
         put32(s.sqd, kDhUid, 2000000);
         s.sqi.resize(1000001 * 12, '\0');
       },
       false, -1, {}},
      {"num_msg 1,000,000 (filler records refused one by one)",
       [](AreaSnapshot& s, const Layout&) {
         put32(s.sqd, kDhNumMsg, 1000000);
         put32(s.sqd, kDhHighMsg, 1000000);
         put32(s.sqd, kDhUid, 2000000);
         s.sqi.resize(1000000 * 12, '\0');
       },
       true, 1000000, all},
      // Index.
      {"index shorter than num_msg", [](AreaSnapshot& s, const Layout&) { s.sqi.resize(24); }, false, -1, {}},
      {"index one byte short", [](AreaSnapshot& s, const Layout&) { s.sqi.resize(35); }, false, -1, {}},
      {"index empty", [](AreaSnapshot& s, const Layout&) { s.sqi.clear(); }, false, -1, {}},
      {"index with filler records", [](AreaSnapshot& s, const Layout&) { s.sqi.append(24, '\0'); }, true, 3, all},
      {"frame offset beyond the file", ix2(lay.size + 100), true, 3, not2},
      {"frame offset near the end of the file", ix2(lay.size - 10), true, 3, not2},
      {"frame offset 0xFFFFFFFF", ix2(0xFFFFFFFF), true, 3, not2},
      // A record of offset 0 whose frame both neighbours still name is read
      // and updated through the chain; without their word it is no message.
      {"frame offset 0, the chain names the frame", ix2(0), true, 3, all},
      {"frame offset 0, the chain names another",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqi, 12, 0);
         put32(s.sqd, l.frame[1] + kFhNextFrame, l.frame[3]);
       },
       true, 3, not2},
      {"frame offset 0, the frame names another next",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqi, 12, 0);
         put32(s.sqd, l.frame[2] + kFhNextFrame, 0);
       },
       true, 3, not2},
      {"frame offset inside the data header", ix2(100), true, 3, not2},
      {"frame offset inside message 1", ix2(lay.frame[1] + 30), true, 3, not2},
      // Two records naming one frame are overlapping frames: neither is updated.
      {"index names message 1's frame twice", ix2(lay.frame[1]), true, 3, all, std::vector<uint32_t>{3}},
      // Frame header.
      {"wrong frame id", fh2(kFhId, 0xAFAE4454), true, 3, not2},
      {"frame id byte-swapped", fh2(kFhId, 0x5344AEAF), true, 3, not2},
      {"frame type 1 (free)", type2(kFrameFree), true, 3, not2},
      {"frame type 2", type2(kFrameUnused), true, 3, not2},
      {"frame type 3 (being rewritten)", type2(kFrameUpdating), true, 3, not2},
      {"frame type 0x100", type2(0x100), true, 3, not2},
      {"msg_length beyond frame_length",
       [](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[2] + kFhMsgLength, l.msg_length[2] + 1); },
       true, 3, not2},
      {"frame_length below msg_length",
       [](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[2] + kFhFrameLength, l.msg_length[2] - 1); },
       true, 3, not2},
      // A frame whose slack runs over the next frame lies about its length:
      // it is damaged on its own, and the frame it runs over is updated.
      {"frame with slack (frame_length above msg_length)",
       [](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[2] + kFhFrameLength, l.msg_length[2] + 500); },
       true, 3, all, std::vector<uint32_t>{1, 3}},
      {"frame 1's slack claims frames 2 and 3",
       [](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[1] + kFhFrameLength, l.size - l.frame[1] - 28); },
       true, 3, all, std::vector<uint32_t>{2, 3}},
      // A listed offset without a frame id between them hides nothing.
      {"frame 1 claims frame 3 behind an offset without a frame id",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqd, l.frame[1] + kFhFrameLength, l.size - l.frame[1] - 28);
         put32(s.sqi, 12, l.frame[2] + 30);
       },
       true, 3, not2, std::vector<uint32_t>{3}},
      {"frame 1's length runs past the end of the file",
       [](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[1] + kFhFrameLength, 0xFFFFF000); },
       true, 3, all, std::vector<uint32_t>{2, 3}},
      // Message and frame length both run over frame 2, and the chain says 2
      // follows 1: the lengths lie, not frame 2.
      {"frame 1's message runs over the frame the chain names next",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqd, l.frame[1] + kFhFrameLength, l.msg_length[1] + 300);
         put32(s.sqd, l.frame[1] + kFhMsgLength, l.msg_length[1] + 300);
       },
       true, 3, all, std::vector<uint32_t>{2, 3}},
      // The same without the chain's word for it: frame 2 may be a frame
      // header inside message 1's text, and is never written.
      {"frame 1's message runs over a frame the chain does not name",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqd, l.frame[1] + kFhFrameLength, l.msg_length[1] + 300);
         put32(s.sqd, l.frame[1] + kFhMsgLength, l.msg_length[1] + 300);
         put32(s.sqd, l.frame[2] + kFhPrevFrame, 0);
       },
       true, 3, all, std::vector<uint32_t>{1, 3}},
      {"control length beyond the message",
       [](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[2] + kFhClen, l.msg_length[2] - 238 + 1); },
       true, 3, not2},
      {"control fills the whole message",
       [](AreaSnapshot& s, const Layout& l) { put32(s.sqd, l.frame[2] + kFhClen, l.msg_length[2] - 238); },
       true, 3, all},
      {"msg_length below the header size",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqd, l.frame[2] + kFhMsgLength, 237);
         put32(s.sqd, l.frame[2] + kFhClen, 0);
       },
       true, 3, not2},
      {"control length 0xFFFFFFFF", fh2(kFhClen, 0xFFFFFFFF), true, 3, not2},
      {"huge frame whose control runs past the end of the file",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqd, l.frame[3] + kFhFrameLength, 0xFFFFFF00);
         put32(s.sqd, l.frame[3] + kFhMsgLength, 0xFFFFFF00);
         put32(s.sqd, l.frame[3] + kFhClen, 0xFFFFFF00 - 238);
       },
       true, 3, {1, 2}},
      {"broken chain pointers (not used)",
       [](AreaSnapshot& s, const Layout& l) {
         put32(s.sqd, l.frame[2] + kFhNextFrame, 0xDEADBEEF);
         put32(s.sqd, l.frame[2] + kFhPrevFrame, 7);
       },
       true, 3, all},
      {"data file shorter than its header", [](AreaSnapshot& s, const Layout&) { s.sqd.resize(255); }, false, -1, {}},
      {"data file empty", [](AreaSnapshot& s, const Layout&) { s.sqd.clear(); }, false, -1, {}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    AreaSnapshot files = good;
    c.patch(files, lay);
    Outcome out = probe_files(base, files);
    EXPECT_EQ(out.opened, c.opens);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.readable, c.readable);
    EXPECT_EQ(out.updatable, c.updatable.value_or(c.readable));
    EXPECT_EQ(out.batched, out.updatable);
  }
}

// The data file cut at every length up to the end of the second frame: the
// area opens once its header is whole, and a message opens exactly when its
// frame header, message header and control information are all inside.
TEST(DamagedArea, DataFileTruncatedAtEveryLengthOfTheFirstTwoFrames) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  const AreaSnapshot good = snapshot(base);
  const Layout lay = layout_of(good);
  ASSERT_EQ(lay.frame[1], 256u);
  for (uint32_t cut = 0; cut <= lay.frame[3]; ++cut) {
    SCOPED_TRACE("data file cut to " + std::to_string(cut) + " bytes");
    AreaSnapshot files = good;
    files.sqd.resize(cut);
    Outcome out = probe_files(base, files);
    EXPECT_EQ(out.opened, cut >= 256);
    if (!out.opened) continue;
    std::vector<uint32_t> want;
    for (uint32_t n = 1; n <= 3; ++n)
      if (lay.frame[n] + 28 + 238 + lay.clen[n] <= cut) want.push_back(n);
    EXPECT_EQ(out.readable, want);
  }
}

// Control information longer than the 2048 bytes read at open, cut by the
// end of the data file: the message opens only when all of it is inside.
TEST(DamagedArea, LongControlCutByTheEndOfTheFile) {
  TempDir dir;
  std::string base = dir / "area";
  std::vector<AreaMessage> msgs(1);
  msgs[0].control = std::string(3000, 'c');
  ASSERT_TRUE(make_area(base, msgs));
  const AreaSnapshot good = snapshot(base);
  const uint32_t control_at = 256 + 28 + 238;
  for (uint32_t cut : {control_at + 2047, control_at + 2048, control_at + 2049, control_at + 2999,
                       control_at + 3000}) {
    SCOPED_TRACE("data file cut to " + std::to_string(cut) + " bytes");
    AreaSnapshot files = good;
    files.sqd.resize(cut);
    Outcome out = probe_files(base, files);
    EXPECT_TRUE(out.opened);
    EXPECT_EQ(out.readable, cut == control_at + 3000 ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
  }
}

// The data file shrinks after the area was opened (another program cut it):
// a message whose bytes are no longer there does not open.
TEST(DamagedArea, DataFileShrunkAfterTheAreaWasOpened) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaSnapshot files = snapshot(base);
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  files.sqd.resize(frame_of(files, 2) + 28 + 238 + 5);  // inside message 2's control information
  ASSERT_TRUE(restore(base, files));
  for (uint16_t mode : {kOpenRead, kOpenUpdate}) {
    MessageHandle* msg = message_open(area, mode, 1);
    ASSERT_NE(msg, nullptr) << mode;
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(message_open(area, mode, 2), nullptr) << mode;
    EXPECT_EQ(message_open(area, mode, 3), nullptr) << mode;
  }
  EXPECT_EQ(area_close(area), 0);
  EXPECT_EQ(snapshot(base).sqd, files.sqd);
}

// Missing files, and names that are not regular files.
TEST(DamagedArea, MissingOrUnusableFilesRefuseTheArea) {
  struct Case {
    const char* name;
    std::function<void(const std::string& base)> damage;
  };
  const Case cases[] = {
      {"no data file", [](const std::string& b) { unlink((b + ".sqd").c_str()); }},
      {"no index file", [](const std::string& b) { unlink((b + ".sqi").c_str()); }},
      {"data file is a directory",
       [](const std::string& b) {
         unlink((b + ".sqd").c_str());
         mkdir((b + ".sqd").c_str(), 0755);
       }},
      {"index file is a directory",
       [](const std::string& b) {
         unlink((b + ".sqi").c_str());
         mkdir((b + ".sqi").c_str(), 0755);
       }},
      {"data file is a FIFO",  // must neither hang nor open
       [](const std::string& b) {
         unlink((b + ".sqd").c_str());
         mkfifo((b + ".sqd").c_str(), 0644);
       }},
      {"index file is a FIFO",
       [](const std::string& b) {
         unlink((b + ".sqi").c_str());
         mkfifo((b + ".sqi").c_str(), 0644);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir / "area";
    ASSERT_TRUE(make_area(base, three_messages()));
    c.damage(base);
    EXPECT_EQ(area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType), nullptr);
  }
}

}  // namespace

// A message text that happens to hold the bytes of a sound frame, and an
// index record damaged to point at them: the forged frame reads like a
// message, but it lies inside message 1's frame, so it is never opened for
// update and message 1's text is never written. Message 1 itself stays
// updatable.
TEST(DamagedArea, FrameForgedInsideAnotherMessagesTextIsNeverWritten) {
  TempDir dir;
  std::string base = dir / "area";
  std::string forged(kFrameHeaderSize + kHeaderSize, '\0');
  put32(forged, kFhId, kFrameId);
  put32(forged, kFhFrameLength, uint32_t(kHeaderSize));
  put32(forged, kFhMsgLength, uint32_t(kHeaderSize));
  std::vector<AreaMessage> msgs = three_messages();
  msgs[0].control.clear();
  msgs[0].text = "Quoted bytes: " + forged + " end.";
  ASSERT_TRUE(make_area(base, msgs));
  AreaSnapshot files = snapshot(base);
  const uint32_t text_at = frame_of(files, 1) + uint32_t(kFrameHeaderSize + kHeaderSize);
  put32(files.sqi, 12, text_at + 14);  // index record 2 -> the forged frame

  Outcome out = probe_files(base, files);
  EXPECT_EQ(out.readable, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(out.updatable, (std::vector<uint32_t>{1, 3}));

  // The same without read opens first, which otherwise tell the layer
  // where each frame ends: the frame headers are then read at the update.
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_open(area, kOpenUpdate, 2), nullptr);
  MessageHandle* first = message_open(area, kOpenUpdate, 1);
  EXPECT_NE(first, nullptr);
  if (first) {
    EXPECT_EQ(message_close(first), 0);
  }
  EXPECT_EQ(area_close(area), 0);
}
