/*
 * Reads whole areas back through the message-base layer, compares raw file images byte by byte,
 * and builds the exact text a run is expected to print. The area readers open the API first, then
 * the area, then one message at a time, and close them in reverse order. The word helpers work on
 * strings that hold file images and leave bounds to the caller.
 */
#include "support/e2e_checks.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "msgbase/byte_order.h"
#include "msgbase/jam_links.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"

// A message that cannot be opened or read still adds an entry, with all fields zero, so entry m -
// 1 belongs to message m. A failed open of the API or the area, or a negative count, gives an
// empty list.
std::vector<StoredLinks> read_links(const std::string& area) {
  std::vector<StoredLinks> out;
  const ApiInit init = kDefaultApiInit;
  if (api_open(&init) != 0) return out;
  AreaHandle* a = area_open(area.c_str(), kAreaOpenWord0, kSquishAreaType);
  if (a) {
    const int32_t n = message_count(a);
    for (int32_t m = 1; m <= n; ++m) {
      StoredLinks s;
      MessageHandle* msg = message_open(a, kOpenRead, uint32_t(m));
      MessageHeader h{};
      if (msg && message_read(msg, &h, 0, 0, nullptr, 0, nullptr) == 0) {
        s.uid = message_uid(a, uint32_t(m));
        s.attr = header_attr(h);
        s.replyto = header_replyto(h);
        for (int k = 0; k < kReplySlots; ++k) s.replies[std::size_t(k)] = header_reply(h, k);
      }
      if (msg) message_close(msg);
      out.push_back(s);
    }
    area_close(a);
  }
  api_close();
  return out;
}

// Scanning stops at the first fault, and the later close checks report only when none is recorded,
// so the first cause is the one returned. On a fault *live holds the records opened so far; when
// api_open fails it is not written.
std::string jam_area_fault(const std::string& path, uint32_t* live) {
  const ApiInit init = kDefaultApiInit;
  if (api_open(&init) != 0) return "api_open failed";
  std::string fault;
  uint32_t seen = 0;
  AreaHandle* a = area_open(path.c_str(), kAreaOpenDryRun, kJamAreaType);
  if (!a) {
    fault = "the area does not open";
  } else {
    const int32_t n = message_count(a);
    MessageHeader h;
    char key[kControlBufferSize];
    for (int32_t m = 1; m <= n && fault.empty(); ++m) {
      const std::string record = "record " + std::to_string(m);
      MessageHandle* msg = message_open(a, kOpenRead, uint32_t(m));
      if (!msg) {
        // A record without a message is no fault and is skipped uncounted; another reason for the
        // failed open ends the scan.
        if (update_failure(a) != kOpenNoMessage) fault = record + " cannot be opened";
        continue;
      }
      ++seen;
      if (message_read(msg, &h, 0, 0, nullptr, 0, nullptr) != 0) fault = record + " cannot be read";
      message_subfield(msg, kJamMsgidSubfield, key, sizeof key);
      message_subfield(msg, kJamReplySubfield, key, sizeof key);
      if (message_close(msg) != 0 && fault.empty()) fault = record + " does not close";
    }
    if (n < 0) fault = "no message count";
    if (area_close(a) != 0 && fault.empty()) fault = "the area does not close";
  }
  api_close();
  if (live) *live = seen;
  return fault;
}

// std::dec comes before replyto because std::hex would otherwise stay in force for the rest of the
// stream.
void PrintTo(const StoredLinks& s, std::ostream* os) {
  *os << "uid=" << s.uid << " attr=0x" << std::hex << s.attr << std::dec << " replyto=" << s.replyto << " replies=";
  for (std::size_t k = 0; k < s.replies.size(); ++k) *os << (k ? "," : "") << s.replies[k];
}

// Builds a mask of the bytes that may change, from the frame offsets in the index, then looks for
// a difference outside it. The own-id attribute is taken from the old image, so the mask does not
// depend on what the run wrote.
std::string diff_outside_links(const std::string& before, const std::string& after,
                               const std::string& sqi) {
  if (before.size() != after.size()) return "data file size changed";
  const uint8_t* old_bytes = reinterpret_cast<const uint8_t*>(before.data());
  std::vector<bool> link_byte(before.size(), false);
  // Steps over whole 12-byte index records; a shorter remainder at the end is ignored.
  for (std::size_t r = 0; r + 12 <= sqi.size(); r += 12) {
    const uint32_t frame = get_le32(reinterpret_cast<const uint8_t*>(sqi.data()), r);
    const std::size_t header = std::size_t(frame) + 28;
    // Under the own-id attribute bytes 214..217 hold the message's own id, not a link.
    const bool own_id = header + 4 <= before.size() && (get_le32(old_bytes, header) & kAttrUidValid) != 0;
    const std::size_t from = header + kReplyToOffset;
    const std::size_t to = from + (own_id ? 40 : 44);
    // The size check keeps a frame offset near or past the end of the data from marking bytes
    // outside the mask.
    for (std::size_t i = from; i < to && i < link_byte.size(); ++i) link_byte[i] = true;
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !link_byte[i]) return "byte " + std::to_string(i) + " changed";
  }
  return "";
}

