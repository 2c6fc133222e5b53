// The OpenGL renderer on Mesa's software rasteriser: pixels read back after clearing, quad
// blending, viewport arithmetic, texture upload and mipmaps, read-back order, mesh drawing
// with each node flag and the state each call leaves, lights and camera.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/opengl/kyr_opengl.h"
#include "render/record/record.h"
#include "render/glfixture.h"
#include "support/testsupport.h"

using namespace rendertest;

namespace {

// Every call goes to the same renderer object that glWindow started on the shared window, so GL
// state left by one test carries into the next unless SetUp or the test resets it.
const renderert& gl = kyr_glInterface;

// Each test begins at 640 x 480 with the whole-window viewport, because several tests resize the
// canvas (800 x 600, 320 x 240) or set a partial viewport and do not undo it themselves.
class OpenGL : public ::testing::Test {
 protected:
  void SetUp() override {
    // Under a driver without OpenGL, glWindow yields null and every test here stops at this
    // assertion instead of calling into a renderer with no context.
    ASSERT_NE(glWindow(), nullptr) << "no OpenGL window under the offscreen driver";
    gl.Resize(640, 480);
    gl.resetViewport();
  }
};

// Reads one integer of GL state, such as a matrix stack depth; if the query writes nothing, the
// result is 0.
int matrixDepth(GLenum which) {
  GLint d = 0;
  glGetIntegerv(which, &d);
  return d;
}

// Matrices are compared as 16 column-major floats; a tolerance of 0 demands bit-for-bit equality,
// which is how the tests check that a matrix was restored and not rebuilt.
void expectMatrixNear(const float* a, const float* b, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

TEST_F(OpenGL, BannerAndClearBufferGivesBlack) {
  EXPECT_STREQ(gl.QueryRenderer(), "KYR OpenGL Renderer v0.02.");
  // The buffer is first cleared to a visible colour, so a ClearBuffer that did nothing would leave
  // non-zero bytes behind.
  clearTo(0.3f, 0.6f, 0.9f, 1.0f);
  gl.ClearBuffer();
  // Prefilled with 0xAB so that any byte GetBuffer failed to write also fails the check; all four
  // channels, alpha included, must come back 0.
  std::vector<uint8_t> frame(640 * 480 * 4, 0xAB);
  gl.GetBuffer(0, 0, 640, 480, frame.data());
  for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0) << "byte " << i;
}

TEST_F(OpenGL, ClearZBufferClearsDepthOnly) {
  // Colour 0.2 gives red 51 (0.2 x 255); depth is then set to 0.25, so a ClearZBuffer that did
  // nothing would read 0.25 rather than 1.0.
  clearTo(0.2f, 0.2f, 0.2f, 1.0f);
  glClearDepth(0.25);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  // A white clear colour is left current so that a colour clear by ClearZBuffer would turn the
  // pixel to 255.
  glClearColor(1, 1, 1, 1);  // must not be used
  gl.ClearZBuffer();
  float depth = 0;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_FLOAT_EQ(depth, 1.0f);
  Pixel p = canvasPixel(10, 10);
  EXPECT_EQ(p.r, 51);
}

TEST_F(OpenGL, GetBufferIsBgraBottomRowFirst) {
  clearTo(0, 0, 0, 0);
  glEnable(GL_SCISSOR_TEST);
  // Window row 0 gets opaque red and row 1 gets green with alpha 0.2 (51); reading two rows from
  // row 0 shows both the row order and the channel order.
  glScissor(5, 0, 1, 1);  // bottom row of the window
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(5, 1, 1, 1);
  glClearColor(0.0f, 1.0f, 0.0f, 0.2f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  uint8_t out[8];
  gl.GetBuffer(5, 0, 1, 2, out);
  // Red comes out as B, G, R, A = 0, 0, 255, 255, and green as 0, 255, 0, 51, with the bottom row
  // first.
  const uint8_t expect[8] = {0, 0, 255, 255, 0, 255, 0, 51};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << "byte " << i;
}

// ---- viewport ------------------------------------------------------------------------------

struct ViewportCase {
  int winW, winH;
  float x, y, w, h;
  int expect[4];
};

TEST_F(OpenGL, SetViewportScalesCanvasToWindowAndFlipsY) {
  // Worked example for the third case: at 800 x 600 the scale is 1.25, so x = 10 x 1.25 = 12.5 and
  // flipped y = 600 - (10 + 100) x 1.25 = 462.5; both are truncated to 12 and 462. The fourth case
  // works the same way at scale 0.5.
  const ViewportCase cases[] = {
      {640, 480, 320, 0, 320, 240, {320, 240, 320, 240}},
      {800, 600, 0, 0, 640, 480, {0, 0, 800, 600}},
      {800, 600, 10, 10, 100, 100, {12, 462, 125, 125}},  // 12.5, 462.5: truncated
      {320, 240, 101, 34, 63, 77, {50, 184, 31, 38}},      // 50.5, 184.5, 31.5, 38.5
  };
  for (const ViewportCase& c : cases) {
    // The window size passed to Resize sets the canvas-to-pixel scale, so it is applied before
    // each case; the fixture brings 640 x 480 back for the next test.
    gl.Resize(c.winW, c.winH);
    gl.setViewport(c.x, c.y, c.w, c.h);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(vp[i], c.expect[i]) << "window " << c.winW << "x" << c.winH << " field " << i;
    // After a partial viewport, resetViewport must cover the whole window at whatever size Resize
    // gave it.
    gl.resetViewport();
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], c.winW);
    EXPECT_EQ(vp[3], c.winH);
  }
}

