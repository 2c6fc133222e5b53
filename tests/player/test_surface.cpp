// Surfaces: the "video(" and "scene(" names, loading with the run's scene cache, refusals of
// malformed names, and the scene and video surface steps as the call recorder sees them.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dv/dv.h"
#include "dvwriter.h"
#include "kyrwriter.h"
#include "player/surface.h"
#include "player_fixture.h"
#include "scene/scene.h"
#include "support/kyrscenes.h"

using namespace playertest;

namespace {

class Surface : public Player {
 protected:
  LogRecorder log;
  void SetUp() override {
    Player::SetUp();
    zintra_forgetSurfaces();  // the cache of an earlier test went with its memory system
    interfaces.time = 0.0f;
  }
  void TearDown() override {
    zintra_forgetSurfaces();
    Player::TearDown();
  }
  // The sample scene (two mesh nodes, camera "cam", one light) without texture files.
  static kyrw_scene plainSample() {
    kyrw_scene s = kyrt_sample();
    s.materials[0].textures.clear();
    return s;
  }
  void writeScene(const std::string& name, const kyrw_scene& s = plainSample()) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(kyrw_serialize(s, &bytes, &error)) << error;
    write(name, bytes);
  }
  // Lines the recorder wrote, from the first that starts with `from`.
  std::vector<std::string> linesFrom(const std::string& from) const {
    auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
    return std::vector<std::string>(it, lines.end());
  }
};
using SurfaceDeath = Surface;

// A document whose main timeline places sprite 7 (named `name`, transform m) at depth 3; the
// sprite's first frame places shape 2, the rectangle (0, 0)-(100, 50) with 5 points, with a
// transform of its own (without one it would have none under an identity parent).
dznw_document surfaceDocument(const std::string& name, dznw_matrix m = translate(0, 0), int corners = 5) {
  dznw_document doc;
  doc.bitmaps.push_back(solidBitmap(1, 64, 32));
  dznw_shape s = rectShape(2, 1, 0, 0, 100, 50);
  s.points.resize(static_cast<size_t>(corners) * 2);
  doc.shapes.push_back(s);
  doc.movies = {movieOf(0, {{dznw_placeSprite(7, 3, name, m)}, {}, {}}), movieOf(7, {{dznw_placeShape(2, 0, translate(0, 0))}})};
  return doc;
}

// ---- names ----------------------------------------------------------------------------------

