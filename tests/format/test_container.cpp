// The relocatable container: which entries are applied, how often, and every fault named with
// its place before anything outside the payload is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/container.h"

namespace {

// A container of `payloadWords` words 100, 101, ... and the given entries (first included).
std::vector<uint8_t> container(uint32_t payloadWords, const std::vector<uint32_t>& entries) {
  // Words are laid out in host byte order: the magic, then R equal to the payload's byte size, the
  // payload itself, N as the number of entries given, and finally the entries, the first of which
  // is the unused one.
  std::vector<uint32_t> w = {DZN_MAGIC, payloadWords * 4};
  for (uint32_t i = 0; i < payloadWords; ++i) w.push_back(100 + i);
  w.push_back(static_cast<uint32_t>(entries.size()));
  w.insert(w.end(), entries.begin(), entries.end());
  std::vector<uint8_t> bytes(w.size() * 4);
  std::memcpy(bytes.data(), w.data(), bytes.size());
  return bytes;
}

// Reads the payload word at byte offset `at`, past the 8-byte header; memcpy allows offsets that
// are not multiples of four.
uint32_t payloadWord(const std::vector<uint8_t>& f, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, f.data() + 8 + at, 4);
  return v;
}

struct Outcome {
  int ok;
  uint32_t payloadSize;
  std::string why;
};

Outcome relocate(std::vector<uint8_t>& f, uint32_t add) {
  // payloadSize and why start as sentinels, so a test can tell whether a failing call wrote them.
  Outcome o{0, 0xDEADu, ""};
  char why[200] = "untouched";
  o.ok = container_relocate(f.data(), static_cast<uint32_t>(f.size()), add, &o.payloadSize, why, sizeof why);
  o.why = why;
  return o;
}

TEST(Container, AppliesEveryEntryButTheFirstOncePerListing) {
  // Entry 0 is the unused first entry. Each other entry adds 1000 to the word it names, so offset
  // 4 becomes 1101, and offset 8, named twice, becomes 102 + 2000 = 2102.
  std::vector<uint8_t> f = container(4, {0, 4, 8, 8});
  Outcome o = relocate(f, 1000);
  ASSERT_EQ(o.ok, 1) << o.why;
  EXPECT_EQ(o.payloadSize, 16u);
  EXPECT_EQ(payloadWord(f, 0), 100u);   // named only by the first entry
  EXPECT_EQ(payloadWord(f, 4), 1101u);
  EXPECT_EQ(payloadWord(f, 8), 2102u);  // named twice
  EXPECT_EQ(payloadWord(f, 12), 103u);
}

TEST(Container, NoEntryOrOnlyTheFirstChangesNothing) {
  // An empty list (N = 0) and a lone first entry far outside the payload both succeed, because the
  // first entry is never applied.
  for (std::vector<uint32_t> entries : {std::vector<uint32_t>{}, std::vector<uint32_t>{0xFFFFFFFFu}}) {
    std::vector<uint8_t> f = container(2, entries);
    const std::vector<uint8_t> before = f;
    Outcome o = relocate(f, 77);
    ASSERT_EQ(o.ok, 1) << o.why;
    EXPECT_EQ(o.payloadSize, 8u);
    EXPECT_EQ(f, before);
  }
}

TEST(Container, UnalignedFieldIsAppliedBytewise) {
  // Offset 2 straddles the first two payload words. The expected value is the four bytes there,
  // read as one word, plus the addend.
  std::vector<uint8_t> f = container(3, {0, 2});
  uint32_t expect;
  std::memcpy(&expect, f.data() + 8 + 2, 4);
  expect += 0x01020304u;
  ASSERT_EQ(relocate(f, 0x01020304u).ok, 1);
  EXPECT_EQ(payloadWord(f, 2), expect);
}

TEST(Container, TheLastWholeWordOfThePayloadIsInside) {
  // With an 8-byte payload, offset 4 covers bytes 4 to 7, ending exactly at the payload's end, and
  // is accepted.
  std::vector<uint8_t> f = container(2, {0, 4});
  ASSERT_EQ(relocate(f, 1).ok, 1);
  EXPECT_EQ(payloadWord(f, 4), 102u);
}

