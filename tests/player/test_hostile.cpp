// Hostile documents: every word of a small document replaced by values that make pointers,
// counts and depths go wrong. Each variant is loaded, prepared and played in a child process,
// which must either play or be refused with a message (exit status 255): never crash, and
// never trip the sanitizers (whose reports end the child with another status).
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "player_fixture.h"

using namespace playertest;

namespace {

void quiet(const char*, const char*) {}

dznw_document sample() {
  dznw_document doc = basicDocument({
      movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0), colour(1, 0.5f, 0.5f, 1)),
                   dznw_placeSprite(7, 2, std::string("ship"), translate(3, 4))},
                  {dznw_remove(1), dznw_placeSprite(-1, 2, {}, translate(5, 4), colour(1, 1, 1, 0.5f))},
                  {dznw_placeShape(2, 1)}}),
      movieOf(7, {{dznw_placeShape(2, 0, translate(1, 1))}, {dznw_remove(0)}}),
  });
  std::vector<uint8_t> idx(4 * 4, 1);
  std::vector<uint8_t> s = {1, 2, 3, 4, 5, 6};
  s.insert(s.end(), idx.begin(), idx.end());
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
  int refused = 0, played = 0;
  // Every word of the payload and of the relocation table.
  for (size_t at = 8; at + 4 <= good.size(); at += 4) {
    uint32_t original;
    std::memcpy(&original, good.data() + at, 4);
    const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 100, 0x7FFFFFFFu, R - 4, R, original + 4, original - 12, original + 2};
    for (uint32_t v : values) {
      if (v == original) continue;
      std::vector<uint8_t> bad = good;
      std::memcpy(bad.data() + at, &v, 4);
      write("bad.dzn", bad);
      std::fflush(nullptr);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        plat_setMessageBoxHook(quiet);
        designt* d = zintra_loadDZN("bad.dzn");
        zintra_prepareDZN(d);
        for (float f : {0.0f, 0.5f, 1.0f, 2.5f, 3.0f, 7.25f}) zintra_showDZN(d, f);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "word at file offset " << at << " = 0x" << std::hex << v
                                     << " killed the player by signal " << std::dec << WTERMSIG(status);
      const int code = WEXITSTATUS(status);
      ASSERT_TRUE(code == 0 || code == 255) << "word at file offset " << at << " = 0x" << std::hex << v
                                            << ": exit status " << std::dec << code;
      (code == 255 ? refused : played)++;
    }
  }
  // Both outcomes occur: the variants are not all refused by one blanket check.
  EXPECT_GT(refused, 100);
  EXPECT_GT(played, 100);
}
