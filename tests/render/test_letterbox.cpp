// The canvas in client areas of other shapes: the rectangle arithmetic, and the OpenGL
// renderer's pixels read back at 4:3, 16:9 and 5:4 for quads, images and a viewport set with
// setViewport. A 4:3 area draws what it always drew; any other area draws the same picture in
// the centred 4:3 rectangle and nothing else.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/window.h"
#include "render/glfixture.h"
#include "render/letterbox.h"
#include "render/opengl/kyr_opengl.h"

using namespace rendertest;

namespace {

const renderert& gl = kyr_glInterface;

// ---- the rectangle -------------------------------------------------------------------------

struct RectCase {
  int clientW, clientH, canvasW, canvasH;
  kyr_rectt expect;
};

TEST(CanvasRect, LargestCentredRectangleOfTheCanvasShape) {
  const RectCase cases[] = {
      {640, 480, 640, 480, {0, 0, 640, 480}},       // the canvas itself
      {800, 600, 640, 480, {0, 0, 800, 600}},       // 4:3: the whole area
      {1920, 1080, 640, 480, {240, 0, 1440, 1080}},  // 16:9: bars left and right
      {1280, 1024, 640, 480, {0, 32, 1280, 960}},    // 5:4: bars above and below
      {1280, 720, 640, 480, {160, 0, 960, 720}},
      {854, 480, 640, 480, {107, 0, 640, 480}},      // odd bar pixel on the right
      {640, 481, 640, 480, {0, 0, 640, 480}},        // odd bar pixel at the bottom
      {641, 480, 640, 480, {0, 0, 640, 480}},
      {100, 100, 640, 480, {0, 12, 100, 75}},
      {1366, 768, 640, 480, {171, 0, 1024, 768}},
      {1000, 1, 640, 480, {499, 0, 1, 1}},           // 1.33 pixels wide: truncated
      {1, 1000, 640, 480, {0, 500, 1, 0}},           // too thin for a pixel of height
      {0, 600, 640, 480, {0, 0, 0, 0}},              // minimised
      {800, 0, 640, 480, {0, 0, 0, 0}},
      {-5, 600, 640, 480, {0, 0, 0, 0}},
      {800, 450, 0, 0, {0, 0, 800, 450}},            // no canvas yet: the whole area
      {65535, 65535, 640, 480, {0, 8192, 65535, 49151}},  // largest sizes the window reports
      {300, 300, 200, 100, {0, 75, 300, 150}},       // any canvas shape
  };
  for (const RectCase& c : cases) {
    kyr_rectt r = kyr_canvasRect(c.clientW, c.clientH, c.canvasW, c.canvasH);
    SCOPED_TRACE(testing::Message() << c.clientW << "x" << c.clientH << " canvas " << c.canvasW
                                    << "x" << c.canvasH);
    EXPECT_EQ(r.x, c.expect.x);
    EXPECT_EQ(r.y, c.expect.y);
    EXPECT_EQ(r.width, c.expect.width);
    EXPECT_EQ(r.height, c.expect.height);
    if (c.clientW > 0 && c.clientH > 0) {
      EXPECT_GE(r.x, 0);
      EXPECT_LE(r.x + r.width, c.clientW);
      EXPECT_GE(r.y, 0);
      EXPECT_LE(r.y + r.height, c.clientH);
      EXPECT_EQ(kyr_rectBottom(r, c.clientH), c.clientH - r.y - r.height);
    }
  }
  EXPECT_TRUE(kyr_rectIsWhole(kyr_canvasRect(800, 600, 640, 480), 800, 600));
  EXPECT_FALSE(kyr_rectIsWhole(kyr_canvasRect(641, 480, 640, 480), 641, 480));
}

// ---- the OpenGL renderer -------------------------------------------------------------------

// The shared 640 x 480 window made width x height, and the renderer told so, as a size
// message would.
void resizeTo(int width, int height) {
  plat_placeWindow(glWindow(), 0, 0, width, height);
  int cw = 0, ch = 0;
  plat_getClientSize(glWindow(), &cw, &ch);
  ASSERT_EQ(cw, width);
  ASSERT_EQ(ch, height);
  gl.Resize(width, height);
}

class Letterbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(glWindow(), nullptr) << "no OpenGL window under the offscreen driver";
  }
  void TearDown() override {
    resizeTo(640, 480);
    gl.resetViewport();
  }
};

