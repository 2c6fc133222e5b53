// Tests of the show's content generators: the picture catalogue and the choreography.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "choreo.h"
#include "dznsource.h"
#include "pictures.h"
#include "scenes.h"
#include "textures.h"
#ifdef SHOWART_WITH_DZNC
#include "dzncompile.h"
#endif

using namespace showart;

namespace {

const char* FONTS = "/usr/share/fonts/truetype/dejavu";

bool isPow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

TEST(ShowartPictures, EveryPictureFitsTheRendererAndPaintsTheSameTwice) {
  std::set<std::string> names;
  for (const picturet& p : pictures_catalogue()) {
    SCOPED_TRACE(p.name);
    EXPECT_TRUE(names.insert(p.name).second) << "duplicate name";
    EXPECT_LE(p.width, 512);
    EXPECT_LE(p.height, 512);
    // Power-of-two sides: the renderer uploads them without stretching.
    EXPECT_TRUE(isPow2(p.width) && isPow2(p.height));
    // 640 x 480 pictures are skipped by the player.
    EXPECT_FALSE(p.width == 640 && p.height == 480);
    canvast a(p.width, p.height), b(p.width, p.height);
    std::string error;
    ASSERT_TRUE(p.paint(a, FONTS, &error)) << error;
    ASSERT_TRUE(p.paint(b, FONTS, &error)) << error;
    EXPECT_EQ(a.px, b.px) << "painting is not reproducible";
    // Premultiplied: no colour channel exceeds the pixel's alpha.
    size_t bad = 0;
    for (size_t i = 0; i < a.px.size(); i += 4)
      for (int k = 0; k < 3; k++) bad += a.px[i + k] > a.px[i + 3] + 1e-6f;
    EXPECT_EQ(bad, 0u);
  }
}

TEST(ShowartPictures, EveryEncodingOfThePlayerIsUsed) {
  std::set<std::string> used;
  for (const picturet& p : pictures_catalogue()) used.insert(p.dzn);
  for (const char* kind : {"jpeg", "jpeg-alpha", "palette", "palette-alpha", "rgb16", "argb32"})
    EXPECT_TRUE(used.count(kind)) << kind;
}

// The colour-mapped encodings hold at most 128 entries: the written PNG must not have more.
TEST(ShowartPictures, PalettePicturesKeepTo128Colours) {
  for (const picturet& p : pictures_catalogue()) {
    if (std::string(p.dzn).rfind("palette", 0) != 0) continue;
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.png, PNG_INDEXED);
    canvast c(p.width, p.height);
    std::string error;
    ASSERT_TRUE(p.paint(c, FONTS, &error)) << error;
    std::string path = testing::TempDir() + "/showart_" + p.name + ".png";
    ASSERT_TRUE(writePicture(path, c, PNG_INDEXED, p.colours, &error)) << error;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    EXPECT_GE(img.colormap_entries, 2u);
    EXPECT_LE(img.colormap_entries, 128u);
    png_image_free(&img);
    std::remove(path.c_str());
  }
}

TEST(ShowartPictures, MissingFontIsReportedNotCrashed) {
  const picturet* title = pictures_find("title");
  ASSERT_NE(title, nullptr);
  canvast c(title->width, title->height);
  std::string error;
  EXPECT_FALSE(title->paint(c, "/nonexistent-font-dir", &error));
  EXPECT_NE(error.find("cannot open font"), std::string::npos) << error;
}

// ---- choreography -------------------------------------------------------------------------------

