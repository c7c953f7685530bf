// Read opens of messages in order, which the layer serves from windows of
// frames read together: whatever the layout of the frames (close together,
// scattered, cut by a window's end, damaged, with long control information,
// in a file that shrank), every message opens exactly when its frame is
// sound, and reads back the bytes stored in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "squish_fixture.h"
#include "support/temp_dir.h"

namespace {

// What a read open of message n must give, from the raw bytes alone.
struct Stored {
  bool opens = false;
  std::string header;   // the 238 stored header bytes
  std::string control;  // the control bytes a 2048-byte buffer receives (before its NUL)
};

// The format's rules for a message that opens: a frame offset past the data
// header; frame id and type 0; the message inside the frame; header and
// control information inside the message and inside the data file as it
// was (`size_at_open` bytes) when the area was opened; and frame header,
// message header and up to 2048 control bytes inside the file as it is now.
Stored stored_message(const AreaSnapshot& s, uint32_t n, std::size_t size_at_open) {
  Stored st;
  const std::size_t frame = frame_of(s, n);
  const std::size_t at = kFrameHeaderSize + kHeaderSize;
  if (frame < kDataHeaderSize || frame + at > s.sqd.size()) return st;
  const uint32_t frame_length = get32(s.sqd, frame + kFhFrameLength);
  const uint32_t msg_length = get32(s.sqd, frame + kFhMsgLength);
  const uint32_t clen = get32(s.sqd, frame + kFhClen);
  const uint16_t type = uint16_t(uint8_t(s.sqd[frame + kFhFrameType]) | uint8_t(s.sqd[frame + kFhFrameType + 1]) << 8);
  if (get32(s.sqd, frame) != kFrameId || type != kFrameNormal) return st;
  if (msg_length > frame_length || uint64_t(kHeaderSize) + clen > msg_length) return st;
  if (frame + at + uint64_t(clen) > size_at_open) return st;
  if (frame + at + std::min<std::size_t>(clen, kControlBufferSize) > s.sqd.size()) return st;
  st.opens = true;
  st.header = s.sqd.substr(frame + kFrameHeaderSize, kHeaderSize);
  st.control = s.sqd.substr(frame + at, std::min<std::size_t>(clen, kControlBufferSize - 1));
  return st;
}

// Reads messages `order` of the open area and compares each with the model of
// `s`. Returns the numbers that opened, in the order read.
std::vector<uint32_t> read_and_compare(AreaHandle* area, const AreaSnapshot& s, std::size_t size_at_open,
                                       const std::vector<uint32_t>& order) {
  std::vector<uint32_t> opened;
  for (uint32_t n : order) {
    SCOPED_TRACE("message " + std::to_string(n));
    const Stored want = stored_message(s, n, size_at_open);
    MessageHandle* msg = message_open(area, kOpenRead, n);
    EXPECT_EQ(msg != nullptr, want.opens);
    if (!msg) continue;
    opened.push_back(n);
    MessageHeader h;
    char ctrl[kControlBufferSize];
    EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, sizeof ctrl, ctrl), 0);
    EXPECT_EQ(message_close(msg), 0);
    if (!want.opens) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes), kHeaderSize), want.header);
    EXPECT_EQ(std::string(ctrl, want.control.size()), want.control);
    EXPECT_EQ(ctrl[want.control.size()], '\0');
  }
  return opened;
}

// 1..count.
std::vector<uint32_t> in_order(uint32_t count) {
  std::vector<uint32_t> v(count);
  std::iota(v.begin(), v.end(), 1u);
  return v;
}

// Every message opens in order, then again in an order that is never the
// next number (pairs swapped), which reads each frame on its own.
void check_whole_area(const std::string& base, const AreaSnapshot& s) {
  const uint32_t count = uint32_t(s.sqi.size() / kIndexRecordSize);
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(message_count(area), int32_t(count));
  const std::vector<uint32_t> first = read_and_compare(area, s, s.sqd.size(), in_order(count));
  std::vector<uint32_t> swapped = in_order(count);
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  std::vector<uint32_t> second = read_and_compare(area, s, s.sqd.size(), swapped);
  std::sort(second.begin(), second.end());
  EXPECT_EQ(first, second);
  EXPECT_EQ(area_close(area), 0);
  EXPECT_EQ(snapshot(base).sqd, s.sqd);
}

