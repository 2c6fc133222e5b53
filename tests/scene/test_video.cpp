// Video textures: a texture whose first extension begins with 'a' is opened as a DV video,
// decoded while drawing, uploaded for one draw and deleted after it.
#include <cmath>

#include "dv/dv.h"
#include "dvwriter.h"
#include "scene_fixture.h"

using namespace scenetest;

namespace {

// A DV video of `frames` 16 x 16 pictures.
std::vector<uint8_t> video(int frames) {
  dvw_settings s;
  s.width = s.height = 16;
  s.keyInterval = 1;
  dvw_encoder enc;
  std::string error;
  if (!enc.open(s, &error)) ADD_FAILURE() << error;
  std::vector<uint8_t> rgb;
  for (int f = 0; f < frames; ++f) {
    dvw_procedural("bars", f, 16, 16, rgb);
    if (!enc.addRGB(rgb.data(), 16, 16, 16 * 3, 3, &error)) ADD_FAILURE() << error;
  }
  if (!enc.finish(&error)) ADD_FAILURE() << error;
  return dvw_build(16, 16, enc.stream().data(), dvw_splitFrames(enc.stream().data(), enc.stream().size()));
}

kyrw_scene videoScene(std::vector<kyrw_texture> textures) {
  kyrw_scene s = kyrt_sample();
  s.materials[0].textures = std::move(textures);
  s.nodes[1].children.clear();  // only "box" is drawn
  return s;
}

}  // namespace

TEST_F(Scene, AviNameOpensTheDvVideo) {
  write("intro.dv", video(4));
  scenet* s = prepared(videoScene({{"data\\intro.avi"}}));
  texturet* t = s->materials[0]->textures[0].get();
  EXPECT_STREQ(t->fileName, "data\\intro.dv");
  EXPECT_EQ(t->flags & TEXTURE_VIDEO, TEXTURE_VIDEO);
  ASSERT_NE(t->video.off, 0u);
  EXPECT_EQ(t->handle, 0u) << "nothing is uploaded at preparation";
  EXPECT_EQ(t->video->numFrames, 4);
}

TEST_F(Scene, VideoTextureIsUploadedOpaqueForOneDrawAndDeleted) {
  write("clip.dv", video(6));
  scenet* s = prepared(videoScene({{"clip.avi"}}));
  surface(s, "cam");
  std::vector<std::string> t = show(s, 1.0f);
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[2], "1.0000 texture add 1 16 16");
  EXPECT_EQ(words(t[3])[0], "object");
  EXPECT_EQ(t[4], "1.0000 texture delete 1");
  texturet* tex = s->materials[0]->textures[0].get();
  EXPECT_EQ(tex->video->startTime, 1.0f);
  const uint8_t* px = tex->video->image.raw;
  for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(px[4 * i + 3], 255) << i;
  // 0.1 s later: frame 3 is due, frames 0 to 2 are decoded in order.
  t = show(s, 1.1f);
  EXPECT_EQ(t[2], "1.1000 texture add 2 16 16");
  EXPECT_EQ(tex->video->curFrame, 3);
  // After the loop point the target wraps below curFrame: the last frame stays.
  show(s, 1.0f + 7.5f / 30.0f);  // target 7 % 6 = 1
  EXPECT_EQ(tex->video->curFrame, 3);
}

// A clock far from the video's start still finds the frame due (the remainder of the whole
// frames elapsed), and a clock that is not a number decodes nothing.
TEST_F(Scene, VideoTextureFarFromItsStartDecodesTheFrameDue) {
  write("clip.dv", video(6));
  scenet* s = prepared(videoScene({{"clip.avi"}}));
  surface(s, "cam");
  show(s, 1.0f);
  texturet* tex = s->materials[0]->textures[0].get();
  ASSERT_EQ(tex->video->curFrame, 0);
  const float later = 1.0e9f;
  const float elapsed = (later - 1.0f) * 1.0f * 30.0f;
  const int due = static_cast<int>(static_cast<long long>(elapsed) % 6);
  ASSERT_GT(due, 0) << "pick a clock whose due frame is not 0";
  show(s, later);
  EXPECT_EQ(tex->video->curFrame, due);
  show(s, std::nanf(""));
  EXPECT_EQ(tex->video->curFrame, due);
}

TEST_F(Scene, StillPictureWithVideoMaskIsMergedEveryDraw) {
  write("clip.dv", video(3));
  write("wall.tga", tga(4, 4, 50, 60, 70, 255));
  scenet* s = prepared(videoScene({{"wall.tga"}, {"mask.avi"}}));
  write("mask.dv", video(3));  // too late: the mask was looked for at preparation
  texturet* t0 = s->materials[0]->textures[0].get();
  texturet* t1 = s->materials[0]->textures[1].get();
  EXPECT_EQ(t1->flags & TEXTURE_VIDEO, 0) << "mask.dv did not exist: the slot stays empty";
  EXPECT_EQ(t0->handle, 1u) << "no merge at preparation without a second picture";

  scenet* s2 = prepared(videoScene({{"wall.tga"}, {"clip.avi"}}), "s2.kyr");
  t1 = s2->materials[0]->textures[1].get();
  ASSERT_EQ(t1->flags & TEXTURE_VIDEO, TEXTURE_VIDEO);
  surface(s2, "cam");
  const std::vector<std::string> t = show(s2, 0.0f);
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(words(t[2])[0], "texture");
  EXPECT_EQ(words(t[2])[1], "add");
  EXPECT_EQ(words(t[4])[1], "delete");
}