TEST_F(OpenGL, ResizeSetsViewportProjectionAndDepthFunction) {
  // Depth function and matrix mode are left in other states first, so the checks below prove that
  // Resize sets them itself.
  glDepthFunc(GL_ALWAYS);
  glMatrixMode(GL_PROJECTION);
  gl.Resize(800, 600);
  GLint vp[4], mode, func;
  glGetIntegerv(GL_VIEWPORT, vp);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  EXPECT_EQ(vp[2], 800);
  EXPECT_EQ(vp[3], 600);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_EQ(func, GL_LEQUAL);
  float p[16], mv[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  // Expected perspective terms: a 45 degree vertical field of view (f is the cotangent of 22.5
  // degrees, about 2.414), aspect 800/600 in p[0], and near 0.1 and far 1000 in p[14].
  float f = 1.0f / std::tan(22.5f * 3.14159265f / 180.0f);
  EXPECT_NEAR(p[5], f, 1e-4);
  EXPECT_NEAR(p[0], f / (800.0f / 600.0f), 1e-4);
  EXPECT_NEAR(p[14], 2 * 1000.0 * 0.1 / (0.1 - 1000.0), 1e-4);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Resize must leave an identity model-view with model-view selected, which is exactly what the
  // exact comparison checks.
  expectMatrixNear(mv, identity, 0);
}

// A size that reached Resize before the context existed places the canvas once it does, even
// when the drawable still has another size (window systems that resize asynchronously): 200 x
// 100 is wider than 4:3, so the canvas is the centred 133 x 100.
// Runs in a child process: it makes a second context.
static void startWithEarlySize() {
  rendertest::startMemory();
  static plat_windowClasst wc = {rendertest::ignoreMessages, "early size"};
  // The new window is 320 x 240 while the size given to Resize below is 200 x 100, so the viewport
  // can only come from the recorded size and not from the drawable.
  plat_windowt* w = plat_createWindow(plat_registerClass(&wc), "early size", 0, 0, 320, 240);
  // Resize runs before initSystem has made any context; the expected viewport is 4:3 at height
  // 100, which is 133.33 truncated to 133 wide, at x = (200 - 133) / 2 = 33.5, truncated to 33.
  kyr_glInterface.Resize(200, 100);
  // Exit code 2 means the window or context could not be made; code 1 means the viewport was
  // wrong; only code 0 passes.
  if (!w || !kyr_glInterface.initSystem(w, 640, 480, 32, 0)) std::exit(2);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  std::exit(vp[0] == 33 && vp[1] == 0 && vp[2] == 133 && vp[3] == 100 ? 0 : 1);
}

TEST(OpenGLStart, SizeRecordedBeforeInitBecomesTheViewport) {
  // EXPECT_EXIT runs the start-up in a child process, so the second window and context never
  // replace the shared one; the empty pattern accepts any output.
  EXPECT_EXIT(startWithEarlySize(), ::testing::ExitedWithCode(0), "");
}

// ---- quads ---------------------------------------------------------------------------------

quadt squareQuad(uint32_t texture, float r, float g, float b, float a) {
  // The square covers canvas [100, 300) on both axes; the tests sample (200, 200) inside it and
  // (350, 200) outside it.
  return rectQuad(100, 100, 300, 300, texture, r, g, b, a);
}

struct QuadCase {
  // A negative tint alpha asks for an opaque quad. src and dst are the blend factors expected to
  // be left set, and blend says whether the colour is actually mixed with the background.
  const char* name;
  float tint[4];
  GLenum src, dst;
  bool blend;
};

TEST_F(OpenGL, RenderQuadBlendsByAlpha) {
  // Texel (200, 100, 50, 128) over the background (51, 102, 153, 255).
  imaget* tex = solidImage(2, 2, 200, 100, 50, 128);
  gl.AddTexture(tex, 0);
  // The background 51, 102, 153 is the clear colour 0.2, 0.4, 0.6 times 255.
  const float bg[3] = {51, 102, 153}, texel[4] = {200, 100, 50, 128};
  const QuadCase cases[] = {
      {"opaque", {1, 1, 1, -1.0f}, GL_SRC_ALPHA, GL_ONE, false},
      {"opaque tinted", {0.5f, 1, 1, -1.0f}, GL_SRC_ALPHA, GL_ONE, false},
      {"premultiplied", {1, 1, 1, 1.0f}, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true},
      {"additive half", {1, 1, 1, 0.5f}, GL_SRC_ALPHA, GL_ONE, true},
      {"additive 0.999", {1, 1, 1, 0.999f}, GL_SRC_ALPHA, GL_ONE, true},
  };
  for (const QuadCase& c : cases) {
    SCOPED_TRACE(c.name);
    clearTo(0.2f, 0.4f, 0.6f, 1.0f);
    // Both blend factors are set to ZERO beforehand, so the factors read back afterwards can only
    // come from renderQuad, even in the opaque cases.
    glBlendFunc(GL_ZERO, GL_ZERO);
    quadt q = squareQuad(tex->texture, c.tint[0], c.tint[1], c.tint[2], c.tint[3]);
    gl.renderQuad(&q);
    GLint src, dst;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(static_cast<GLenum>(src), c.src);
    EXPECT_EQ(static_cast<GLenum>(dst), c.dst);
    // Source alpha is texel alpha times tint alpha. For "additive half": 128/255 x 0.5 = 0.251, so
    // red = 200 x 0.251 + 51 = 101. For "premultiplied": srcA = 0.502, so red = 200 + 51 x 0.498 =
    // 225. The tint's alpha scales only the blending, never s.
    float srcA = texel[3] / 255.0f * (c.tint[3] < 0 ? 0.0f : c.tint[3]);
    float expect[3];
    for (int i = 0; i < 3; ++i) {
      float s = texel[i] * c.tint[i];
      if (!c.blend)
        expect[i] = s;
      else if (c.src == GL_ONE)
        expect[i] = s + bg[i] * (1 - srcA);
      else
        expect[i] = s * srcA + bg[i];
      // The framebuffer saturates, so an additive sum above 255 reads back as 255.
      if (expect[i] > 255) expect[i] = 255;
    }
    // The outside pixel must keep the exact background, which shows that the quad drew nothing
    // past its own rectangle.
    Pixel in = canvasPixel(200, 200), out = canvasPixel(350, 200);
    EXPECT_NEAR(in.r, expect[0], 2);
    EXPECT_NEAR(in.g, expect[1], 2);
    EXPECT_NEAR(in.b, expect[2], 2);
    EXPECT_EQ(out.r, 51);
    EXPECT_EQ(out.g, 102);
    EXPECT_EQ(out.b, 153);
  }
  gl.DeleteTexture(tex);
}

// What renderQuad and RenderImage leave behind: no lighting, culling or blending; depth test
// and depth writes on; texturing on; model-view selected; both matrix stacks as they were.
void expect2DStateLeft(int mvDepth, int projDepth, const float* proj) {
  // Every flag checked here was set to the opposite state by the caller before the call, so each
  // check proves the call changed that flag.
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  GLboolean mask;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_TRUE(mask);
  GLint mode;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  EXPECT_EQ(matrixDepth(GL_MODELVIEW_STACK_DEPTH), mvDepth);
  EXPECT_EQ(matrixDepth(GL_PROJECTION_STACK_DEPTH), projDepth);
  float p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  // With a tolerance of 0 the projection must be the very matrix the caller had, which means the
  // 2D call saved and restored it; the stack depths checked above must also be unchanged.
  expectMatrixNear(p, proj, 0);
}

TEST_F(OpenGL, TwoDimensionalCallsLeaveTheirState) {
  imaget* tex = solidImage(2, 2, 255, 255, 255, 255);
  gl.AddTexture(tex, 0);
  const float alphas[] = {-1.0f, 1.0f, 0.5f};
  // Both 2D entry points are run with each alpha mode: opaque (-1), premultiplied (1) and additive
  // (0.5).
  for (int kind = 0; kind < 2; ++kind)
    for (float a : alphas) {
      SCOPED_TRACE(std::string(kind ? "RenderImage " : "renderQuad ") + std::to_string(a));
      // Resize gives a known projection before the state is spoiled below.
      gl.Resize(640, 480);
      glEnable(GL_LIGHTING);
      glEnable(GL_CULL_FACE);
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
      float proj[16];
      glGetFloatv(GL_PROJECTION_MATRIX, proj);
      // Depths and projection are captured after Resize and just before the call, so they are the
      // values the call must give back.
      int mv = matrixDepth(GL_MODELVIEW_STACK_DEPTH), pj = matrixDepth(GL_PROJECTION_STACK_DEPTH);
      if (kind) {
        gl.RenderImage(10, 10, 50, 50, a, tex);
      } else {
        quadt q = squareQuad(tex->texture, 1, 1, 1, a);
        gl.renderQuad(&q);
      }
      expect2DStateLeft(mv, pj, proj);
    }
  gl.DeleteTexture(tex);
}

TEST_F(OpenGL, RenderImageAlphaRules) {
  imaget* tex = solidImage(2, 2, 200, 100, 50, 255);
  gl.AddTexture(tex, 0);
  struct {
    float alpha;
    int expectR;
  } cases[] = {{-0.5f, 200}, {0.0f, 51}, {0.5f, 126}, {1.0f, 200}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.alpha);
    clearTo(0.2f, 0.4f, 0.6f, 1.0f);
    gl.RenderImage(100, 100, 200, 100, c.alpha, tex);
    EXPECT_NEAR(canvasPixel(150, 150).r, c.expectR, 2);
    // The image spans canvas y from 100 to 200, so y = 250 must keep the background red of 51.
    EXPECT_EQ(canvasPixel(150, 250).r, 51);  // below the image
  }
  gl.DeleteTexture(tex);
}