// `count` messages with control information of the sizes in `controls` and
// text of the sizes in `texts`, taken in turn.
std::vector<AreaMessage> sized_messages(uint32_t count, const std::vector<std::size_t>& controls,
                                        const std::vector<std::size_t>& texts) {
  std::vector<AreaMessage> msgs(count);
  for (uint32_t i = 0; i < count; ++i) {
    AreaMessage& m = msgs[i];
    m.subject = "Message " + std::to_string(i + 1);
    std::string c = "\x01MSGID: 2:5020/1 " + std::to_string(100000 + i);
    while (c.size() < controls[i % controls.size()]) c += "\x01PATH: 5020/1 5020/" + std::to_string(i);
    m.control = c.substr(0, controls[i % controls.size()]);
    m.text = std::string(texts[i % texts.size()], char('a' + i % 26));
    m.own_uid = i % 2 == 0;
  }
  return msgs;
}

// The frames of packed area `s` (as the writer makes them), laid out anew:
// in file order `order` (message numbers), message order[i] preceded by
// gaps[i] filler bytes. The index and the data header follow the new offsets.
AreaSnapshot relaid(const AreaSnapshot& s, const std::vector<uint32_t>& order, const std::vector<std::size_t>& gaps) {
  AreaSnapshot out;
  out.sqi = s.sqi;
  out.sqd = s.sqd.substr(0, kDataHeaderSize);
  uint32_t last = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    out.sqd.append(gaps[i], 'g');
    const uint32_t frame = frame_of(s, order[i]);
    const std::size_t size = kFrameHeaderSize + get32(s.sqd, frame + kFhFrameLength);
    last = uint32_t(out.sqd.size());
    put32(out.sqi, (order[i] - 1) * kIndexRecordSize, last);
    out.sqd += s.sqd.substr(frame, size);
  }
  put32(out.sqd, kDhLastFrame, last);
  put32(out.sqd, kDhEndFrame, uint32_t(out.sqd.size()));
  return out;
}

// The small packed area that the layouts and damages below start from.
AreaSnapshot packed_area(const std::string& base, uint32_t count, const std::vector<std::size_t>& controls,
                         const std::vector<std::size_t>& texts) {
  EXPECT_TRUE(make_area(base, sized_messages(count, controls, texts)));
  return snapshot(base);
}

TEST(ReadWindow, EveryLayoutReadsBackTheStoredBytes) {
  TempDir dir;
  const std::string base = dir / "area";
  // Control lengths around the 1024 bytes of a first read (758 of control)
  // and the 2048 bytes kept, and none at all; texts from 0 to 5000 bytes.
  const std::vector<std::size_t> controls = {40, 757, 758, 759, 0, 2047, 2048, 2049, 3000, 120};
  const AreaSnapshot small = packed_area(base, 600, {30, 60, 90}, {0, 10, 200});
  const AreaSnapshot mixed = packed_area(base, 400, controls, {0, 100, 1000, 3000});
  const uint32_t n_small = 600, n_mixed = 400;
  std::mt19937 rng(14);
  struct Layout {
    const char* name;
    const AreaSnapshot* from;
    std::vector<uint32_t> order;
    std::vector<std::size_t> gaps;
  };
  std::vector<Layout> layouts;
  layouts.push_back({"small frames back to back", &small, in_order(n_small), std::vector<std::size_t>(n_small, 0)});
  layouts.push_back({"long control and text back to back", &mixed, in_order(n_mixed),
                     std::vector<std::size_t>(n_mixed, 0)});
  {
    // Starts 4095, 4096 and 4097 bytes apart, and gaps of a few bytes to 20 KB.
    std::vector<std::size_t> gaps(n_small);
    const uint32_t frame_size = frame_of(small, 2) - frame_of(small, 1);
    for (uint32_t i = 0; i < n_small; ++i) {
      const std::size_t stride[] = {4095, 4096, 4097, frame_size + 1, 20000};
      gaps[i] = i % 3 == 0 ? 0 : stride[i % 5] > frame_size ? stride[i % 5] - frame_size : 0;
    }
    layouts.push_back({"gaps at and around the window's stride", &small, in_order(n_small), gaps});
  }
  {
    std::vector<uint32_t> order = in_order(n_mixed);
    std::shuffle(order.begin(), order.end(), rng);
    layouts.push_back({"frames in shuffled order", &mixed, order, std::vector<std::size_t>(n_mixed, 0)});
  }
  {
    // Runs of consecutive frames, the runs in reverse order, some with gaps.
    std::vector<uint32_t> order;
    std::vector<std::size_t> gaps;
    for (uint32_t end = n_mixed; end > 0;) {
      const uint32_t len = std::min(end, uint32_t(1 + rng() % 60));
      for (uint32_t n = end - len + 1; n <= end; ++n) {
        order.push_back(n);
        gaps.push_back(rng() % 4 == 0 ? rng() % 6000 : 0);
      }
      end -= len;
    }
    layouts.push_back({"runs of frames in reverse order", &mixed, order, gaps});
  }
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    const AreaSnapshot s = relaid(*l.from, l.order, l.gaps);
    ASSERT_TRUE(restore(base, s));
    check_whole_area(base, s);
  }
  // The index names one frame for several messages, and frames backwards.
  {
    SCOPED_TRACE("index repeats frames and steps back");
    AreaSnapshot s = small;
    for (uint32_t n = 10; n <= n_small; n += 7) put32(s.sqi, (n - 1) * kIndexRecordSize, frame_of(small, n - 9));
    ASSERT_TRUE(restore(base, s));
    check_whole_area(base, s);
  }
}

