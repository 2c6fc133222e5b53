// The call-recorder renderer: one line per call with its arguments, the texture contract
// (power-of-two stretch, size put back, handles 1, 2, 3, ...), the quad hook, the stream
// output, and the null renderer that writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/glfixture.h"
#include "render/record/record.h"

using namespace rendertest;

namespace {

// Every test calls the recorder through this function table, so each call goes through the same
// slot any caller would use.
const renderert& rec = record_Interface;

// A function-local static, so the vector exists before any hook runs; collect appends to it and
// the tests read it back.
std::vector<std::string>& lines() {
  static std::vector<std::string> l;
  return l;
}

// The line hook installed in SetUp ignores its user pointer and copies each emitted line, so tests
// compare whole strings.
void collect(const char* line, void*) { lines().push_back(line); }

class Recorder : public ::testing::Test {
 protected:
  // Memory starts first because the fixtures allocate from it; record_reset then restarts the
  // handle counter and camera state, so handles begin at 1 and the camera matrix is identity in
  // each test; clearing output and the quad hook leaves collect as the only consumer.
  void SetUp() override {
    startMemory();
    lines().clear();
    record_reset();
    record_setOutput(nullptr);
    record_setQuadHook(nullptr, nullptr);
    record_setLineHook(collect, nullptr);
  }
  // Removes collect so lines from later code do not land in the shared vector.
  void TearDown() override { record_setLineHook(nullptr, nullptr); }
};

// One call paired with the single line it must produce.
struct CallCase {
  std::function<void()> call;
  std::string line;
};

TEST_F(Recorder, WritesOneLinePerCallWithItsArguments) {
  Mesh cube = makeCube();
  // Eight bytes from the test memory interface hold "box" and its terminator.
  cube.node->name = static_cast<char*>(interfaces.mem->malloc(8));
  std::strcpy(cube.node->name, "box");
  cube.node->flags = NODE_FLAT | NODE_TRANSPARENT;
  // Index 12 begins the last group of four, so 2.5 appears thirteenth in the printed matrix.
  cube.node->matrix.m[12] = 2.5f;
  cube.tex->handle = 7;
  camerat* cam = frontCamera();
  cam->roll = 0.25f;
  lightt* light = alloc<lightt>();
  light->position = {1, 2, 3};
  quadt quad = {};
  for (int i = 0; i < 4; ++i) {
    quad.v[i] = {10.0f * i, 20.0f + i, 99};
    quad.uv[i][0] = 0.25f * i;
    quad.uv[i][1] = 1.0f - 0.25f * i;
  }
  quad.texture = 3;
  quad.color[0] = 1;
  quad.color[1] = 0.5f;
  quad.color[2] = 0;
  // A negative component is passed to renderQuad unchanged and printed as -1.
  quad.color[3] = -1;
  imaget* img = solidImage(4, 4, 1, 2, 3, 4);
  img->texture = 12;
  float matrix[16];
  // Two by two pixels of four bytes; checked at the end to still be all zero, so GetBuffer writes
  // nothing here.
  uint8_t buffer[2 * 2 * 4];

  // Only the wide resizes expect a canvas, and their values fit a centered 4:3 area: 1080*4/3=1440
  // and (1920-1440)/2=240, then 1280*3/4=960 and (1024-960)/2=32. The QueryRenderer case checks
  // its return value inside the lambda.
  const CallCase cases[] = {
      {[] { rec.initSystem(nullptr, 640, 480, 32, 1); }, "initSystem 640 480 32 1"},
      {[] { rec.Resize(800, 600); }, "Resize 800 600"},
      {[] { rec.Resize(1920, 1080); }, "Resize 1920 1080 canvas=240,0,1440,1080"},
      {[] { rec.Resize(1280, 1024); }, "Resize 1280 1024 canvas=0,32,1280,960"},
      {[&] { rec.RenderObject(cube.node, cube.scene); },
       "RenderObject box flags=0x41 faces=12 verts=8 material=0 texture=7 "
       "matrix=[1 0 0 0 0 1 0 0 0 0 1 0 2.5 0 0 1]"},
      {[&] { rec.addObject(cube.node); }, "addObject box faces=12 verts=8"},
      {[&] { rec.DeleteTexture(img); }, "DeleteTexture 12"},
      {[&] { rec.SetCamera(cam); },
       "SetCamera position=(0,-5,0) target=(0,0,0) roll=0.25 fov=1"},
      {[&] { rec.GetCameraMatrix(matrix); }, "GetCameraMatrix"},
      {[&] { rec.GetBuffer(1, 2, 2, 2, buffer); }, "GetBuffer 1 2 2 2"},
      {[] { rec.ShowBuffer(); }, "ShowBuffer"},
      {[] { rec.ClearBuffer(); }, "ClearBuffer"},
      {[] { rec.ClearZBuffer(); }, "ClearZBuffer"},
      {[&] { rec.RenderImage(1.5f, 2, 30, 40, -0.5f, img); },
       "RenderImage 1.5 2 30 40 alpha=-0.5 texture=12"},
      {[&] { rec.SetLight(light, 2); }, "SetLight 2 position=(1,2,3)"},
      {[] { rec.SetLight(nullptr, -1); }, "SetLight -1"},
      {[&] { rec.renderQuad(&quad); },
       "renderQuad texture=3 v=(0,20)(10,21)(20,22)(30,23) uv=(0,1)(0.25,0.75)(0.5,0.5)(0.75,0.25) "
       "color=(1,0.5,0,-1)"},
      {[] { rec.setViewport(320, 0, 320, 240); }, "setViewport 320 0 320 240"},
      {[] { rec.resetViewport(); }, "resetViewport"},
      {[] { EXPECT_STREQ(rec.QueryRenderer(), "KYR call recorder v0.1"); }, "QueryRenderer"},
      {[] { rec.Close(); }, "Close"},
  };
  // Clearing before each call lets the size check prove exactly one line per call; ASSERT stops
  // before indexing an empty vector and reports the expected line.
  for (const CallCase& c : cases) {
    lines().clear();
    c.call();
    ASSERT_EQ(lines().size(), 1u) << c.line;
    EXPECT_EQ(lines()[0], c.line);
  }
  // A node without a name, and one without an object.
  cube.node->name = nullptr;
  // A nameless node prints "-" for its name; once the object is gone the face and vertex counts
  // are dropped too.
  lines().clear();
  rec.addObject(cube.node);
  cube.node->object = nullptr;
  rec.addObject(cube.node);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], "addObject - faces=12 verts=8");
  EXPECT_EQ(lines()[1], "addObject -");
  for (uint8_t b : buffer) EXPECT_EQ(b, 0);
}