// ---- textures ------------------------------------------------------------------------------

TEST_F(OpenGL, AddTextureStretchesRawAndKeepsRecordedSize) {
  // makeImage reserves room for the stretch to 512 x 257 x 4 bytes; the channels encode each
  // pixel's position so that a misplaced texel would be detected.
  imaget* img = makeImage(300, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) setPixel(img, x, y, x & 0xFF, y & 0xFF, (x + y) & 0xFF, 255);
  // The block's address is kept so the test can show that AddTexture writes into the same raw
  // block rather than swapping in a new one.
  uint8_t* raw = img->raw;
  // id and flags are set to values of the test's choosing only so that the checks below can show
  // AddTexture leaves them alone.
  img->id = 77;
  img->flags = 0x100;
  gl.AddTexture(img, 0);
  EXPECT_EQ(img->width, 300);
  EXPECT_EQ(img->height, 200);
  EXPECT_EQ(img->id, 77);
  EXPECT_EQ(img->flags, 0x100u);
  EXPECT_EQ(img->raw.get(), raw);
  ASSERT_TRUE(glIsTexture(img->texture));
  GLint w, h;
  glBindTexture(GL_TEXTURE_2D, img->texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  // 300 x 200 is stretched to the next powers of two, 512 x 256, while the record keeps its own
  // width and height.
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  // The texture is raw as it is now: 512 x 256 stretched pixels.
  std::vector<uint8_t> texels(512 * 256 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // The uploaded level 0 equals raw byte for byte, so after AddTexture raw holds the stretched 512
  // x 256 pixels.
  EXPECT_EQ(std::memcmp(texels.data(), raw, texels.size()), 0);
  gl.DeleteTexture(img);
  // After DeleteTexture, the name stored in the record no longer refers to a GL texture.
  EXPECT_FALSE(glIsTexture(img->texture));
}

TEST_F(OpenGL, AddTextureChannelOrderFollowsBgraFlag) {
  for (uint32_t flags : {0u, static_cast<uint32_t>(IMAGE_BGRA)}) {
    imaget* img = makeImage(1, 1, flags);
    setPixel(img, 0, 0, 10, 20, 30, 40);
    gl.AddTexture(img, 0);
    uint8_t rgba[4];
    glBindTexture(GL_TEXTURE_2D, img->texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // With IMAGE_BGRA the stored bytes 10, 20, 30, 40 read back as R = 30 and B = 10; without the
    // flag they come back in stored order. Green and alpha stay put in both cases.
    if (flags) {
      EXPECT_EQ(rgba[0], 30);
      EXPECT_EQ(rgba[2], 10);
    } else {
      EXPECT_EQ(rgba[0], 10);
      EXPECT_EQ(rgba[2], 30);
    }
    EXPECT_EQ(rgba[1], 20);
    EXPECT_EQ(rgba[3], 40);
    gl.DeleteTexture(img);
  }
}

struct MipCase {
  int w, h;
  // levels holds the expected width and height of each mip level, from level 0 down to 1 x 1.
  std::vector<std::pair<int, int>> levels;
};

TEST_F(OpenGL, MipChainIsPointSampledDownToOnePixel) {
  const MipCase cases[] = {
      {1, 1, {{1, 1}}},
      {1, 4, {{1, 4}, {1, 2}, {1, 1}}},
      {4, 2, {{4, 2}, {2, 1}, {1, 1}}},
      {8, 8, {{8, 8}, {4, 4}, {2, 2}, {1, 1}}},
  };
  for (const MipCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    imaget* img = makeImage(c.w, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) setPixel(img, x, y, x * 16, y * 16, x * 16 + y, 200);
    // A second argument of 1 asks for the mip chain, with trilinear minification and repeat
    // wrapping.
    gl.AddTexture(img, 1);
    glBindTexture(GL_TEXTURE_2D, img->texture);
    GLint p;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &p);
    EXPECT_EQ(p, GL_LINEAR_MIPMAP_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &p);
    EXPECT_EQ(p, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &p);
    EXPECT_EQ(p, GL_REPEAT);
    // The loop runs one step past the list so that it can check there is no level beyond 1 x 1 (an
    // undefined level reports width 0).
    for (size_t L = 0; L <= c.levels.size(); ++L) {
      GLint w, h;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(L), GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(L), GL_TEXTURE_HEIGHT, &h);
      if (L == c.levels.size()) {
        EXPECT_EQ(w, 0) << "no level after 1 x 1";
        break;
      }
      ASSERT_EQ(w, c.levels[L].first) << "level " << L;
      ASSERT_EQ(h, c.levels[L].second) << "level " << L;
      std::vector<uint8_t> texels(w * h * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(L), GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
          const uint8_t* t = &texels[(j * w + i) * 4];
          // Point sampling: texel (i, j) of level L is source pixel (i << L, j << L), the top-left
          // pixel of its 2^L block. For example, 8 x 8 level 2 texel (1, 1) is source (4, 4),
          // which is 64, 64, 68.
          int sx = i << L, sy = j << L;
          EXPECT_EQ(t[0], sx * 16) << "level " << L << " texel " << i << "," << j;
          EXPECT_EQ(t[1], sy * 16) << "level " << L << " texel " << i << "," << j;
          EXPECT_EQ(t[2], sx * 16 + sy);
          EXPECT_EQ(t[3], 200);
        }
    }
    gl.DeleteTexture(img);
  }
}

TEST_F(OpenGL, SingleLevelTextureClampsAndFiltersLinearly) {
  imaget* img = solidImage(4, 4, 1, 2, 3, 4);
  gl.AddTexture(img, 0);
  glBindTexture(GL_TEXTURE_2D, img->texture);
  GLint p, w;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &p);
  // Without mips the texture filters linearly both ways, clamps at the edges, and has no level 1.
  EXPECT_EQ(p, GL_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &p);
  EXPECT_EQ(p, GL_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &p);
  EXPECT_EQ(p, GL_CLAMP);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 0);
  gl.DeleteTexture(img);
}

