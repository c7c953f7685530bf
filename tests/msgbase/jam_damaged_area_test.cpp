// Damaged JAM areas, each made by patching bytes of a good one: an unsound
// base header refuses the area, a damaged header refuses that message alone
// with the right failure value, and nothing is ever written but the link
// bytes of sound headers written back as they were read (and mod_counter).
// Every file cut at every length is read without a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jam_fixture.h"
#include "msgbase/jam_format.h"
#include "msgbase/msgbase.h"
#include "support/temp_dir.h"

namespace {

// What the layer made of an area.
struct Outcome {
  bool opened = false;
  int32_t count = -1;
  std::vector<uint32_t> readable;   // messages that opened for reading
  std::vector<int32_t> failures;    // update_failure of each message that did not (0 for those that did)
  std::vector<uint32_t> updatable;  // messages that opened for update, each with a lock of its own
  std::vector<uint32_t> batched;    // the same inside one area_lock batch
  uint32_t holds_written = 0;       // holds of the lock that wrote a header
};

// Writes the header of the open update message back as read; the bytes stay as they are.
void write_back(MessageHandle* msg, uint32_t n) {
  MessageHeader h;
  EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0) << n;
  EXPECT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0) << n;
  EXPECT_EQ(message_close(msg), 0) << n;
}

// Opens the area and tries every message (and one past the count) in every
// mode; a read-again open must give what the read open gave, and only a
// message that reads may open for update. Each update open writes its
// header back as read.
Outcome probe(const std::string& base) {
  Outcome out;
  AreaHandle* area = open_jam(base);
  if (!area) return out;
  out.opened = true;
  out.count = message_count(area);
  const uint32_t count = uint32_t(out.count);
  for (uint32_t n = 1; n <= count + 1; ++n) {
    MessageHandle* msg = message_open(area, kOpenRead, n);
    const int32_t why = msg ? 0 : update_failure(area);
    if (msg) {
      MessageHeader h;
      EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0) << n;
      EXPECT_EQ(message_close(msg), 0) << n;
    }
    MessageHandle* again = message_open(area, kOpenReread, n);
    EXPECT_EQ(again != nullptr, msg != nullptr) << "read again, message " << n;
    if (again) {
      EXPECT_EQ(message_close(again), 0) << n;
    } else if (n <= count) {
      EXPECT_EQ(update_failure(area), why) << "read again, message " << n;
    }
    if (n > count) {
      EXPECT_EQ(msg, nullptr);
      continue;
    }
    if (msg) out.readable.push_back(n);
    out.failures.push_back(why);
    if (MessageHandle* upd = message_open(area, kOpenUpdate, n)) {
      EXPECT_NE(msg, nullptr) << "update open of unreadable message " << n;
      out.updatable.push_back(n);
      write_back(upd, n);
      ++out.holds_written;
    }
  }
  if (count >= 1 && area_lock(area, 1, count) == 0) {
    for (uint32_t n = 1; n <= count; ++n) {
      if (MessageHandle* upd = message_open(area, kOpenUpdate, n)) {
        out.batched.push_back(n);
        write_back(upd, n);
      }
    }
    EXPECT_EQ(area_unlock(area), 0);
    if (!out.batched.empty()) ++out.holds_written;
  }
  EXPECT_EQ(area_close(area), 0);
  return out;
}

// Writes `files` as the area, probes it and checks that nothing changed but
// mod_counter, by one for each hold that wrote.
Outcome probe_files(const std::string& base, const JamSnapshot& files) {
  EXPECT_TRUE(jam_restore(base, files));
  const Outcome out = probe(base);
  JamSnapshot after = jam_snapshot(base);
  EXPECT_EQ(after.jdx, files.jdx) << "index file changed";
  EXPECT_EQ(after.jdt, files.jdt) << "text file changed";
  if (files.jhr.size() >= 12) {
    EXPECT_EQ(jam_mod_counter(after.jhr), jam_mod_counter(files.jhr) + out.holds_written);
    put32(after.jhr, 8, jam_mod_counter(files.jhr));
  }
  EXPECT_EQ(first_difference(files.jhr, after.jhr), -1) << "header file changed";
  return out;
}

// Four live messages.
std::vector<JamAreaMessage> four_messages() {
  std::vector<JamAreaMessage> m;
  for (uint32_t i = 1; i <= 4; ++i) {
    m.push_back(jam_message("Sender " + std::to_string(i), "Subject", "2:5020/1 0000000" + std::to_string(i),
                            i > 1 ? "2:5020/1 00000001" : "", "text\r"));
  }
  return m;
}