// A whole client area, RGBA rows top row first, read without the renderer.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * width + x) * 4];
  }
};

Frame readClient(int width, int height) {
  Frame f;
  f.width = width;
  f.height = height;
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  f.rgba.resize(rows.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(&rows[static_cast<size_t>(height - 1 - y) * width * 4], width * 4,
                &f.rgba[static_cast<size_t>(y) * width * 4]);
  return f;
}

struct Textures {
  imaget* white;
  imaget* checker;
};

const Textures& textures() {
  static Textures t = [] {
    Textures made;
    // Large enough that the clamped border fades only the outermost pixel or two.
    made.white = solidImage(64, 64, 255, 255, 255, 255);
    gl.AddTexture(made.white, 0);
    made.checker = makeImage(4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        bool on = (x + y) % 2 == 0;
        setPixel(made.checker, x, y, on ? 250 : 10, 120, on ? 30 : 200, 255);
      }
    gl.AddTexture(made.checker, 0);
    return made;
  }();
  return t;
}

// One frame with something of everything the canvas rules cover: an opaque quad reaching
// past the canvas's top-left corner, a blended quad, an image, and a viewport set with
// setViewport that reaches past the canvas's right edge, filled by a quad and a lit cube.
void drawComposition() {
  const Textures& t = textures();
  gl.resetViewport();
  gl.ClearBuffer();
  glClear(GL_DEPTH_BUFFER_BIT);
  quadt red = rectQuad(-60, -40, 200, 150, t.white->texture, 1, 0, 0, -1);
  gl.renderQuad(&red);
  gl.RenderImage(380, 250, 220, 180, -1.0f, t.checker);
  gl.RenderImage(60, 300, 160, 120, 0.5f, t.checker);
  gl.setViewport(420, 60, 300, 200);
  quadt fill = rectQuad(0, 0, 640, 480, t.white->texture, 0, 0.5f, 0.25f, -1);
  gl.renderQuad(&fill);
  gl.ClearZBuffer();
  Mesh cube = makeCube();
  cube.tex->handle = t.checker->texture;
  lightt* light = alloc<lightt>();
  light->position = {-3, 4, -2};
  gl.SetCamera(frontCamera());
  gl.SetLight(light, 0);
  gl.RenderObject(cube.node, cube.scene);
  gl.SetLight(nullptr, -1);
  gl.resetViewport();
  quadt glow = rectQuad(100, 200, 560, 260, t.white->texture, 0.2f, 0.3f, 1.0f, 0.6f);
  gl.renderQuad(&glow);
}

// At 4:3 the canvas rules give the pixels they always gave: canvas (x, y) is pixel (x * s,
// y * s) and nothing moves.
TEST_F(Letterbox, FourThreeAreaDrawsExactlyTheCanvasRules) {
  resizeTo(960, 720);  // scale 1.5
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[1], 0);
  EXPECT_EQ(vp[2], 960);
  EXPECT_EQ(vp[3], 720);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "nothing to cut off at 4:3";
  drawComposition();
  Frame f = readClient(960, 720);
  // The red quad covers canvas [0, 200) x [0, 150): pixels [0, 300) x [0, 225), its last
  // pixels faded by the texture's clamped border.
  for (auto [x, y] : {std::pair{0, 0}, {296, 0}, {0, 221}, {296, 221}}) {
    const uint8_t* p = f.at(x, y);
    EXPECT_EQ(p[0], 255) << x << "," << y;
    EXPECT_EQ(p[1], 0) << x << "," << y;
  }
  EXPECT_GT(f.at(299, 100)[0], 0);
  EXPECT_EQ(f.at(300, 100)[0], 0);
  EXPECT_GT(f.at(100, 224)[0], 0);
  EXPECT_EQ(f.at(100, 225)[0], 0);
  // The viewport (420, 60, 300, 200) in canvas units: pixels x from 630, y from 90 down to
  // 390, reaching the area's right edge.
  gl.setViewport(420, 60, 300, 200);
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 630);
  EXPECT_EQ(vp[1], 720 - 390);
  EXPECT_EQ(vp[2], 450);
  EXPECT_EQ(vp[3], 300);
  gl.resetViewport();
  EXPECT_EQ(f.at(959, 100)[1], 128) << "the viewport's fill reaches the area's edge";
  EXPECT_EQ(f.at(629, 100)[1], 0) << "and starts at its left edge";
  EXPECT_GT(f.at(630, 100)[1], 0);
}