// An image the stretch refuses (a side above 1024) keeps its size; its first mip level is
// then larger than the 1 MiB scratch buffer and must still be built whole.
TEST_F(OpenGL, MipChainOfAnOversizedTexture) {
  // makeImage reserves 2048 x 1025 x 4 bytes. Only column 0 of the even rows is set, and those are
  // exactly the pixels level 1 samples at its first column.
  imaget* img = makeImage(2048, 1024);
  for (int y = 0; y < 1024; y += 2) setPixel(img, 0, y, 9, 8, 7, 6);
  {
    // The recorder captures message boxes raised inside this block; exactly one must appear. The
    // caption is compared as the literal string the test names.
    testsupport::BoxRecorder boxes;  // the stretch reports the side it cannot handle
    gl.AddTexture(img, 1);
    ASSERT_EQ(boxes.all().size(), 1u);
    EXPECT_EQ(boxes.all()[0].caption, "unexpected error!");
  }
  EXPECT_EQ(img->width, 2048);
  glBindTexture(GL_TEXTURE_2D, img->texture);
  GLint w, h;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_HEIGHT, &h);
  // Level 1 is 1024 x 512 RGBA, which is 2 MiB, and it must still be complete.
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 512);
  std::vector<uint8_t> texels(1024 * 512 * 4);
  glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(texels[0], 9);
  // Texel (0, 511) of level 1 comes from source row 1022, one of the even rows set to alpha 6.
  EXPECT_EQ(texels[(511 * 1024) * 4 + 3], 6);  // last row, first texel
  gl.DeleteTexture(img);
}

// ---- meshes --------------------------------------------------------------------------------

struct Scene3D {
  // A copy of the builder's Mesh; it holds pointers, so changes through it reach the same records.
  Mesh mesh;
  lightt* light;
};