TEST(Container, FaultsNameTheirPlace) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  std::vector<Case> cases;
  // Eight bytes hold the header but leave no room for the count word.
  cases.push_back({"header only", {'D', 'Z', 'N', '!', 0, 0, 0, 0}, "the file is 8 bytes long, too short for a document"});
  {
    std::vector<uint8_t> b = container(2, {0});
    const uint32_t R = 1000;
    std::memcpy(b.data() + 4, &R, 4);
    cases.push_back({"R past the end", b, "the relocation table offset 1000 lies beyond the end of the file (24 bytes)"});
  }
  {
    std::vector<uint8_t> b = container(2, {0});
    const uint32_t R = 0xFFFFFFF8u;  // R + 12 overflows 32 bits
    std::memcpy(b.data() + 4, &R, 4);
    cases.push_back({"R wraps", b, "the relocation table offset 4294967288 lies beyond the end of the file (24 bytes)"});
  }
  {
    std::vector<uint8_t> b = container(2, {0, 4});
    b.resize(b.size() - 2);
    // Two entries need 8 + 8 + 4 + 8 = 28 bytes; cutting two bytes leaves 26.
    cases.push_back({"table cut short", b, "the relocation table of 2 entries runs past the end of the file (26 bytes)"});
  }
  {
    std::vector<uint8_t> b = container(2, {0});
    const uint32_t N = 0x40000001u;  // 4 * N wraps 32 bits
    std::memcpy(b.data() + 16, &N, 4);
    // The message prints N in decimal: 0x40000001 is 1073741825.
    cases.push_back({"N huge", b, "the relocation table of 1073741825 entries runs past the end of the file (24 bytes)"});
  }
  {
    std::vector<uint8_t> b = container(2, {0});
    const uint32_t N = 0xFFFFFFFEu;
    std::memcpy(b.data() + 16, &N, 4);
    // N is read as signed, so 0xFFFFFFFE is reported as -2.
    cases.push_back({"N negative", b, "the relocation count -2 is negative"});
  }
  // With an 8-byte payload an entry needs offset + 4 ≤ 8. Offset 8 lies on the table, offset 6
  // crosses into it, and 0xFFFFFFFE + 4 wraps 32 bits.
  cases.push_back({"entry on the table", container(2, {0, 4, 8}),
                   "relocation entry 2 (offset 8) lies outside the payload (8 bytes)"});
  cases.push_back({"entry across the table", container(2, {0, 6}),
                   "relocation entry 1 (offset 6) lies outside the payload (8 bytes)"});
  cases.push_back({"entry that wraps", container(2, {0, 0xFFFFFFFEu}),
                   "relocation entry 1 (offset 4294967294) lies outside the payload (8 bytes)"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> before = c.bytes;
    Outcome o = relocate(c.bytes, 5);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.why, c.why);
    EXPECT_EQ(o.payloadSize, 0xDEADu);  // untouched on a fault
    // Nothing behind the payload is ever written.
    uint32_t R;
    std::memcpy(&R, before.data() + 4, 4);
    // The table starts at 8 + R, clamped to the file's end where R points past it; every byte from
    // there on must match the original.
    const size_t tableAt = 8 + std::min<size_t>(before.size() - 8, R);
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(tableAt), before.end(), c.bytes.begin() + static_cast<long>(tableAt)));
  }
}

TEST(Container, ShortReasonBufferIsCutAndTerminated) {
  std::vector<uint8_t> f = container(2, {0, 64});
  char why[16];
  std::memset(why, 'x', sizeof why);
  uint32_t size = 0;
  EXPECT_EQ(container_relocate(f.data(), static_cast<uint32_t>(f.size()), 1, &size, why, sizeof why), 0);
  // The reason is cut to 15 characters so the terminating zero still fits in the 16-byte buffer.
  EXPECT_EQ(std::string(why), "relocation entr");
  // A null reason buffer of size 0 is accepted, and the fault is still reported by the return
  // value.
  EXPECT_EQ(container_relocate(f.data(), static_cast<uint32_t>(f.size()), 1, &size, nullptr, 0), 0);
}

}  // namespace