// Where the headers of the good area lie.
struct Layout {
  uint32_t at[5];   // at[1..4]: header offsets
  uint32_t len[5];  // subfield_len
  uint32_t size;    // of .jhr
};

Layout layout_of(const JamSnapshot& s) {
  Layout l{};
  for (uint32_t n = 1; n <= 4; ++n) {
    l.at[n] = jam_record_offset(s.jdx, n);
    l.len[n] = get32(s.jhr, l.at[n] + 8);
  }
  l.size = uint32_t(s.jhr.size());
  return l;
}

struct DamageCase {
  const char* name;
  std::function<void(JamSnapshot&, const Layout&)> patch;
  std::vector<uint32_t> readable;
  std::vector<uint32_t> updatable;
  int32_t failure2 = kUpdateRefused;  // update_failure of the read open of message 2
};

TEST(JamDamagedArea, EachDamagedHeaderRefusesThatMessageAlone) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, four_messages()));
  const JamSnapshot good = jam_snapshot(base);
  const Layout lay = layout_of(good);
  const std::vector<uint32_t> all = {1, 2, 3, 4};
  const std::vector<uint32_t> not2 = {1, 3, 4};
  auto h2 = [](std::size_t at, uint32_t v) {
    return [at, v](JamSnapshot& s, const Layout& l) { put32(s.jhr, l.at[2] + at, v); };
  };
  auto len2 = [](std::function<uint32_t(const Layout&)> v) {
    return [v](JamSnapshot& s, const Layout& l) { put32(s.jhr, l.at[2] + 8, v(l)); };
  };
  auto rec2 = [](std::function<uint32_t(const Layout&)> v) {
    return [v](JamSnapshot& s, const Layout& l) { put32(s.jdx, 12, v(l)); };
  };
  const std::vector<DamageCase> cases = {
      {"intact", [](JamSnapshot&, const Layout&) {}, all, all, 0},
      {"message signature", h2(0, 0x004D414Bu), not2, not2},
      {"message number of another record", h2(48, 3), not2, not2},
      {"message number 0", h2(48, 0), not2, not2},
      {"deleted bit", h2(52, 0x80000000u), not2, not2, kOpenNoMessage},
      {"subfield_len past the end of the file", len2([](const Layout& l) { return l.size; }), not2, not2},
      {"subfield_len 0xFFFFFFFF", h2(8, 0xFFFFFFFFu), not2, not2, kOpenHeaderTooLong},
      {"subfields one byte short of subfield_len", len2([](const Layout& l) { return l.len[2] - 1; }), not2, not2},
      {"a subfield's length past subfield_len", h2(76 + 4, 0xFFFFFFF0u), not2, not2},
      // Header 2 then runs one byte into header 3: it is damaged, header 3 is
      // judged on its own and is sound.
      {"subfield_len one byte into the next header", len2([](const Layout& l) { return l.len[2] + 1; }), not2,
       not2},
      // A length that stays inside the file runs over headers 3 and 4, which stay sound.
      {"subfield_len up to the end of the file",
       len2([](const Layout& l) { return l.size - l.at[2] - 76; }), not2, not2},
      {"record 2 at offset 0", rec2([](const Layout&) { return 0; }), not2, not2},
      {"record 2 inside the base header", rec2([](const Layout&) { return 100; }), not2, not2},
      {"record 2 at the base header's last byte", rec2([](const Layout&) { return 1023; }), not2, not2},
      {"record 2 inside header 1", rec2([](const Layout& l) { return l.at[1] + 10; }), not2, not2},
      {"record 2 at its header's subfields", rec2([](const Layout& l) { return l.at[2] + 76; }), not2, not2},
      // Two records name header 1: its number makes it message 1's, and record 2 is damaged.
      {"record 2 names header 1", rec2([](const Layout& l) { return l.at[1]; }), not2, not2},
      {"record 2 past the end of the file", rec2([](const Layout& l) { return l.size + 100; }), not2, not2},
      {"record 2 offset 0xFFFFFFFF, user CRC kept", rec2([](const Layout&) { return 0xFFFFFFFFu; }), not2, not2},
      {"record 2 emptied",
       [](JamSnapshot& s, const Layout&) {
         put32(s.jdx, 8, 0xFFFFFFFFu);
         put32(s.jdx, 12, 0xFFFFFFFFu);
       },
       not2, not2, kOpenNoMessage},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    JamSnapshot files = good;
    c.patch(files, lay);
    const Outcome out = probe_files(base, files);
    ASSERT_TRUE(out.opened);
    EXPECT_EQ(out.count, 4);
    EXPECT_EQ(out.readable, c.readable);
    EXPECT_EQ(out.failures[1], c.readable == all ? 0 : c.failure2);
    EXPECT_EQ(out.updatable, c.updatable);
    EXPECT_EQ(out.batched, c.updatable);
    for (uint32_t n = 1; n <= 4; ++n) {
      EXPECT_EQ(jam_updatable(files, 1, n), std::count(c.updatable.begin(), c.updatable.end(), n) == 1) << n;
    }
  }
}

