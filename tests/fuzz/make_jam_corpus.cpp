// Writes the seed corpus of the JAM fuzz target into a directory: areas
// written with the JAM writer, packed as fuzz_jam reads them (a 4-byte
// little-endian word, the header file's bytes, the index). Most seeds leave
// out the base header's reserved bytes (top bit of the word clear), which
// the target fills with zeros; one is packed raw.
//
//   cmake --build build --target make_jam_corpus
//   build/tests/fuzz/make_jam_corpus tests/fuzz/corpus/jam
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "msgbase/jam_format.h"
#include "tools/jam_writer.h"

namespace {

// The top byte's bit that packs the header file raw.
constexpr uint32_t kRaw = 0x80;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `messages` as an area under `tmp`, over the one of the seed before,
// and packs it as `dir`/`name`, with `keep_out` in the top byte. Returns true
// when both steps worked.
bool pack(const std::string& tmp, const std::string& dir, const std::string& name,
          const std::vector<JamAreaMessage>& messages, const JamAreaSettings& settings, uint32_t top,
          void (*patch)(std::string& jhr, std::string& jdx) = nullptr) {
  std::string err;
  if (!write_jam_area(tmp, messages, settings, &err, ExistingArea::kReplace)) {
    std::fprintf(stderr, "make_jam_corpus: %s\n", err.c_str());
    return false;
  }
  std::string jhr = read_all(tmp + ".jhr");
  std::string jdx = read_all(tmp + ".jdx");
  if (patch) patch(jhr, jdx);
  if (!(top & kRaw)) jhr.erase(kJamBaseFieldsSize, kJamBaseHeaderSize - kJamBaseFieldsSize);
  const uint32_t word = uint32_t(jhr.size()) | top << 24;
  std::string out;
  for (int i = 0; i < 4; ++i) out += char(word >> (8 * i));
  out += jhr + jdx;
  std::ofstream f(dir + "/" + name, std::ios::binary | std::ios::trunc);
  f << out;
  return bool(f);
}

// Live messages, a deleted one, a purged one and a moved one.
std::vector<JamAreaMessage> mixed() {
  std::vector<JamAreaMessage> m;
  m.push_back(jam_message("Alice", "Root", "2:5020/1 00000001", "", "root\r"));
  m.push_back(jam_message("Bob", "Re: Root", "2:5020/2 00000002", "2:5020/1 00000001", "reply\r"));
  m.push_back(jam_message("Carol", "Gone", "2:5020/3 00000003", "2:5020/1 00000001"));
  m[2].state = JamMessageState::kDeleted;
  m.push_back(jam_message("Dave", "Purged", "2:5020/4 00000004", ""));
  m[3].state = JamMessageState::kPurged;
  m.push_back(jam_message("Erin", "Re: Root", "2:5020/5 00000005", "2:5020/1 00000001"));
  m[4].state = JamMessageState::kMoved;
  m[4].reply_to = 1;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_jam_corpus DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  char tmpl[] = "/tmp/kestran-jam-corpus-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string tmp = std::string(tmpl) + "/area";
  bool ok = true;

  ok = ok && pack(tmp, dir, "mixed", mixed(), {}, 0);

  // A thread with reader-made links and chains, numbers from 300, mod_counter about to wrap.
  std::vector<JamAreaMessage> thread;
  for (uint32_t i = 0; i < 6; ++i) {
    thread.push_back(jam_message("User " + std::to_string(i), "Thread", "2:5020/7 0000010" + std::to_string(i),
                                 i ? "2:5020/7 00000100" : ""));
    if (i) thread.back().reply_to = 300;
  }
  thread[0].reply_1st = 301;
  thread[1].reply_next = 302;
  JamAreaSettings high;
  high.base_msg_num = 300;
  high.mod_counter = 0xFFFFFFFFu;
  ok = ok && pack(tmp, dir, "thread-base-300", thread, high, 0x05);

  ok = ok && pack(tmp, dir, "empty", {}, {}, 0);

  // Subfields longer than one short read, in another order, none at all, a MSGID given twice.
  std::vector<JamAreaMessage> odd;
  JamAreaMessage seen = jam_message("Frank", "Long", "2:5020/8 00000008", "");
  seen.subfields.push_back({kJamSubSeenBy, std::string(1500, 's')});
  odd.push_back(seen);
  odd.push_back(JamAreaMessage{});
  JamAreaMessage twice;
  twice.subfields = {{kJamSubReplyId, "2:5020/8 00000008"}, {kJamSubMsgid, "a"}, {kJamSubMsgid, "2:5020/9 1"}};
  odd.push_back(twice);
  ok = ok && pack(tmp, dir, "odd-subfields", odd, {}, 0);

  // Enough messages for several batches.
  std::vector<JamAreaMessage> many;
  for (uint32_t i = 0; i < 30; ++i) {
    many.push_back(jam_message("S", "M", "2:5020/1 " + std::to_string(i), i % 4 ? "2:5020/1 0" : ""));
    if (i % 9 == 4) many.back().state = JamMessageState::kDeleted;
  }
  ok = ok && pack(tmp, dir, "many", many, {}, 0x12);

  // The whole base header, reserved bytes as a current writer fills them.
  ok = ok && pack(tmp, dir, "raw-reserved", mixed(), {}, kRaw, [](std::string& jhr, std::string&) {
    for (std::size_t i = 24; i < 64; ++i) jhr[i] = char(i);
  });

  // Record 2 names a copy of a header that stands inside header 1's subfields.
  std::vector<JamAreaMessage> nested = mixed();
  JamMessageHeader inner;
  inner.message_number = 2;
  uint8_t raw[kJamHeaderSize];
  encode_jam_header(inner, raw);
  nested[0].subfields.push_back({kJamSubUnknownKludge, std::string(reinterpret_cast<const char*>(raw), sizeof raw)});
  ok = ok && pack(tmp, dir, "header-inside-subfields", nested, {}, 0, [](std::string& jhr, std::string& jdx) {
    uint8_t raw2[kJamHeaderSize];
    JamMessageHeader h;
    h.message_number = 2;
    encode_jam_header(h, raw2);
    const std::size_t at = jhr.find(std::string(reinterpret_cast<const char*>(raw2), sizeof raw2));
    for (int i = 0; i < 4; ++i) jdx[12 + std::size_t(i)] = char(at >> (8 * i));
  });

  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) std::remove((tmp + ext).c_str());
  std::remove(tmpl);
  return ok ? 0 : 1;
}