TEST(SurfaceNames, VideoNames) {
  struct Case {
    const char* name;
    const char* file;
    float speed;
  } cases[] = {
      {"video(clip.dv,128)", "clip.dv", 1.0f},
      {"video(clip.dv,0)", "clip.dv", 0.0f},
      {"video(clip.dv,64)", "clip.dv", 0.5f},
      {"video(a\\b.dv,256)", "a\\b.dv", 2.0f},
      {"video(clip.dv,)", "clip.dv", 0.0f},
      // Not validated: 'x' counts 'x' - '0' = 72, so "1x" is 10 + 72.
      {"video(clip.dv,1x)", "clip.dv", 82.0f / 128.0f},
      // Only the characters before ")" count.
      {"video(clip.dv,128)junk", "clip.dv", 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char file[SURFACE_NAME_MAX];
    float speed = -1;
    parseVideoString(c.name, file, &speed);
    EXPECT_STREQ(file, c.file);
    EXPECT_FLOAT_EQ(speed, c.speed);
  }
}

TEST(SurfaceNames, SceneNames) {
  struct Case {
    const char* name;
    const char* file;
    const char* camera;
    int32_t start;
    float speed;
  } cases[] = {
      {"scene(spire.kyr,C,25,64)", "spire.kyr", "C", 25, 0.5f},
      {"scene(spire.kyr,,0,128)", "spire.kyr", "", 0, 1.0f},
      {"scene(spire.kyr,Camera01,1000,256)", "spire.kyr", "Camera01", 1000, 2.0f},
      {"scene(spire.kyr,cam,,0)", "spire.kyr", "cam", 0, 0.0f},
      {"scene(s.kyr,cam,1a,128)", "s.kyr", "cam", 10 + ('a' - '0'), 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char file[SURFACE_NAME_MAX], camera[SURFACE_NAME_MAX];
    int32_t start = -1;
    float speed = -1;
    parseSceneString(c.name, file, camera, &start, &speed);
    EXPECT_STREQ(file, c.file);
    EXPECT_STREQ(camera, c.camera);
    EXPECT_EQ(start, c.start);
    EXPECT_FLOAT_EQ(speed, c.speed);
  }
}

TEST(SurfaceNames, MalformedNamesAreTold) {
  const std::string f79(79, 'f'), f80(80, 'f');
  struct Case {
    std::string name;
    const char* fault;  // null: accepted
  } cases[] = {
      {"video(clip.dv,128)", nullptr},
      {"video(,128)", nullptr},
      {"scene(s.kyr,,0,128)", nullptr},
      {"video(" + f79 + ",128)", nullptr},
      {"scene(s.kyr," + f79 + ",0,128)", nullptr},
      {"video(clip.dv)", "the file argument has no comma after it"},
      {"video(clip.dv,128", "the speed argument has no closing parenthesis"},
      {"scene(s.kyr,cam,0)", "the start frame argument has no comma after it"},
      {"scene(s.kyr,cam)", "the camera argument has no comma after it"},
      {"scene(s.kyr,cam,0,128", "no closing parenthesis"},
      {"video(" + f80 + ",128)", "the file argument has 80 characters; at most 79 are allowed"},
      {"scene(" + f80 + ",cam,0,128)", "the file argument has 80 characters"},
      {"scene(s.kyr," + f80 + ",0,128)", "the camera argument has 80 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char why[200] = "";
    const int ok = dzn_checkSurfaceName(c.name.c_str(), why, sizeof why);
    if (!c.fault) {
      EXPECT_EQ(ok, 1) << why;
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_NE(std::string(why).find(c.fault), std::string::npos) << why;
    }
  }
}

TEST_F(SurfaceDeath, PreparationRefusesMalformedNames) {
  const char* names[] = {"video(clip.dv)", "scene(s.kyr,cam,0,128"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    write("doc.dzn", dznw_serialize(surfaceDocument(n)));
    std::string escaped;
    for (const char* p = n; *p; ++p) {
      if (std::strchr("()\\.", *p)) escaped += '\\';
      escaped += *p;
    }
    EXPECT_REFUSED(zintra_prepareDZN(zintra_loadDZN("doc.dzn")),
                   "\\[fatal error!\\] Zintra error: doc.dzn: main timeline, frame 0, command 0: the sprite instance \"" +
                       escaped + "\": ");
  }
}

// ---- scenes ---------------------------------------------------------------------------------

TEST_F(Surface, OneSceneFileServesTwoSurfaces) {
  writeScene("s.kyr");
  scenet* a = zintra_loadScene("scene(s.kyr,cam,25,64)");
  scenet* b = zintra_loadScene("scene(s.kyr,,3,256)");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->root, b->root);  // one loaded file, shared nodes
  EXPECT_EQ(a->lists, b->lists);
  EXPECT_STREQ(a->camera.get(), "cam");
  EXPECT_FLOAT_EQ(a->frameOffset, 25.0f);
  EXPECT_FLOAT_EQ(a->speed, 0.5f);
  EXPECT_EQ(a->startTime, -1.0f);
  EXPECT_STREQ(b->camera.get(), "");
  EXPECT_FLOAT_EQ(b->frameOffset, 3.0f);
  EXPECT_FLOAT_EQ(b->speed, 2.0f);
  EXPECT_EQ(b->startTime, -1.0f);
  EXPECT_NE(a->camera.get(), b->camera.get());
  EXPECT_EQ(isSceneExist("s.kyr"), 0);
  EXPECT_EQ(isSceneExist("S.kyr"), -1);
  const std::vector<std::string> expected = {"zintra loading scene: ", "s.kyr", "\n", "zintra scene: ", "s.kyr", "\n"};
  EXPECT_EQ(LogRecorder::lines(), expected);
  // The file was prepared once: one addObject per mesh node, none for the copy.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("addObject", 0) == 0; }),
            2);
}

TEST_F(Surface, TwoDocumentsShareTheCache) {
  writeScene("s.kyr");
  designt* d1 = loadPrepared(surfaceDocument("scene(s.kyr,cam,0,128)"), "one.dzn");
  designt* d2 = loadPrepared(surfaceDocument("scene(s.kyr,cam,5,128)"), "two.dzn");
  ASSERT_TRUE(d1 && d2);
  EXPECT_EQ(log.count("zintra loading scene: "), 1);
  EXPECT_EQ(log.count("zintra scene: "), 1);
  const shapet* s1 = d1->objects[0];
  const shapet* s2 = d2->objects[0];
  EXPECT_EQ(s1->kind, SHAPE_SCENE);
  EXPECT_EQ(s2->kind, SHAPE_SCENE);
  const scenet* a = static_cast<const scenet*>(s1->bitmap.surface.get());
  const scenet* b = static_cast<const scenet*>(s2->bitmap.surface.get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->root, b->root);
  EXPECT_FLOAT_EQ(b->frameOffset, 5.0f);
}

TEST_F(SurfaceDeath, TheTwentiethSceneFileStopsTheProgram) {
  for (int i = 0; i < MAX_SCENES; ++i) writeScene("s" + std::to_string(i) + ".kyr");
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        for (int i = 0; i < MAX_SCENES - 1; ++i)
          if (!zintra_loadScene(("scene(s" + std::to_string(i) + ".kyr,cam,0,128)").c_str())) std::exit(3);
        // The same file again is a copy, not a new entry.
        if (!zintra_loadScene("scene(s0.kyr,cam,0,128)") || isSceneExist("s18.kyr") != 18) std::exit(4);
        std::fputs("nineteen loaded\n", stderr);
        zintra_loadScene("scene(s19.kyr,cam,0,128)");
        std::fputs("not refused", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "nineteen loaded\n.*max scenes number reached!!");
}

TEST_F(Surface, SceneSurfaceViewportFollowsOnlyTheCorner) {
  writeScene("s.kyr");
  designt* d = loadPrepared(surfaceDocument("scene(s.kyr,cam,0,128)", matrix(2, 0, 0, 2, 10, 20)));
  ASSERT_TRUE(d);
  lines.clear();
  interfaces.time = 0.0f;
  EXPECT_TRUE(show(d, 0.0f).empty());  // a scene surface draws no quad
  const std::vector<std::string> drawn = linesFrom("ClearZBuffer");
  ASSERT_GE(drawn.size(), 4u);
  EXPECT_EQ(drawn[1], "setViewport 16 32 160 80");
  EXPECT_EQ(drawn.back(), "resetViewport");
  // The scene itself is drawn between them: its camera, then its two mesh nodes.
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const std::string& l) { return l.rfind("SetCamera", 0) == 0; }));
  EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](const std::string& l) { return l.rfind("RenderObject", 0) == 0; }),
            2);
  const scenet* scene = static_cast<const scenet*>(d->objects[0]->bitmap.surface.get());
  EXPECT_EQ(scene->startTime, 0.0f);  // started at its first draw
}