// A sound header whose bytes lie inside another's subfields, its record
// pointing there: the outer header runs into a header that the index names
// and is damaged; the inner one is judged on its own. Neither is read as
// a message without being writable too.
TEST(JamDamagedArea, AHeaderInsideAnotherOnesSubfieldsDamagesTheOuterOne) {
  TempDir dir;
  const std::string base = dir / "area";
  std::vector<JamAreaMessage> msgs = four_messages();
  JamMessageHeader inner;
  inner.message_number = 2;
  inner.subfield_len = 0;
  uint8_t raw[kJamHeaderSize];
  encode_jam_header(inner, raw);
  const std::string inner_bytes(reinterpret_cast<const char*>(raw), sizeof raw);
  msgs[0].subfields.push_back({kJamSubUnknownKludge, inner_bytes});
  ASSERT_TRUE(make_jam(base, msgs));
  JamSnapshot files = jam_snapshot(base);
  const std::size_t inside = files.jhr.find(inner_bytes);
  ASSERT_NE(inside, std::string::npos);
  ASSERT_LT(inside, jam_record_offset(files.jdx, 2));
  put32(files.jdx, 12, uint32_t(inside));
  const Outcome out = probe_files(base, files);
  EXPECT_EQ(out.readable, (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(out.updatable, (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ(out.batched, (std::vector<uint32_t>{2, 3, 4}));
}

// A header with more subfield bytes than any message may have is damaged,
// also when they fill its subfield_len exactly inside the file.
TEST(JamDamagedArea, MoreThan64KiBOfSubfieldsIsDamaged) {
  for (const std::size_t extra : {0, 1}) {
    SCOPED_TRACE("65536 + " + std::to_string(extra) + " subfield bytes");
    TempDir dir;
    const std::string base = dir / "area";
    std::vector<JamAreaMessage> msgs = four_messages();
    std::size_t used = 0;
    for (const JamSubfieldValue& sf : msgs[1].subfields) used += kJamSubfieldHeaderSize + sf.data.size();
    msgs[1].subfields.push_back({kJamSubSeenBy, std::string(65536 + extra - used - kJamSubfieldHeaderSize, 's')});
    ASSERT_TRUE(make_jam(base, msgs));
    const JamSnapshot files = jam_snapshot(base);
    ASSERT_EQ(get32(files.jhr, jam_record_offset(files.jdx, 2) + 8), 65536 + extra);
    const Outcome out = probe_files(base, files);
    const std::vector<uint32_t> want = extra ? std::vector<uint32_t>{1, 3, 4} : std::vector<uint32_t>{1, 2, 3, 4};
    EXPECT_EQ(out.readable, want);
    EXPECT_EQ(out.updatable, want);
  }
}

struct BaseCase {
  const char* name;
  std::function<void(JamSnapshot&)> patch;
  bool opens;
  int32_t count;
};

// The base header and the size of the index decide whether the area opens at all.
TEST(JamDamagedArea, AnUnsoundBaseHeaderRefusesTheArea) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, four_messages()));
  const JamSnapshot good = jam_snapshot(base);
  const std::vector<BaseCase> cases = {
      {"intact", [](JamSnapshot&) {}, true, 4},
      {"signature", [](JamSnapshot& s) { s.jhr[3] = 1; }, false, -1},
      {"signature in small letters", [](JamSnapshot& s) { s.jhr.replace(0, 3, "jam"); }, false, -1},
      {"base_msg_num 0", [](JamSnapshot& s) { put32(s.jhr, 20, 0); }, false, -1},
      {"last number past 32 bits", [](JamSnapshot& s) { put32(s.jhr, 20, 0xFFFFFFFEu); }, false, -1},
      {"header file of 1023 bytes", [](JamSnapshot& s) { s.jhr.resize(1023); }, false, -1},
      {"header file empty", [](JamSnapshot& s) { s.jhr.clear(); }, false, -1},
      {"a partial last index record is no record", [](JamSnapshot& s) { s.jdx += "12345"; }, true, 4},
      {"index empty", [](JamSnapshot& s) { s.jdx.clear(); }, true, 0},
      {"one record, base_msg_num 0xFFFFFFFF",
       [](JamSnapshot& s) {
         put32(s.jhr, 20, 0xFFFFFFFFu);
         s.jdx.resize(8);
       },
       true, 1},
      {"other fields and the reserved bytes are not looked at",
       [](JamSnapshot& s) {
         for (std::size_t i = 4; i < 20; ++i) s.jhr[i] = char(0xEE);
         for (std::size_t i = 24; i < 1024; ++i) s.jhr[i] = char(0xEE);
       },
       true, 4},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    JamSnapshot files = good;
    c.patch(files);
    const Outcome out = probe_files(base, files);
    EXPECT_EQ(out.opened, c.opens);
    EXPECT_EQ(out.count, c.count);
  }
}

// The largest index the project accepts opens; one record more is refused.
TEST(JamDamagedArea, AMillionRecordsOpenAndOneMoreIsRefused) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, four_messages()));
  for (const off_t records : {off_t(1000000), off_t(1000001)}) {
    ASSERT_EQ(truncate((base + ".jdx").c_str(), records * 8), 0);
    AreaHandle* area = open_jam(base);
    EXPECT_EQ(area != nullptr, records == 1000000);
    if (!area) continue;
    EXPECT_EQ(message_count(area), 1000000);
    EXPECT_EQ(message_uid(area, 1000000), 1000000u);
    for (uint32_t n : {1u, 4u}) {
      MessageHandle* msg = message_open(area, kOpenRead, n);
      EXPECT_NE(msg, nullptr);
      if (msg) {
        EXPECT_EQ(message_close(msg), 0);
      }
    }
    EXPECT_EQ(message_open(area, kOpenRead, 5), nullptr);  // a record of zeros names the base header
    EXPECT_EQ(update_failure(area), kUpdateRefused);
    EXPECT_EQ(area_close(area), 0);
  }
}