struct ShapeCase {
  const char* name;
  int width, height;  // client area
  int x, y;           // where the 960 x 720 canvas rectangle lies in it
};

// 16:9 and 5:4 areas around a 960 x 720 canvas rectangle: inside it the very pixels of the
// 4:3 frame, outside it black, although the picture reaches past the canvas.
TEST_F(Letterbox, OtherShapesDrawTheSamePictureCentredWithBlackBars) {
  resizeTo(960, 720);
  drawComposition();
  const Frame reference = readClient(960, 720);
  const ShapeCase cases[] = {
      {"16:9", 1280, 720, 160, 0},
      {"5:4", 960, 768, 0, 24},
      {"wider with an odd bar pixel", 1281, 720, 160, 0},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    resizeTo(c.width, c.height);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // Something left in the bars from before must be cleared by ClearBuffer.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    drawComposition();
    Frame f = readClient(c.width, c.height);
    size_t differing = 0, lit = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const uint8_t* p = f.at(x, y);
        int rx = x - c.x, ry = y - c.y;
        if (rx >= 0 && ry >= 0 && rx < 960 && ry < 720) {
          const uint8_t* q = reference.at(rx, ry);
          // Interpolated colours may round one level apart where the offset changes the
          // arithmetic; a misplaced edge is far more than that.
          bool far = false;
          for (int k = 0; k < 4; ++k) far |= std::abs(p[k] - q[k]) > 1;
          differing += far;
        } else {
          lit += p[0] || p[1] || p[2] || p[3];
        }
      }
    EXPECT_EQ(differing, 0u) << "canvas pixels that differ from the 4:3 frame";
    EXPECT_EQ(lit, 0u) << "bar pixels that are not black";
  }
}

// The canvas-to-pixel rules measured in the rectangle: setViewport, resetViewport and
// GetBuffer's origin on 16:9 and 5:4 areas.
TEST_F(Letterbox, ViewportAndReadBackCountFromTheCanvasRectangle) {
  struct Case {
    int width, height;
    float x, y, w, h;
    int expect[4];    // setViewport's viewport
    int reset[4];     // resetViewport's
  };
  const Case cases[] = {
      {1280, 720, 0, 0, 640, 480, {160, 0, 960, 720}, {160, 0, 960, 720}},
      {1280, 720, 320, 0, 320, 240, {640, 360, 480, 360}, {160, 0, 960, 720}},
      {1280, 1024, 320, 0, 320, 240, {640, 512, 640, 480}, {0, 32, 1280, 960}},
      {1280, 1024, 10, 10, 100, 100, {20, 32 + 740, 200, 200}, {0, 32, 1280, 960}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    resizeTo(c.width, c.height);
    gl.setViewport(c.x, c.y, c.w, c.h);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vp[i], c.expect[i]) << "field " << i;
    gl.resetViewport();
    glGetIntegerv(GL_VIEWPORT, vp);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(vp[i], c.reset[i]) << "field " << i;
    // Mark the rectangle's bottom-left pixel and the bar pixel just left of or below it.
    gl.ClearBuffer();
    const int bottom = c.reset[1], left = c.reset[0];
    glScissor(left, bottom, 1, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t px[4 * 2];
    gl.GetBuffer(0, 0, 1, 1, px);
    EXPECT_EQ(px[2], 255) << "GetBuffer (0, 0) is the rectangle's bottom-left pixel";
    // Negative coordinates reach into the bars.
    if (left > 0) gl.GetBuffer(-1, 0, 2, 1, px);
    else gl.GetBuffer(0, -1, 1, 2, px);
    EXPECT_EQ(px[2], 0) << "bar";
    EXPECT_EQ(px[6], 255) << "rectangle";
    gl.Resize(c.width, c.height);  // scissor box back to the rectangle
  }
}

// The 3D projection of Resize takes the rectangle's shape, as it takes a 4:3 window's.
TEST_F(Letterbox, ResizeProjectionHasTheRectangleShape) {
  resizeTo(1280, 720);
  float p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  EXPECT_NEAR(p[5] / p[0], 960.0f / 720.0f, 1e-5);
}

}  // namespace