TEST_F(Surface, SceneSurfaceWithAnUnknownCameraDrawsNoMesh) {
  writeScene("s.kyr");
  designt* d = loadPrepared(surfaceDocument("scene(s.kyr,nobody,0,128)"));
  lines.clear();
  show(d, 0.0f);
  const std::vector<std::string> drawn = linesFrom("ClearZBuffer");
  const std::vector<std::string> expected = {"ClearZBuffer", "setViewport 0 0 160 80", "resetViewport"};
  EXPECT_EQ(drawn, expected);
}

// ---- videos ---------------------------------------------------------------------------------

// A stand-in for the DV library: videos of 8 x 8 pixels with `frames` frames; every call
// recorded.
struct FakeDv {
  static FakeDv*& current() {
    static FakeDv* f = nullptr;
    return f;
  }
  int frames = 100;
  bool refuse = false;
  std::vector<std::string> calls;
  std::vector<int> decoded;
  dv_Interfacet table = {decBegin, decEnd, decDecode, loadDV, nullptr};
  const dv_Interfacet* saved;
  FakeDv() : saved(interfaces.dv) {
    current() = this;
    interfaces.dv = &table;
  }
  ~FakeDv() {
    interfaces.dv = saved;
    current() = nullptr;
  }
  static dvt* loadDV(const char* file) {
    current()->calls.push_back(std::string("loadDV ") + file);
    if (current()->refuse) return nullptr;
    dvt* v = static_cast<dvt*>(interfaces.mem->malloc(sizeof(dvt)));
    std::memset(static_cast<void*>(v), 0, sizeof(dvt));
    v->width = v->height = 8;
    v->numFrames = current()->frames;
    return v;
  }
  static int decBegin(dvt* v, imaget* image) {
    current()->calls.push_back("decBegin");
    image->width = v->width;
    image->height = v->height;
    image->flags = IMAGE_BGRA;
    image->raw = static_cast<uint8_t*>(interfaces.mem->malloc(8 * 8 * 4));
    std::memset(image->raw.get(), 0, 8 * 8 * 4);
    return 0;
  }
  static int decEnd(dvt*) { return 0; }
  static int decDecode(dvt*, int frame, imaget*) {
    current()->decoded.push_back(frame);
    return 0;
  }
};