// The fill puts the picture's far corner (width/32, height/32 in bitmap units) on the shape's
// far corner and its origin on the near one.
// The 3D scene's textures: 32-bit TGA files of power-of-two sides, the same bytes each time,
// the opacity maps grey (the scene engine reads one channel of them as the opacity).
TEST(ShowartTextures, WrittenTwiceTheSameAndReadable) {
  std::string a = testing::TempDir() + "/showart_tex_a", b = testing::TempDir() + "/showart_tex_b";
  mkdir(a.c_str(), 0755);
  mkdir(b.c_str(), 0755);
  std::string error;
  ASSERT_TRUE(textures_write(a, FONTS, &error)) << error;
  ASSERT_TRUE(textures_write(b, FONTS, &error)) << error;
  auto read = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (!f) return bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
  };
  for (const char* name : {"env", "stone", "crystal", "crystalmask", "screenmask"}) {
    SCOPED_TRACE(name);
    const std::string x = read(a + "/" + name + ".tga"), y = read(b + "/" + name + ".tga");
    ASSERT_GE(x.size(), 18u);
    EXPECT_EQ(x, y);
    const int w = uint8_t(x[12]) | uint8_t(x[13]) << 8, h = uint8_t(x[14]) | uint8_t(x[15]) << 8;
    EXPECT_EQ(x[2], 2);
    EXPECT_EQ(uint8_t(x[16]), 32);
    EXPECT_TRUE(isPow2(w) && isPow2(h)) << w << "x" << h;
    ASSERT_EQ(x.size(), 18u + size_t(w) * h * 4);
    if (std::string(name).find("mask") != std::string::npos) {
      bool grey = true, someClear = false, someOpaque = false;
      for (size_t i = 18; i < x.size(); i += 4) {
        grey &= x[i] == x[i + 1] && x[i] == x[i + 2];
        someClear |= uint8_t(x[i]) == 0;
        someOpaque |= uint8_t(x[i]) >= 128;
      }
      EXPECT_TRUE(grey && someClear && someOpaque);
    }
  }
  // The colour map and its opacity map have one size, as the engine merges them pixel by pixel.
  EXPECT_EQ(read(a + "/crystal.tga").size(), read(a + "/crystalmask.tga").size());
}

// Surface sprites: the instance name goes with the first placement only.
TEST(ShowartChoreo, SurfaceNamesGoWithTheFirstPlacement) {
  const choreographyt d = scenes_scene2();
  std::map<std::string, int> named;
  for (const auto& frame : choreo_expand(d.movies[0], false))
    for (const framecommandt& c : frame) {
      if (!c.name.empty()) {
        EXPECT_TRUE(c.first);
        named[c.name]++;
      }
    }
  const std::map<std::string, int> want = {{"scene(ascent.kyr,fly,0,128)", 1},
                                           {"scene(ascent.kyr,orbit,0,64)", 1},
                                           {"scene(ascent.kyr,high,120,256)", 1},
                                           {"video(rings.dv,128)", 1},
                                           {"scene(ascent.kyr,fly,0,256)", 1}};
  EXPECT_EQ(named, want);
}

TEST(ShowartChoreo, FillStretchesThePictureOverTheShape) {
  struct caset {
    float w, h, ox, oy, rot, scale;
  } cases[] = {{100, 50, 0, 0, 0, 1}, {400, 300, 0.5f, 0.5f, 0, 1}, {26, 230, 0.5f, 1.0f, 0, 1}};
  for (const caset& c : cases) {
    shapedeft s{1, "x", 64, 32, c.w, c.h, c.ox, c.oy, c.rot, c.scale};
    transform2dt f = choreo_fill(s);
    EXPECT_NEAR(f.tx, -c.ox * c.w, 1e-4);
    EXPECT_NEAR(f.ty, -c.oy * c.h, 1e-4);
    EXPECT_NEAR(f.xx * 2 + f.tx, (1 - c.ox) * c.w, 1e-3);  // 64 px = 2 units
    EXPECT_NEAR(f.yy * 1 + f.ty, (1 - c.oy) * c.h, 1e-3);  // 32 px = 1 unit
  }
  // A fill turned by 90 degrees about the centre maps the picture's centre to the shape's.
  shapedeft s{1, "x", 64, 64, 100, 100, 0.5f, 0.5f, 90, 2};
  transform2dt f = choreo_fill(s);
  EXPECT_NEAR(f.xx * 1 + f.xy * 1 + f.tx, 0, 1e-3);
  EXPECT_NEAR(f.yx * 1 + f.yy * 1 + f.ty, 0, 1e-3);
  EXPECT_NEAR(std::fabs(f.xy), 100.0f, 1e-3);  // turned: x of the picture runs along y, scaled 2
  EXPECT_NEAR(f.xx, 0, 1e-3);
}

poset still(float) { return poset{}; }

TEST(ShowartChoreo, MainTimelineListsOnlyChangesAndRemovesAtTheEnd) {
  moviedeft m{0, "main", 10, {}};
  m.layers.push_back({3, 100, false, 2, 6, still});
  m.layers.push_back({4, 101, false, 0, 10, [](float f) {
                        poset p;
                        p.x = f < 5 ? f : 5;  // moves until frame 5, then stands
                        return p;
                      }});
  auto frames = choreo_expand(m, false);
  ASSERT_EQ(frames.size(), 10u);
  auto count = [&](int k, int depth) {
    int n = 0;
    for (const framecommandt& c : frames[k]) n += c.depth == depth;
    return n;
  };
  EXPECT_EQ(count(2, 3), 1);  // placed
  for (int k : {3, 4, 5}) EXPECT_EQ(count(k, 3), 0) << k;
  ASSERT_EQ(count(6, 3), 1);
  EXPECT_EQ(frames[6][0].type, framecommandt::REMOVE);
  for (int k = 0; k <= 5; k++) EXPECT_EQ(count(k, 4), 1) << k;
  for (int k = 6; k < 10; k++) EXPECT_EQ(count(k, 4), 0) << k;
}