std::string pass_output(const std::string& area, const char* phase, int updated, int count) {
  char line[1024];
  std::string out;
  // These three lines end in a carriage return, so on a terminal each overwrites the one before;
  // the last line alone ends in a newline.
  for (const char* word : {"Read", phase, "Write"}) {
    std::snprintf(line, sizeof line, "%-30s %s\r", area.c_str(), word);
    out += line;
  }
  std::snprintf(line, sizeof line, "%-30s Updated %3d/%d\n", area.c_str(), updated, count);
  return out + line;
}

std::string empty_line(const std::string& area) {
  char line[1024];
  std::snprintf(line, sizeof line, "%-30s Empty\n", area.c_str());
  return line;
}

std::string without_dupes_warnings(const std::string& err) {
  static const std::string kStart = "\nWARNING: (";
  static const std::string kDupes = " MSGID dupes:";
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    // A warning starts with its own newline, so the search begins one byte later; otherwise the
    // piece would be that newline alone and the warning would never match.
    const std::size_t end = err.find('\n', at + 1);
    const std::size_t next = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, next - at);
    const std::size_t close = line.find(") ");
    bool dupes = line.compare(0, kStart.size(), kStart) == 0 && close != std::string::npos;
    if (dupes) {
      std::size_t d = close + 2;
      while (d < line.size() && line[d] >= '0' && line[d] <= '9') ++d;
      // At least one digit must stand before the dupes text: "(echo) 2 MSGID dupes:x" is dropped,
      // while "(echo) 2 of 5 messages" stays.
      dupes = d > close + 2 && line.compare(d, kDupes.size(), kDupes) == 0;
    }
    if (!dupes) kept += line;
    at = next;
  }
  return kept;
}

std::string unreadable_warning(const std::string& area, const std::vector<uint32_t>& numbers, unsigned count) {
  constexpr std::size_t kNamed = 8;
  std::string names = numbers.size() == 1 ? "  Not read: message " : "  Not read: messages ";
  const std::size_t named = std::min(numbers.size(), kNamed);
  for (std::size_t i = 0; i < named; ++i) {
    // " and " goes before the last number only when all are named: three give "1, 2 and 3", while
    // ten give eight joined by commas and then " and 2 more".
    if (i > 0) names += i + 1 == named && named == numbers.size() ? " and " : ", ";
    names += std::to_string(numbers[i]);
  }
  if (numbers.size() > named) names += " and " + std::to_string(numbers.size() - named) + " more";
  return "\nWARNING: (" + area + ") " + std::to_string(numbers.size()) + " of " + std::to_string(count) +
         " messages could not be read (area damaged, or messages deleted during the run).\n" + names + ".\n";
}

StoredLinks links(uint32_t uid, uint32_t replyto, std::vector<uint32_t> replies) {
  StoredLinks s;
  s.uid = uid;
  s.replyto = replyto;
  // Slots beyond the given replies stay 0; the caller must not pass more than kReplySlots, as the
  // index is unchecked.
  for (std::size_t k = 0; k < replies.size(); ++k) s.replies[k] = replies[k];
  return s;
}

std::string test_msgid(unsigned n) {
  char buf[32];
  // Eight hex digits, zero-padded: n = 10 gives " 2:5020/1 0000000a".
  std::snprintf(buf, sizeof buf, " 2:5020/1 %08x", n);
  return buf;
}

uint32_t get32(const std::string& s, std::size_t at) {
  return get_le32(reinterpret_cast<const uint8_t*>(s.data()), at);
}

void put32(std::string& s, std::size_t at, uint32_t v) {
  put_le32(reinterpret_cast<uint8_t*>(s.data()), at, v);
}

// Low byte first: 0x1234 is stored as 0x34, 0x12. The string does not grow, so both bytes must
// already exist.
void put16(std::string& s, std::size_t at, uint16_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}

long first_difference(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return long(i);
  // With one string a prefix of the other, the shorter length is the answer: "abc" and "abcd" give
  // 3.
  return a.size() == b.size() ? -1 : long(n);
}