// Camera, one light near it, a white opaque texture on the material.
Scene3D setUp3D(Mesh mesh, uint8_t texAlpha = 255) {
  // The Mesh is taken by value, but its pointers still name the arena records, so the caller's
  // flags and matrix changes on s.mesh take effect.
  Scene3D s{mesh, alloc<lightt>()};
  imaget* img = solidImage(2, 2, 255, 255, 255, texAlpha);
  // A mipmapped 2 x 2 texture whose alpha the caller picks; 0 and 128 are used to test the alpha
  // test and blending.
  gl.AddTexture(img, 1);
  s.mesh.tex->handle = img->texture;
  // SetLight maps (x, y, z) to (x, -z, y), as the light test below shows, so (0, 0, 5) lands at
  // (0, -5, 0), where the camera is.
  s.light->position = {0, 0, 5};  // drawn at (0, -5, 0): beside the camera
  gl.Resize(640, 480);
  gl.ClearBuffer();
  gl.ClearZBuffer();
  // The camera goes first because SetLight transforms the position by the current model-view; in
  // the other order the light would be placed relative to the previous view.
  gl.SetCamera(frontCamera());
  gl.SetLight(s.light, 0);
  return s;
}

int countLit(int x0, int y0, int x1, int y1) {
  // Counts pixels with any non-zero RGB in canvas [x0, x1) x [y0, y1); alpha is ignored.
  int w = x1 - x0, h = y1 - y0, n = 0;
  std::vector<uint8_t> px(w * h * 4);
  // GetBuffer counts rows from the bottom, so the rectangle's lowest canvas row y1 - 1 becomes
  // buffer row 479 - (y1 - 1); the whole canvas starts at row 0.
  kyr_glInterface.GetBuffer(x0, 479 - y1 + 1, w, h, px.data());
  for (int i = 0; i < w * h; ++i)
    if (px[i * 4] || px[i * 4 + 1] || px[i * 4 + 2]) ++n;
  return n;
}

TEST_F(OpenGL, RenderObjectDrawsALitTexturedCube) {
  Scene3D s = setUp3D(makeCube());
  float mvBefore[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mvBefore);
  int depth = matrixDepth(GL_MODELVIEW_STACK_DEPTH);
  // Culling is turned off first so that the check further down proves RenderObject turned it on.
  glDisable(GL_CULL_FACE);
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  // Lit: far darker than the unlit diffuse colour (204) would be, but not black.
  Pixel c = canvasPixel(320, 240);
  EXPECT_GT(c.r, 10);
  EXPECT_LT(c.r, 90);
  // The texture, material and light are all grey or white, so red and green must match exactly.
  EXPECT_EQ(c.r, c.g);
  EXPECT_EQ(canvasPixel(20, 20).r, 0);  // outside the cube
  float depthAt = 0;
  glReadPixels(320, 240, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthAt);
  EXPECT_LT(depthAt, 1.0f);
  // The material's alphas are written to 1.0 in the record; its diffuse colour is current.
  EXPECT_EQ(s.mesh.mat->ambient[3], 1.0f);
  EXPECT_EQ(s.mesh.mat->diffuse[3], 1.0f);
  EXPECT_EQ(s.mesh.mat->specular[3], 1.0f);
  float color[4], amb[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_FLOAT_EQ(color[0], 0.8f);
  glGetMaterialfv(GL_FRONT, GL_AMBIENT, amb);
  EXPECT_FLOAT_EQ(amb[0], 0.2f);
  // Culling, depth test and texturing stay as the call set them; the transform is restored.
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  GLint bound;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), s.mesh.tex->handle);
  float mvAfter[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, mvAfter);
  expectMatrixNear(mvAfter, mvBefore, 0);
  EXPECT_EQ(matrixDepth(GL_MODELVIEW_STACK_DEPTH), depth);
  // All lights are switched off so the next test begins unlit whatever it does.
  gl.SetLight(nullptr, -1);
}

TEST_F(OpenGL, RenderObjectAppliesTheNodeMatrix) {
  Scene3D s = setUp3D(makeCube());
  // Element 12 is the x translation of the column-major node matrix; 100 units to the side puts
  // the cube outside the view.
  s.mesh.node->matrix.m[12] = 100.0f;  // moved far out of view along x
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  EXPECT_EQ(countLit(0, 0, 640, 480), 0);
  s.mesh.node->matrix.m[12] = 0.0f;
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  EXPECT_GT(countLit(0, 0, 640, 480), 10000);
  gl.SetLight(nullptr, -1);
}

struct FlagCase {
  const char* name;
  int flags;
};

// Each node flag is tried on its own and then all of them together.
const FlagCase kFlagCases[] = {
    {"none", 0},
    {"transparent", NODE_TRANSPARENT},
    {"wireframe", NODE_WIREFRAME},
    {"no depth write", NODE_NOZWRITE},
    {"keep material", NODE_KEEPMATERIAL},
    {"flat", NODE_FLAT},
    {"envmap", NODE_ENVMAP},
    {"all", NODE_TRANSPARENT | NODE_WIREFRAME | NODE_NOZWRITE | NODE_KEEPMATERIAL | NODE_FLAT |
                NODE_ENVMAP},
};

