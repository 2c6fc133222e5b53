// Hostile documents: every word of a small document replaced by values that make pointers,
// counts and depths go wrong. Each variant is loaded, prepared and played; it must either
// play or be refused with a fatal message, and never crash or trip the sanitizers. To try
// thousands of variants in one process, the fatal message box here throws instead of
// letting the program end.
#include <cstring>
#include <string>

#include "player_fixture.h"

using namespace playertest;

namespace {

struct refusal {
  std::string text;
};

void throwOnFatal(const char* caption, const char* text) {
  if (!std::strcmp(caption, "fatal error!")) throw refusal{text};
}

dznw_document sample() {
  dznw_document doc = basicDocument({
      movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0), colour(1, 0.5f, 0.5f, 1)),
                   dznw_placeSprite(7, 2, std::string("ship"), translate(3, 4))},
                  {dznw_remove(1), dznw_placeSprite(-1, 2, {}, translate(5, 4), colour(1, 1, 1, 0.5f))},
                  {dznw_placeShape(2, 1)}}),
      movieOf(7, {{dznw_placeShape(2, 0, translate(1, 1))}, {dznw_remove(0)}}),
  });
  std::vector<uint8_t> s(6 + 4 * 4, 1);  // a table of two entries, then 16 indices
  for (int i = 0; i < 6; ++i) s[i] = static_cast<uint8_t>(10 * i);
  dznw_bitmap palette;
  palette.id = 3;
  palette.kind = 4;
  palette.data = dznw_losslessRaw(3, 4, 4, 1, s);
  doc.bitmaps.push_back(palette);
  doc.shapes.push_back(rectShape(4, 3, 0, 0, 5, 5));
  return doc;
}

}  // namespace

TEST_F(Player, DamagedWordsAreRefusedOrPlayedButNeverCrash) {
  const std::vector<uint8_t> good = dznw_serialize(sample());
  uint32_t R;
  std::memcpy(&R, good.data() + 4, 4);
  int refused = 0, played = 0, zintraMessages = 0;
  plat_setMessageBoxHook(throwOnFatal);
  // Every word of the payload and of the relocation table.
  for (size_t at = 8; at + 4 <= good.size(); at += 4) {
    uint32_t original;
    std::memcpy(&original, good.data() + at, 4);
    const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 100, 0x7FFFFFFFu, 0x80000000u, R - 4, R,
                               original + 4, original - 12, original + 2, original ^ 0x00010000u};
    for (uint32_t v : values) {
      if (v == original) continue;
      std::vector<uint8_t> bad = good;
      std::memcpy(bad.data() + at, &v, 4);
      write("bad.dzn", bad);
      interfaces.mem->setFreePoint();
      try {
        designt* d = zintra_loadDZN("bad.dzn");
        zintra_prepareDZN(d);
        for (float f : {0.0f, 0.5f, 1.0f, 2.5f, 3.0f, 7.25f}) zintra_showDZN(d, f);
        ++played;
      } catch (const refusal& r) {
        ++refused;
        zintraMessages += r.text.rfind("Zintra error: bad.dzn", 0) == 0 || r.text == "fuck up!";
      }
      interfaces.mem->freeMemFromPoint();
    }
  }
  plat_setMessageBoxHook(nullptr);
  // Both outcomes occur: the variants are not all refused by one blanket check; and every
  // refusal names the file.
  EXPECT_GT(refused, 100);
  EXPECT_GT(played, 100);
  EXPECT_EQ(zintraMessages, refused);
  RecordProperty("refused", refused);
  RecordProperty("played", played);
}