// Every length of each file, cut from the end: the area opens exactly when
// a whole base header is left, counts the whole records left, and reads and
// updates exactly the messages that the format's rules allow.
TEST(JamDamagedArea, EveryFileCutAtEveryLength) {
  TempDir dir;
  const std::string base = dir / "area";
  std::vector<JamAreaMessage> msgs = jam_five_messages();
  msgs[1].subfields.push_back({kJamSubSeenBy, std::string(1500, 's')});  // longer than one short read
  ASSERT_TRUE(make_jam(base, msgs));
  const JamSnapshot good = jam_snapshot(base);
  for (const bool cut_index : {false, true}) {
    const std::size_t size = cut_index ? good.jdx.size() : good.jhr.size();
    for (std::size_t len = 0; len <= size; ++len) {
      SCOPED_TRACE(std::string(cut_index ? ".jdx" : ".jhr") + " cut to " + std::to_string(len));
      JamSnapshot files = good;
      (cut_index ? files.jdx : files.jhr).resize(len);
      const Outcome out = probe_files(base, files);
      ASSERT_EQ(out.opened, files.jhr.size() >= 1024);
      if (!out.opened) continue;
      const uint32_t count = uint32_t(files.jdx.size() / 8);
      ASSERT_EQ(out.count, int32_t(count));
      std::vector<uint32_t> readable, updatable;
      for (uint32_t n = 1; n <= count; ++n) {
        const JamExpected e = jam_expected(files, 1, n);
        if (e.opens) readable.push_back(n);
        EXPECT_EQ(out.failures[n - 1], e.opens ? 0 : e.failure) << n;
        if (jam_updatable(files, 1, n)) updatable.push_back(n);
      }
      EXPECT_EQ(out.readable, readable);
      EXPECT_EQ(out.updatable, updatable);
      EXPECT_EQ(out.batched, updatable);
    }
  }
}

}  // namespace