TEST_F(OpenGL, RenderObjectRestoresWhatEachFlagChanged) {
  for (const FlagCase& c : kFlagCases) {
    for (bool lightingBefore : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (lightingBefore ? ", lit" : ", unlit"));
      Scene3D s = setUp3D(makeCube());
      s.mesh.node->flags = c.flags;
      // setUp3D turned lighting on through SetLight; the unlit variant turns it off again, so the
      // test can check that RenderObject restores whichever state it found.
      if (!lightingBefore) glDisable(GL_LIGHTING);
      // Blending is off beforehand, so a blend left on by RenderObject would show in the check.
      glDisable(GL_BLEND);
      float mvBefore[16];
      glGetFloatv(GL_MODELVIEW_MATRIX, mvBefore);
      int depth = matrixDepth(GL_MODELVIEW_STACK_DEPTH);
      gl.RenderObject(s.mesh.node, s.mesh.scene);
      EXPECT_GT(countLit(0, 0, 640, 480), 100) << "something was drawn";
      EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
      EXPECT_FALSE(glIsEnabled(GL_BLEND));
      EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
      EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_T));
      EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_LIGHTING)), lightingBefore);
      // Culling is the one state not put back: it is on after every draw except a transparent one,
      // which leaves it off.
      EXPECT_EQ(static_cast<bool>(glIsEnabled(GL_CULL_FACE)), !(c.flags & NODE_TRANSPARENT));
      EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
      GLint poly[2];
      glGetIntegerv(GL_POLYGON_MODE, poly);
      EXPECT_EQ(poly[0], GL_FILL);
      EXPECT_EQ(poly[1], GL_FILL);
      GLboolean mask;
      glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
      EXPECT_TRUE(mask);
      float mvAfter[16];
      glGetFloatv(GL_MODELVIEW_MATRIX, mvAfter);
      expectMatrixNear(mvAfter, mvBefore, 0);
      EXPECT_EQ(matrixDepth(GL_MODELVIEW_STACK_DEPTH), depth);
      gl.SetLight(nullptr, -1);
    }
  }
}

TEST_F(OpenGL, TransparentNodeBlendsUnlitWithoutCulling) {
  // Texture alpha 128, diffuse 0.8: (204, 204, 204) at half strength over black.
  Scene3D s = setUp3D(makePlane(), 128);
  s.mesh.node->flags = NODE_TRANSPARENT;
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  EXPECT_NEAR(canvasPixel(300, 200).r, 102, 3);
  // Turned round, the plane shows its back face, which only a transparent node draws.
  s.mesh.node->matrix.m[0] = -1.0f;  // mirror x: the winding flips
  gl.ClearBuffer();
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  EXPECT_NEAR(canvasPixel(300, 200).r, 102, 3);
  s.mesh.node->flags = 0;
  gl.ClearBuffer();
  // Depth is cleared as well, so the earlier draw's depth cannot be what hides the plane here;
  // only culling can.
  gl.ClearZBuffer();
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  EXPECT_EQ(canvasPixel(300, 200).r, 0) << "culled";
  gl.SetLight(nullptr, -1);
}

TEST_F(OpenGL, AlphaTestDropsFullyTransparentTexels) {
  Scene3D s = setUp3D(makePlane(), 0);
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  // With alpha 0 every fragment is dropped, and the depth check shows none of them wrote depth
  // either.
  EXPECT_EQ(countLit(0, 0, 640, 480), 0);
  float depthAt = 0;
  glReadPixels(320, 240, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthAt);
  EXPECT_EQ(depthAt, 1.0f);
  gl.SetLight(nullptr, -1);
}

TEST_F(OpenGL, WireframeDrawsOnlyEdges) {
  Scene3D s = setUp3D(makePlane());
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  int filled = countLit(0, 0, 640, 480);
  gl.ClearBuffer();
  gl.ClearZBuffer();
  s.mesh.node->flags = NODE_WIREFRAME;
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  int wire = countLit(0, 0, 640, 480);
  EXPECT_GT(filled, 40000);
  EXPECT_GT(wire, 100);
  // Edges cover fewer than a twentieth of the pixels the filled plane does, yet more than 100.
  EXPECT_LT(wire, filled / 20);
  gl.SetLight(nullptr, -1);
}

TEST_F(OpenGL, NoZWriteTestsDepthWithoutWritingIt) {
  Scene3D s = setUp3D(makePlane());
  s.mesh.node->flags = NODE_NOZWRITE;
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  float depthAt = 0;
  glReadPixels(320, 240, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthAt);
  EXPECT_EQ(depthAt, 1.0f);
  EXPECT_GT(canvasPixel(320, 240).r, 0);
  // The depth test still applies: behind a written surface nothing is drawn.
  gl.ClearBuffer();
  // Depth cleared to 0.0 is nearer than anything, so with the LEQUAL test set by Resize every
  // fragment of the plane fails.
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearDepth(1.0);
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  EXPECT_EQ(canvasPixel(320, 240).r, 0);
  gl.SetLight(nullptr, -1);
}

TEST_F(OpenGL, KeepMaterialBindsTextureOneAndLeavesTheMaterial) {
  Scene3D s = setUp3D(makePlane());
  s.mesh.node->flags = NODE_KEEPMATERIAL;
  // A current colour is set and texturing turned off before the draw; with the flag, RenderObject
  // must change neither.
  glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  glDisable(GL_TEXTURE_2D);
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  GLint bound;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  // The binding expected is texture name 1, whatever handle setUp3D gave the material's texture.
  EXPECT_EQ(bound, 1);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  // The record's alphas stay at the 0.5 makeMesh wrote, so the material was not applied.
  EXPECT_EQ(s.mesh.mat->ambient[3], 0.5f);
  EXPECT_EQ(s.mesh.mat->diffuse[3], 0.5f);
  float color[4];
  glGetFloatv(GL_CURRENT_COLOR, color);
  EXPECT_FLOAT_EQ(color[0], 0.1f);
  EXPECT_FLOAT_EQ(color[3], 0.4f);
  gl.SetLight(nullptr, -1);
}