// Each damage at frames across the first windows of a packed area: at the
// start, inside and at the end of a window, and on the frame that a window's
// end cuts. Only the damaged message refuses to open; every other message
// reads back as stored.
TEST(ReadWindow, DamagedFramesInsideWindowsRefuseOnlyThemselves) {
  TempDir dir;
  const std::string base = dir / "area";
  const AreaSnapshot good = packed_area(base, 500, {30, 800, 60}, {0, 40, 300});
  struct Damage {
    const char* name;
    std::function<void(std::string& sqd, uint32_t frame)> patch;
  };
  const Damage damages[] = {
      {"wrong frame id", [](std::string& d, uint32_t f) { put32(d, f + kFhId, 0xAFAE4454); }},
      {"frame type 1", [](std::string& d, uint32_t f) { put16(d, f + kFhFrameType, kFrameFree); }},
      {"msg_length beyond frame_length",
       [](std::string& d, uint32_t f) { put32(d, f + kFhMsgLength, get32(d, f + kFhFrameLength) + 1); }},
      {"control beyond the message",
       [](std::string& d, uint32_t f) { put32(d, f + kFhClen, get32(d, f + kFhMsgLength) - 237); }},
      {"control beyond the file, inside a huge frame",
       [](std::string& d, uint32_t f) {
         put32(d, f + kFhFrameLength, 0xFFFFFF00);
         put32(d, f + kFhMsgLength, 0xFFFFFF00);
         put32(d, f + kFhClen, 0xFFFFFF00 - 238);
       }},
  };
  const uint32_t count = 500;
  for (const Damage& d : damages) {
    for (uint32_t n = 1; n <= count; n += 13) {
      SCOPED_TRACE(std::string(d.name) + " at message " + std::to_string(n));
      AreaSnapshot s = good;
      d.patch(s.sqd, frame_of(s, n));
      ASSERT_TRUE(restore(base, s));
      AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
      ASSERT_NE(area, nullptr);
      std::vector<uint32_t> want = in_order(count);
      want.erase(want.begin() + (n - 1));
      EXPECT_EQ(read_and_compare(area, s, s.sqd.size(), in_order(count)), want);
      EXPECT_EQ(area_close(area), 0);
    }
  }
}