TEST_F(Recorder, AddTextureKeepsTheContractAndNumbersHandles) {
  imaget* a = solidImage(300, 200, 9, 9, 9, 9);
  imaget* b = makeImage(64, 32, IMAGE_BGRA);
  imaget* c = makeImage(1, 1);
  // Handles follow call order, 1 to 3; 300x200 stretches to the next powers of two, 512x256, while
  // 64x32 keeps its size, and width and height are put back afterwards.
  rec.AddTexture(a, 0);
  rec.AddTexture(b, 1);
  rec.AddTexture(c, 0);
  EXPECT_EQ(a->texture, 1u);
  EXPECT_EQ(b->texture, 2u);
  EXPECT_EQ(c->texture, 3u);
  EXPECT_EQ(a->width, 300);
  EXPECT_EQ(a->height, 200);
  ASSERT_EQ(lines().size(), 3u);
  EXPECT_EQ(lines()[0], "AddTexture 300x200 -> 512x256 mip=0 rgba handle=1");
  EXPECT_EQ(lines()[1], "AddTexture 64x32 -> 64x32 mip=1 bgra handle=2");
  EXPECT_EQ(lines()[2], "AddTexture 1x1 -> 1x1 mip=0 rgba handle=3");
  // raw now holds what the image library's stretch makes of the picture.
  imaget* same = solidImage(300, 200, 9, 9, 9, 9);
  // Stretches an identical image directly; equal 512*256*4 bytes show AddTexture uses the same
  // image-library stretch for raw.
  interfaces.image->adjustTo2n(same);
  ASSERT_EQ(same->width, 512);
  EXPECT_EQ(std::memcmp(a->raw.get(), same->raw.get(), 512 * 256 * 4), 0);
  // After the reset the null renderer takes handle 1 and the recorder then takes 2.
  record_reset();
  imaget* d = makeImage(2, 2);
  record_nullInterface.AddTexture(d, 0);
  EXPECT_EQ(d->texture, 1u);
  rec.AddTexture(d, 0);
  EXPECT_EQ(d->texture, 2u) << "one counter for both tables";
}