TEST_F(OpenGL, NormalsSentFollowTheFlatFlag) {
  struct {
    const char* name;
    int flags;
    bool dropFaceNormals;
    pointt expect;
  } cases[] = {
      {"smooth: last vertex normal", 0, false, {0.4f, -1, 0}},
      {"flat: last face normal", NODE_FLAT, false, {0, -1, 0.001f}},
      {"flat without face normals: untouched", NODE_FLAT, true, {0.5f, 0.5f, 0.5f}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene3D s = setUp3D(makePlane());
    s.mesh.node->flags = c.flags;
    if (c.dropFaceNormals) s.mesh.obj->fnormals = nullptr;
    // A known normal is set beforehand, so a draw that sends no normals leaves exactly this value.
    glNormal3f(0.5f, 0.5f, 0.5f);
    gl.RenderObject(s.mesh.node, s.mesh.scene);
    float n[3];
    glGetFloatv(GL_CURRENT_NORMAL, n);
    EXPECT_FLOAT_EQ(n[0], c.expect.x);
    EXPECT_FLOAT_EQ(n[1], c.expect.y);
    EXPECT_FLOAT_EQ(n[2], c.expect.z);
    gl.SetLight(nullptr, -1);
  }
}

TEST_F(OpenGL, EnvmapGeneratesSphereMapCoordinates) {
  // Two texels side by side; the plane has no texture coordinates of its own.
  imaget* img = makeImage(2, 1);
  // Texel 0 is white and texel 1 is blue, so only the red channel tells them apart.
  setPixel(img, 0, 0, 255, 255, 255, 255);
  setPixel(img, 1, 0, 0, 0, 255, 255);
  gl.AddTexture(img, 1);
  for (int flags : {0, static_cast<int>(NODE_ENVMAP)}) {
    SCOPED_TRACE(flags);
    Scene3D s = setUp3D(makePlane());
    s.mesh.obj->tverts = nullptr;
    s.mesh.tex->handle = img->texture;
    s.mesh.node->flags = flags;
    // Lights are off, so shading cannot make the two sample points differ; any difference must
    // come from the texture coordinates.
    gl.SetLight(nullptr, -1);
    // Without coordinates and without the flag, the whole plane samples the texel at (0, 0), so
    // left and right must match.
    glTexCoord2f(0.0f, 0.0f);
    gl.RenderObject(s.mesh.node, s.mesh.scene);
    Pixel left = canvasPixel(230, 240), right = canvasPixel(410, 240);
    if (flags) {
      EXPECT_GT(std::abs(left.r - right.r), 10) << left.r << " vs " << right.r;
      GLint mode;
      glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
      EXPECT_EQ(mode, GL_SPHERE_MAP);
    } else {
      EXPECT_EQ(left.r, right.r);
    }
    // Texture coordinate generation must be off after the draw, with or without the flag.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
  }
  gl.DeleteTexture(img);
}

TEST_F(OpenGL, MaterialWithoutTextureDisablesTexturing) {
  Scene3D s = setUp3D(makePlane());
  s.mesh.mat->numTextures = 0;
  glEnable(GL_TEXTURE_2D);
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  // With no textures on the material, RenderObject turns texturing off even though it was on
  // before.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  // A missing material (null entry or an index outside the table) sets nothing.
  for (int variant = 0; variant < 2; ++variant) {
    Scene3D t = setUp3D(makePlane());
    // Variant 0 empties the table entry; variant 1 gives an index of 5 when the table has one
    // material. Either way no material is applied.
    if (variant == 0)
      t.mesh.scene->materials[0] = nullptr;
    else
      t.mesh.obj->material = 5;
    glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    gl.RenderObject(t.mesh.node, t.mesh.scene);
    float color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_FLOAT_EQ(color[0], 0.25f) << "variant " << variant;
    // mat still points to the record even where the table entry was nulled, so this shows its
    // alpha was never rewritten.
    EXPECT_EQ(t.mesh.mat->diffuse[3], 0.5f);
  }
  gl.SetLight(nullptr, -1);
}

// Texture coordinates are looked up through tfaces, which need not repeat faces: here the
// vertices' own entries (0 to 3) name a blue texel, while tfaces send the first triangle to
// a red texel (entry 4) and the second to a green one (entry 5).
TEST_F(OpenGL, TextureFacesChooseTheTextureCoordinates) {
  Mesh plane = makePlane();
  // Each tverts entry is a (u, v) pair; tfaces value k names the pair at tverts[2k]. So entries 4
  // and 5 are the pairs at indices 8 to 9 and 10 to 11.
  const float tv[12] = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f,  // blue texel, four times
                        0.25f, 0.25f,                                            // red texel
                        0.75f, 0.25f};                                           // green texel
  float* tverts = alloc<float>(12);
  std::memcpy(tverts, tv, sizeof tv);
  plane.obj->tverts = tverts;
  int32_t* tfaces = alloc<int32_t>(6);
  const int32_t tf[6] = {4, 4, 4, 5, 5, 5};
  std::memcpy(tfaces, tf, sizeof tf);
  plane.obj->tfaces = tfaces;
  Scene3D s = setUp3D(plane);
  imaget* img = makeImage(2, 2);
  setPixel(img, 0, 0, 255, 0, 0, 255);
  setPixel(img, 1, 0, 0, 255, 0, 255);
  setPixel(img, 0, 1, 0, 0, 255, 255);
  setPixel(img, 1, 1, 0, 0, 255, 255);
  // Texel centres with linear filtering and clamping give unmixed colours: (0.25, 0.25) is red,
  // (0.75, 0.25) is green and (0.25, 0.75) is blue.
  gl.AddTexture(img, 0);
  s.mesh.tex->handle = img->texture;
  // Culling is turned off so that neither triangle can drop out for its winding.
  glDisable(GL_CULL_FACE);
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  // The first triangle (0, 1, 2) is the half below the diagonal x = z, right of it on the
  // canvas; the second the half above.
  const Pixel first = canvasPixel(400, 300), second = canvasPixel(240, 180);
  EXPECT_GT(first.r, 0);
  EXPECT_EQ(first.g, 0);
  EXPECT_EQ(first.b, 0);
  EXPECT_EQ(second.r, 0);
  EXPECT_GT(second.g, 0);
  EXPECT_EQ(second.b, 0);
  gl.DeleteTexture(img);
  gl.SetLight(nullptr, -1);
}