TEST(ShowartChoreo, ReplacementAtTheSameDepthNeedsNoRemoval) {
  moviedeft m{0, "main", 10, {}};
  m.layers.push_back({5, 200, true, 0, 4, still});
  m.layers.push_back({5, 200, true, 4, 10, [](float f) {
                        poset p;
                        p.rot = f;
                        return p;
                      }});
  auto frames = choreo_expand(m, false);
  ASSERT_EQ(frames[4].size(), 1u);
  EXPECT_EQ(frames[4][0].type, framecommandt::SPRITE);
  EXPECT_EQ(frames[4][0].id, 200);  // a new placement names the sprite
  ASSERT_EQ(frames[5].size(), 1u);
  EXPECT_EQ(frames[5][0].id, -1);   // moves name no sprite: no new layer table is made
}

TEST(ShowartChoreo, SpriteFramesPlaceEveryChildEveryFrame) {
  moviedeft s{500, "loop", 4, {}};
  s.layers.push_back({1, 100, false, 0, 4, still});
  s.layers.push_back({2, 501, true, 0, 4, still});
  auto frames = choreo_expand(s, true);
  for (int k = 0; k < 4; k++) {
    ASSERT_EQ(frames[k].size(), 2u) << k;
    EXPECT_EQ(frames[k][1].id, k == 0 ? 501 : -1) << k;
  }
}

TEST(ShowartChoreo, TintsKeepTheirDrawingMode) {
  poset p;
  EXPECT_EQ(tintDim(p, 0.5f).a, 1.0f);     // exactly 1: blended
  EXPECT_LT(tintLight(p, 1.0f).a, 1.0f);   // never exactly 1: added as light
  EXPECT_EQ(tintLight(p, -3).a, 0.0f);
  EXPECT_EQ(tintDim(p, 7).r, 1.0f);
}

// ---- the three documents ------------------------------------------------------------------------

TEST(ShowartScenes, DocumentsFillTheMusicAndKeepThePlayersLimits) {
  choreographyt docs[] = {scenes_scene1(), scenes_scene2(), scenes_scene3()};
  int total = 0;
  for (const choreographyt& d : docs) {
    SCOPED_TRACE(d.name);
    ASSERT_FALSE(d.movies.empty());
    total += d.movies[0].length;
    std::set<int> ids;
    for (const shapedeft& s : d.shapes) EXPECT_TRUE(ids.insert(s.id).second);
    for (size_t i = 1; i < d.movies.size(); i++) EXPECT_TRUE(ids.insert(d.movies[i].id).second);
    for (size_t i = 0; i < d.movies.size(); i++) {
      auto frames = choreo_expand(d.movies[i], i > 0);
      for (const auto& fr : frames)
        for (const framecommandt& c : fr) {
          EXPECT_GE(c.depth, 0);
          EXPECT_LT(c.depth, 100);
          if (c.type == framecommandt::PLACE || (c.type == framecommandt::SPRITE && c.id != -1)) {
            EXPECT_TRUE(ids.count(c.id)) << c.id;
          }
          if (c.hasCxform)
            for (float v : {c.r, c.g, c.b, c.a}) {
              EXPECT_GE(v, 0.0f);
              EXPECT_LE(v, 1.0f);
            }
        }
    }
  }
  // 3000 frames at 25 per second: the soundtrack's 120 seconds (60 bars at 120 beats a minute).
  EXPECT_EQ(total, 3000);
}