std::vector<quadt>& hooked() {
  static std::vector<quadt> q;
  return q;
}

TEST_F(Recorder, QuadHookSeesEveryQuadBeforeItsLine) {
  hooked().clear();
  // 99 is a sentinel; the hook stores the line count at the moment it runs, so 0 shows it ran
  // before the renderQuad line was added.
  size_t linesAtHook = 99;
  record_setQuadHook(
      [](const quadt* q, void* user) {
        // Copies the quad so the checks below do not depend on the caller's pointer.
        hooked().push_back(*q);
        *static_cast<size_t*>(user) = lines().size();
      },
      &linesAtHook);
  quadt q = {};
  q.texture = 42;
  q.color[3] = 0.5f;
  rec.renderQuad(&q);
  ASSERT_EQ(hooked().size(), 1u);
  EXPECT_EQ(hooked()[0].texture, 42u);
  EXPECT_EQ(hooked()[0].color[3], 0.5f);
  EXPECT_EQ(linesAtHook, 0u);
  EXPECT_EQ(lines().size(), 1u);
  // With no line output at all the hook still runs.
  record_setLineHook(nullptr, nullptr);
  rec.renderQuad(&q);
  EXPECT_EQ(hooked().size(), 2u);
  record_setQuadHook(nullptr, nullptr);
}

TEST_F(Recorder, StreamOutputEndsEachLine) {
  // The line hook is removed so the temporary file is the only output.
  record_setLineHook(nullptr, nullptr);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  record_setOutput(f);
  rec.ClearBuffer();
  rec.Resize(4, 3);
  record_setOutput(nullptr);
  rec.ShowBuffer();  // goes nowhere
  // Writing left the position at the end; reading at most 63 bytes keeps a terminator.
  std::rewind(f);
  char text[64] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  // Each line ends in a newline, and ShowBuffer is absent because output was cleared first.
  EXPECT_EQ(std::string(text, n), "ClearBuffer\nResize 4 3\n");
}

TEST_F(Recorder, NullRendererWritesNothing) {
  FILE* f = std::tmpfile();
  record_setOutput(f);
  const renderert& nul = record_nullInterface;
  Mesh plane = makePlane();
  quadt q = {};
  // initSystem still reports success although nothing is written.
  EXPECT_NE(nul.initSystem(nullptr, 640, 480, 32, 0), 0u);
  nul.Resize(640, 480);
  nul.ClearBuffer();
  nul.renderQuad(&q);
  nul.RenderObject(plane.node, plane.scene);
  nul.SetLight(nullptr, -1);
  nul.ShowBuffer();
  EXPECT_STREQ(nul.QueryRenderer(), "KYR null renderer v0.1");
  EXPECT_TRUE(lines().empty());
  // Position zero means nothing reached the stream.
  EXPECT_EQ(std::ftell(f), 0);
  record_setOutput(nullptr);
  std::fclose(f);
  // Every slot is filled.
  const void* const* slots = reinterpret_cast<const void* const*>(&nul);
  // Reads each pointer-sized slot of the table and checks that it is set; the failing index is
  // printed.
  for (size_t i = 0; i < sizeof(renderert) / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr) << i;
  slots = reinterpret_cast<const void* const*>(&rec);
  for (size_t i = 0; i < sizeof(renderert) / sizeof(void*); ++i) EXPECT_NE(slots[i], nullptr) << i;
}

TEST_F(Recorder, CameraMatrixIsIdentityUntilACameraIsSet) {
  float m[16];
  rec.GetCameraMatrix(m);
  // i % 5 == 0 selects 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f);
  rec.SetCamera(frontCamera());
  rec.GetCameraMatrix(m);
  EXPECT_FLOAT_EQ(m[14], -5.0f);
  EXPECT_FLOAT_EQ(m[6], -1.0f);
  // The reset drops the camera, so the translation entry returns to 0.
  record_reset();
  rec.GetCameraMatrix(m);
  EXPECT_EQ(m[14], 0.0f);
}

}  // namespace