TEST_F(OpenGL, FacesNamingMissingVerticesAreLeftOut) {
  Scene3D s = setUp3D(makePlane());
  // The plane has four vertices, so index 4 and index -1 are both out of range; each triangle
  // names one such vertex.
  s.mesh.obj->faces[1] = 4;  // first triangle names vertex 4 of 4
  s.mesh.obj->faces[5] = -1;  // second names vertex -1
  gl.RenderObject(s.mesh.node, s.mesh.scene);
  // Both faces are skipped, so nothing at all is drawn.
  EXPECT_EQ(countLit(0, 0, 640, 480), 0);
  gl.SetLight(nullptr, -1);
}

// ---- lights and camera ---------------------------------------------------------------------

TEST_F(OpenGL, SetLightMinusOneTurnsEverythingOffWithoutReadingTheLight) {
  // All eight fixed-function lights are turned on first; the null light shows that index -1 never
  // reads the light.
  for (int i = 0; i < 8; ++i) glEnable(GL_LIGHT0 + i);
  glEnable(GL_LIGHTING);
  gl.SetLight(nullptr, -1);
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + i)) << "light " << i;
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(OpenGL, SetLightPlacesOneLightAndLeavesTheOthers) {
  gl.SetLight(nullptr, -1);
  // Light 1 is enabled by the test itself and must stay enabled: SetLight touches only the index
  // it is given.
  glEnable(GL_LIGHT1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  lightt* light = alloc<lightt>();
  light->position = {1.5f, 2.5f, 3.5f};
  gl.SetLight(light, 3);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT3));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT2));
  float pos[4], diffuse[4], ambient[4];
  glGetLightfv(GL_LIGHT3, GL_POSITION, pos);
  glGetLightfv(GL_LIGHT3, GL_DIFFUSE, diffuse);
  glGetLightfv(GL_LIGHT3, GL_AMBIENT, ambient);
  // With an identity model-view, (1.5, 2.5, 3.5) becomes (x, -z, y) = (1.5, -3.5, -2.5), with w =
  // 1, which makes it a positional light.
  const float expectPos[4] = {1.5f, -3.5f, -2.5f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pos[i], expectPos[i]);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(diffuse[i], 0.2f);
  EXPECT_FLOAT_EQ(diffuse[3], 1.0f);
  EXPECT_FLOAT_EQ(ambient[0], 0.0f);
  // The position goes through the model-view matrix current at the call.
  glTranslatef(10, 0, 0);
  gl.SetLight(light, 3);
  glGetLightfv(GL_LIGHT3, GL_POSITION, pos);
  EXPECT_FLOAT_EQ(pos[0], 11.5f);
  gl.SetLight(nullptr, -1);
  glLoadIdentity();
}

TEST_F(OpenGL, SetCameraBuildsProjectionAndView) {
  struct {
    pointt pos, target;
    float roll, fov;
  } cases[] = {
      {{0, -10, 0}, {0, 0, 0}, 0.0f, 1.0f},
      {{3, -4, 2}, {1, 1, 0.5f}, 0.3f, 0.8f},
      {{-7, 2, 5}, {0, 0, 0}, -1.2f, 1.4f},
  };
  for (auto& c : cases) {
    camerat* cam = alloc<camerat>();
    cam->position = c.pos;
    cam->target = c.target;
    cam->roll = c.roll;
    cam->fov = c.fov;
    // Projection is selected before the call, so the check that model-view is current afterwards
    // proves SetCamera switched back.
    glMatrixMode(GL_PROJECTION);
    gl.SetCamera(cam);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    float view[16], proj[16], recorded[16];
    gl.GetCameraMatrix(view);
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    // The expected vertical field of view is fov scaled by the test's constant in degrees and
    // converted to radians, with aspect 640/480, near 0.1 and far 10000.
    double fovy = c.fov * 43.60936687437331 * 3.14159265358979 / 180.0;
    double f = 1.0 / std::tan(fovy / 2);
    EXPECT_NEAR(proj[5], f, 1e-4);
    EXPECT_NEAR(proj[0], f * 480.0 / 640.0, 1e-4);
    EXPECT_NEAR(proj[10], (10000.0 + 0.1) / (0.1 - 10000.0), 1e-4);
    // The eye maps to the origin; the target lies straight ahead on -z.
    float e[3], t[3];
    for (int r = 0; r < 3; ++r) {
      // The view is column-major: row r of the transformed point is the sum of column elements r,
      // 4 + r and 8 + r times x, y and z, plus translation element 12 + r.
      e[r] = view[r] * c.pos.x + view[4 + r] * c.pos.y + view[8 + r] * c.pos.z + view[12 + r];
      t[r] = view[r] * c.target.x + view[4 + r] * c.target.y + view[8 + r] * c.target.z +
             view[12 + r];
    }
    EXPECT_NEAR(e[0], 0, 1e-4);
    EXPECT_NEAR(e[1], 0, 1e-4);
    EXPECT_NEAR(e[2], 0, 1e-4);
    EXPECT_NEAR(t[0], 0, 1e-4);
    EXPECT_NEAR(t[1], 0, 1e-4);
    EXPECT_LT(t[2], 0);
    // The call recorder computes the same view on its own.
    record_reset();
    record_nullInterface.SetCamera(cam);
    record_nullInterface.GetCameraMatrix(recorded);
    expectMatrixNear(view, recorded, 1e-5f);
  }
  // Known case: from (0, -10, 0) at the origin, z up; the view looks along +y.
  camerat* cam = frontCamera();
  cam->position = {0, -10, 0};
  gl.SetCamera(cam);
  float view[16];
  gl.GetCameraMatrix(view);
  // Column-major: world x stays x, world y maps to -z (forward), and world z maps to y (up). The
  // translation of -10 in z carries the eye (0, -10, 0) to the origin.
  const float expect[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, -10, 1};
  expectMatrixNear(view, expect, 1e-6f);
}

}  // namespace