#ifdef SHOWART_WITH_DZNC
// The written sources are what the build compiles: they must compile without warnings into
// documents whose timelines hold exactly the expanded display lists.
TEST(ShowartScenes, WrittenSourcesCompileToTheChoreography) {
  std::string dir = testing::TempDir() + "/showart_sources";
  mkdir(dir.c_str(), 0755);
  for (const picturet& p : pictures_catalogue()) {
    canvast c(p.width, p.height);
    std::string error;
    ASSERT_TRUE(p.paint(c, FONTS, &error)) << error;
    ASSERT_TRUE(writePicture(dir + "/" + p.name + ".png", c, p.png, p.colours, &error)) << error;
  }
  for (const choreographyt& d : {scenes_scene1(), scenes_scene2(), scenes_scene3()}) {
    SCOPED_TRACE(d.name);
    dznc_output out;
    std::string error;
    ASSERT_TRUE(dznc_compileText(dznsource_write(d), d.name + ".json", dir, out, error)) << error;
    EXPECT_TRUE(out.warnings.empty()) << out.warnings.front();
    ASSERT_EQ(out.doc.movies.size(), d.movies.size());
    ASSERT_EQ(out.doc.bitmaps.size(), d.bitmaps.size());
    for (size_t b = 0; b < d.bitmaps.size(); b++) {
      const std::string& enc = d.bitmaps[b].encoding;
      int kind = out.doc.bitmaps[b].kind;
      int want = enc == "jpeg" ? 2 : enc == "jpeg-alpha" ? 3 : (enc == "rgb16" || enc == "palette") ? 4 : 5;
      EXPECT_EQ(kind, want) << d.bitmaps[b].name;
    }
    // The compiler numbers the shapes 1, 2, ... in the order written, then the sprites.
    std::map<int, int> compiledId = {{-1, -1}};
    for (size_t i = 0; i < d.shapes.size(); i++) compiledId[d.shapes[i].id] = (int)i + 1;
    for (size_t i = 1; i < d.movies.size(); i++) compiledId[d.movies[i].id] = (int)(d.shapes.size() + i);
    // Sprites are compiled in the order written, after the main timeline's slot.
    for (size_t m = 0; m < d.movies.size(); m++) {
      SCOPED_TRACE(d.movies[m].name);
      auto expected = choreo_expand(d.movies[m], m > 0);
      const dznw_movie& got = out.doc.movies[m];
      ASSERT_EQ(got.frames.size(), (size_t)d.movies[m].length);
      for (size_t k = 0; k < expected.size(); k++) {
        ASSERT_EQ(got.frames[k].commands.size(), expected[k].size()) << "frame " << k;
        std::map<int, const framecommandt*> byDepth;
        for (const framecommandt& c : expected[k]) byDepth[c.depth] = &c;
        for (const dznw_command& c : got.frames[k].commands) {
          ASSERT_TRUE(byDepth.count(c.depth)) << "frame " << k << " depth " << c.depth;
          const framecommandt& e = *byDepth[c.depth];
          ASSERT_EQ(c.type, (int)e.type) << "frame " << k << " depth " << c.depth;
          if (c.type == CMD_REMOVE) continue;
          EXPECT_EQ(c.id, compiledId.at(e.id)) << "frame " << k << " depth " << c.depth;
          // Surface names reach the document with the first placement.
          EXPECT_EQ(c.name.value_or(""), e.name) << "frame " << k << " depth " << c.depth;
          ASSERT_TRUE(c.matrix.has_value());
          const float got6[6] = {c.matrix->xx, c.matrix->xy, c.matrix->yx, c.matrix->yy, c.matrix->tx, c.matrix->ty};
          const float want6[6] = {e.m.xx, e.m.xy, e.m.yx, e.m.yy, e.m.tx, e.m.ty};
          for (int i = 0; i < 6; i++)
            EXPECT_NEAR(got6[i], want6[i], 1e-3f * std::max(1.0f, std::fabs(want6[i])))
                << "frame " << k << " depth " << c.depth << " element " << i;
          ASSERT_EQ(c.cxform.has_value(), e.hasCxform) << "frame " << k << " depth " << c.depth;
          if (!e.hasCxform) continue;
          // The drawing mode hangs on alpha being exactly 1 (blended) or not (added light).
          EXPECT_EQ(c.cxform->aMul == 1.0f, e.a == 1.0f) << "frame " << k << " depth " << c.depth;
          EXPECT_NEAR(c.cxform->aMul, e.a, 1e-6f);
          EXPECT_NEAR(c.cxform->rMul, e.r, 1e-6f);
          EXPECT_NEAR(c.cxform->gMul, e.g, 1e-6f);
          EXPECT_NEAR(c.cxform->bMul, e.b, 1e-6f);
        }
      }
    }
    EXPECT_EQ(out.doc.movies[0].frames.size(), (size_t)SCENE_FRAMES);
  }
}
#endif

}  // namespace