TEST_F(Surface, LoadVideoLogsParsesAndBegins) {
  FakeDv dv;
  dvt* v = zintra_loadVideo("video(clip.dv,64)");
  ASSERT_TRUE(v);
  EXPECT_FLOAT_EQ(v->speed, 0.5f);
  EXPECT_EQ(v->image.width, 8);
  const std::vector<std::string> calls = {"loadDV clip.dv", "decBegin"};
  EXPECT_EQ(dv.calls, calls);
  const std::vector<std::string> logged = {"zintra loading video: ", "clip.dv", "\n"};
  EXPECT_EQ(LogRecorder::lines(), logged);
}

TEST_F(Surface, VideoDecodesEveryDueFrameInOrder) {
  FakeDv dv;
  designt* d = loadPrepared(surfaceDocument("video(clip.dv,128)"));
  dvt* v = static_cast<dvt*>(d->objects[0]->bitmap.surface.get());
  ASSERT_TRUE(v);
  EXPECT_EQ(d->objects[0]->kind, SHAPE_VIDEO);
  interfaces.time = 1.0f;
  std::vector<quadt> q = show(d, 0.0f);
  EXPECT_EQ(v->startTime, 1.0f);
  EXPECT_TRUE(dv.decoded.empty());
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].color[3], -1.0f);  // drawn opaque
  // 2.0 s after the first draw: frames 0 to 59, each once, in order; frame 59 is shown.
  interfaces.time = 3.0f;
  lines.clear();
  q = show(d, 1.0f);
  std::vector<int> expected(60);
  for (int i = 0; i < 60; ++i) expected[i] = i;
  EXPECT_EQ(dv.decoded, expected);
  EXPECT_EQ(v->curFrame, 60);
  ASSERT_EQ(q.size(), 1u);
  // The frame is uploaded for this quad and deleted after it.
  auto at = [&](const char* prefix) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
           lines.begin();
  };
  const long add = at("AddTexture 8x8"), quad = at("renderQuad"), del = at("DeleteTexture");
  EXPECT_LT(add, quad);
  EXPECT_LT(quad, del);
  EXPECT_LT(del, static_cast<long>(lines.size()));
  // The texture handle the quad used is the one deleted.
  EXPECT_EQ(lines[del], "DeleteTexture " + std::to_string(q[0].texture));
}