// The data file shrinks after the area was opened, cut at points across
// several windows (between frames, inside a frame header, a message header,
// control information and text): every message wholly before the cut reads
// back as stored, and no message that the cut reaches opens.
TEST(ReadWindow, FileShrunkAfterOpenRefusesEveryFrameTheCutReaches) {
  TempDir dir;
  const std::string base = dir / "area";
  const AreaSnapshot good = packed_area(base, 400, {30, 900, 60, 2500}, {0, 50, 700});
  const uint32_t count = 400;
  std::vector<std::size_t> cuts;
  for (uint32_t n : {2u, 97u, 150u, 151u, 260u, 399u, 400u}) {
    const uint32_t f = frame_of(good, n);
    const uint32_t clen = get32(good.sqd, f + kFhClen);
    for (std::size_t into : {std::size_t(0), std::size_t(10), kFrameHeaderSize + 100,
                             kFrameHeaderSize + kHeaderSize + clen / 2, kFrameHeaderSize + kHeaderSize + clen + 1})
      cuts.push_back(f + into);
  }
  for (std::size_t cut : cuts) {
    SCOPED_TRACE("data file cut to " + std::to_string(cut) + " bytes after open");
    ASSERT_TRUE(restore(base, good));
    AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
    ASSERT_NE(area, nullptr);
    AreaSnapshot s = good;
    s.sqd.resize(cut);
    ASSERT_TRUE(restore(base, s));
    const std::vector<uint32_t> opened = read_and_compare(area, s, good.sqd.size(), in_order(count));
    for (uint32_t n : opened) {
      EXPECT_LE(frame_of(s, n) + kFrameHeaderSize + kHeaderSize +
                    std::min<uint32_t>(get32(s.sqd, frame_of(s, n) + kFhClen), kControlBufferSize),
                cut);
    }
    EXPECT_EQ(area_close(area), 0);
  }
}

// A small area with control information of every kind (none, short, beyond
// the first read, beyond the 2048 kept) and text, its data file cut at every
// length: cut before the area is opened, and cut after it was opened.
TEST(ReadWindow, SmallAreaCutAtEveryLengthBeforeAndAfterOpen) {
  TempDir dir;
  const std::string base = dir / "area";
  const AreaSnapshot good = packed_area(base, 5, {50, 0, 759, 2049, 758}, {30, 0, 5});
  for (bool after_open : {false, true}) {
    for (std::size_t cut = kDataHeaderSize; cut <= good.sqd.size(); ++cut) {
      SCOPED_TRACE(std::string(after_open ? "after" : "before") + " open, cut to " + std::to_string(cut));
      AreaSnapshot s = good;
      s.sqd.resize(cut);
      ASSERT_TRUE(write_file(base + ".sqd", after_open ? good.sqd : s.sqd));
      AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
      ASSERT_NE(area, nullptr);
      if (after_open) {
        ASSERT_TRUE(write_file(base + ".sqd", s.sqd));
      }
      read_and_compare(area, s, after_open ? good.sqd.size() : cut, in_order(5));
      EXPECT_EQ(area_close(area), 0);
    }
  }
}

// Read opens in order after an update open rewrote a header that a window
// holds: the next read opens give the header as written, not as the window
// read it.
TEST(ReadWindow, ReadsAfterAnUpdateSeeTheWrittenLinks) {
  TempDir dir;
  const std::string base = dir / "area";
  const AreaSnapshot good = packed_area(base, 50, {40}, {20});
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  for (uint32_t n = 1; n <= 50; ++n) {
    SCOPED_TRACE("message " + std::to_string(n));
    if (n % 2 == 0) {
      MessageHandle* upd = message_open(area, kOpenUpdate, n + 1 <= 50 ? n + 1 : n);
      ASSERT_NE(upd, nullptr);
      MessageHeader h;
      ASSERT_EQ(message_read(upd, &h, 0, 0, nullptr, 0, nullptr), 0);
      set_header_replyto(h, 7000 + n);
      ASSERT_EQ(message_write(upd, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
      ASSERT_EQ(message_close(upd), 0);
    }
    MessageHandle* msg = message_open(area, kOpenRead, n);
    ASSERT_NE(msg, nullptr);
    MessageHeader h;
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    ASSERT_EQ(message_close(msg), 0);
    const uint32_t want = n % 2 == 1 && n > 1 ? 7000 + (n - 1) : 0;
    EXPECT_EQ(header_replyto(h), n == 50 ? 7050u : want);
  }
  EXPECT_EQ(area_close(area), 0);
}

}  // namespace