TEST_F(Surface, VideoClockCases) {
  FakeDv dv;
  struct Case {
    const char* what;
    float speed;       // the video's speed after loading
    float first;       // time of the first draw
    float second;      // time of the second draw
    float startAfter;  // startTime after the second draw
    float speedAfter;
    int curFrame;      // after the second draw
  } cases[] = {
      // Drawn first at 0.0: still "not started", so the next draw takes the start again.
      {"first draw at time 0", 1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0},
      {"speed 0 becomes 1", 0.0f, 2.0f, 3.0f, 2.0f, 1.0f, 30},
      {"half speed", 0.5f, 1.0f, 3.0f, 1.0f, 0.5f, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dvt* v = FakeDv::loadDV("clip.dv");
    FakeDv::decBegin(v, &v->image);
    v->speed = c.speed;
    interfaces.time = c.first;
    zintra_videoSurfaceBegin(v);
    interfaces.time = c.second;
    zintra_videoSurfaceBegin(v);
    EXPECT_EQ(v->startTime, c.startAfter);
    EXPECT_EQ(v->speed, c.speedAfter);
    EXPECT_EQ(v->curFrame, c.curFrame);
  }
  // 100 frames at 30 a second: 3 s after the start 90 are due; at 4 s the target 120 wraps
  // to 20, below curFrame, and nothing is decoded.
  dvt* v = FakeDv::loadDV("clip.dv");
  FakeDv::decBegin(v, &v->image);
  v->speed = 1.0f;
  interfaces.time = 1.0f;
  zintra_videoSurfaceBegin(v);
  interfaces.time = 4.0f;
  zintra_videoSurfaceBegin(v);
  EXPECT_EQ(v->curFrame, 90);
  dv.decoded.clear();
  interfaces.time = 5.0f;
  zintra_videoSurfaceBegin(v);
  EXPECT_TRUE(dv.decoded.empty());
  EXPECT_EQ(v->curFrame, 90);
}

TEST_F(Surface, VideoSurfaceThatDrawsNothingStillReleasesItsTexture) {
  FakeDv dv;
  designt* d = loadPrepared(surfaceDocument("video(clip.dv,128)", translate(0, 0), 4));
  lines.clear();
  EXPECT_TRUE(show(d, 0.0f).empty());
  const long adds = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("AddTexture 8x8", 0) == 0; });
  const long dels = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("DeleteTexture", 0) == 0; });
  EXPECT_EQ(adds, 1);
  EXPECT_EQ(dels, 1);
}

TEST_F(Surface, RefusedVideoOrMissingSpriteIsSkipped) {
  {
    FakeDv dv;
    dv.refuse = true;
    designt* d = loadPrepared(surfaceDocument("video(missing.dv,128)"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->objects[0]->kind, SHAPE_VIDEO);
    EXPECT_EQ(d->objects[0]->bitmap.surface.get(), nullptr);
    lines.clear();
    int ended = -1;
    EXPECT_TRUE(show(d, 0.0f, &ended).empty());
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(lines.empty());
  }
  {
    // A surface name on an update of what stands at a depth (ID -1) names no sprite.
    dznw_document doc = surfaceDocument("plain");
    doc.movies[0].frames[1].commands = {dznw_placeSprite(-1, 3, std::string("video(clip.dv,128)"))};
    FakeDv dv;
    designt* d = loadPrepared(doc, "update.dzn");
    ASSERT_TRUE(d);
    EXPECT_TRUE(dv.calls.empty());
    EXPECT_EQ(d->objects[0]->kind, 0);
    EXPECT_EQ(show(d, 1.0f).size(), 1u);  // the shape draws as an ordinary picture
  }
}

// The real DV library with a video the writer encoded: the surface shows decoded frames.
TEST_F(Surface, RealVideoPlaysThroughTheSurface) {
  dvw_settings s;
  s.width = 32;
  s.height = 16;
  dvw_encoder enc;
  std::string error;
  ASSERT_TRUE(enc.open(s, &error)) << error;
  std::vector<uint8_t> rgb;
  for (int f = 0; f < 10; ++f) {
    ASSERT_TRUE(dvw_procedural("bars", f, s.width, s.height, rgb));
    ASSERT_TRUE(enc.addRGB(rgb.data(), s.width, s.height, s.width * 3, 3, &error)) << error;
  }
  ASSERT_TRUE(enc.finish(&error)) << error;
  const std::vector<uint8_t>& stream = enc.stream();
  write("bars.dv", dvw_build(s.width, s.height, stream.data(), dvw_splitFrames(stream.data(), stream.size())));
  designt* d = loadPrepared(surfaceDocument("video(bars.dv,128)"));
  dvt* v = static_cast<dvt*>(d->objects[0]->bitmap.surface.get());
  ASSERT_TRUE(v);
  ASSERT_EQ(v->numFrames, 10);
  interfaces.time = 1.0f;
  show(d, 0.0f);
  interfaces.time = 1.2f;  // 6 frames due
  lines.clear();
  std::vector<quadt> q = show(d, 1.0f);
  EXPECT_EQ(v->curFrame, 6);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("AddTexture 32x16", 0) == 0; }));
  // A decoded picture is not all zero.
  const uint8_t* px = v->image.raw.get();
  EXPECT_TRUE(std::any_of(px, px + 32 * 16 * 4, [](uint8_t b) { return b != 0; }));
}

}  // namespace
