// The Direct3D 8 back end and its mesh stream on our runtime, headless: the red clear, images
// and quads with their blending, viewports on other client sizes, the camera, read-back,
// meshes in the shared buffers with their guards, and the state every node flag leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "platform/d3d8/d3d8.h"
#include "render/d3d8/kyr_d3d.h"
#include "render/d3d8/kyr_d3d8.h"
#include "render/d3d8/stream/meshstream.h"
#include "render/glfixture.h"
#include "support/testsupport.h"

using namespace rendertest;

namespace {

const renderert& d3d = kyr_d3dInterface;

plat_windowt* windowOfSize(int w, int h) {
  startMemory();
  static plat_windowClasst wc = {ignoreMessages, "d3d8 back end"};
  static uint16_t atom = plat_registerClass(&wc);
  plat_windowt* win = plat_createWindow(atom, "d3d8 back end", 0, 0, w, h);
  if (win) plat_placeWindow(win, 0, 0, w, h);
  return win;
}

// The back end started on a 640 x 480 window of its own, once; tests that need another client
// size start it again there and come back.
plat_windowt* mainWindow() {
  static plat_windowt* w = windowOfSize(640, 480);
  return w;
}

void startOn(plat_windowt* w) {
  d3d.Close();
  ASSERT_NE(d3d.initSystem(w, 640, 480, 32, 0), 0u);
}

struct Px {
  int r, g, b;
};

// Canvas pixel (x, y), top-left origin, read through the back end.
Px pixel(int x, int y, int height = 480) {
  uint8_t bgra[4];
  d3d.GetBuffer(x, height - 1 - y, 1, 1, bgra);
  return {bgra[2], bgra[1], bgra[0]};
}

void expectPx(Px p, int r, int g, int b, int tol = 2) {
  EXPECT_NEAR(p.r, r, tol);
  EXPECT_NEAR(p.g, g, tol);
  EXPECT_NEAR(p.b, b, tol);
}

DWORD rs(D3DRENDERSTATETYPE s) {
  DWORD v = 0;
  EXPECT_EQ(D3D_Device->lpVtbl->GetRenderState(D3D_Device, s, &v), D3D_OK) << "state " << s;
  return v;
}

DWORD tss(D3DTEXTURESTAGESTATETYPE s) {
  DWORD v = 0;
  EXPECT_EQ(D3D_Device->lpVtbl->GetTextureStageState(D3D_Device, 0, s, &v), D3D_OK);
  return v;
}

class D3DBackEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(mainWindow(), nullptr);
    ASSERT_NE(d3d.initSystem(mainWindow(), 640, 480, 32, 0), 0u);
  }
  static void TearDownTestSuite() { d3d.Close(); }
  void SetUp() override {
    ASSERT_NE(D3D_Device, nullptr);
    d3d.resetViewport();
  }
  void TearDown() override { d3d.ShowBuffer(); }
};

quadt squareQuad(uint32_t texture, float r, float g, float b, float a) {
  quadt q;
  std::memset(&q, 0, sizeof q);
  const float xs[4] = {100, 300, 300, 100}, ys[4] = {100, 100, 300, 300};
  for (int i = 0; i < 4; ++i) {
    q.v[i] = {xs[i], ys[i], 0};
    q.uv[i][0] = i == 1 || i == 2 ? 1.0f : 0.0f;
    q.uv[i][1] = i >= 2 ? 1.0f : 0.0f;
  }
  q.texture = texture;
  q.color[0] = r, q.color[1] = g, q.color[2] = b, q.color[3] = a;
  return q;
}

TEST_F(D3DBackEnd, BannerAndRedClear) {
  EXPECT_STREQ(d3d.QueryRenderer(), "KYR Direct3D Renderer v0.08.");
  d3d.ClearBuffer();
  std::vector<uint8_t> frame(640 * 480 * 4);
  d3d.GetBuffer(0, 0, 640, 480, frame.data());
  for (size_t i = 0; i < frame.size(); i += 4) {
    ASSERT_EQ(frame[i], 0) << i;
    ASSERT_EQ(frame[i + 1], 0) << i;
    ASSERT_EQ(frame[i + 2], 255) << i;
  }
}

TEST_F(D3DBackEnd, ReadBackCountsFromTheBottomLeftCorner) {
  imaget* img = solidImage(4, 4, 0, 0, 255, 255);
  d3d.AddTexture(img, 0);
  d3d.ClearBuffer();
  quadt q = squareQuad(img->texture, 1, 1, 1, -1);
  const float xs[4] = {0, 10, 10, 0}, ys[4] = {0, 0, 10, 10};
  for (int i = 0; i < 4; ++i) q.v[i] = {xs[i], ys[i], 0};
  d3d.renderQuad(&q);
  uint8_t block[20 * 20 * 4];
  d3d.GetBuffer(0, 460, 20, 20, block);  // the top-left 20 x 20, bottom row first
  EXPECT_EQ(block[(19 * 20 + 0) * 4 + 0], 255);  // top-left pixel: blue (B first)
  EXPECT_EQ(block[(19 * 20 + 0) * 4 + 2], 0);
  EXPECT_EQ(block[(0 * 20 + 0) * 4 + 2], 255);   // bottom-left of the block: red
  d3d.DeleteTexture(img);
}

TEST_F(D3DBackEnd, RenderImageClampsAlphaAndMinusOneSetsNoBlending) {
  imaget* half = solidImage(4, 4, 0, 255, 0, 128);
  d3d.AddTexture(half, 0);
  d3d.ClearBuffer();
  d3d.RenderImage(0, 0, 100, 100, 2.0f, half);  // factor 255: the texel alpha alone, half green
  expectPx(pixel(50, 50), 127, 128, 0, 3);
  EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), 1u);  // left on
  // alpha -1 touches no blending state: still on from the call before, half green again
  d3d.RenderImage(200, 0, 100, 100, -1.0f, half);
  expectPx(pixel(250, 50), 127, 128, 0, 3);
  // with blending off beforehand, -1 draws opaque
  D3D_Device->lpVtbl->SetRenderState(D3D_Device, D3DRS_ALPHABLENDENABLE, 0);
  d3d.RenderImage(400, 0, 100, 100, -1.0f, half);
  expectPx(pixel(450, 50), 0, 255, 0, 1);
  expectPx(pixel(550, 50), 255, 0, 0, 0);  // outside every image
  // what 2D drawing leaves: no lighting, no culling, depth on
  EXPECT_EQ(rs(D3DRS_LIGHTING), 0u);
  EXPECT_EQ(rs(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
  EXPECT_EQ(rs(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), 1u);
  EXPECT_EQ(tss(D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
  d3d.DeleteTexture(half);
}

TEST_F(D3DBackEnd, QuadBlendingAndANullTexture) {
  imaget* img = solidImage(4, 4, 0, 0, 255, 255);
  d3d.AddTexture(img, 0);
  struct Case {
    uint32_t texture;
    float a;
    Px expected;
  } cases[] = {
      {0, -1, {255, 0, 0}},                // null texture: nothing drawn
      {img->texture, -1, {0, 0, 255}},     // opaque
      {img->texture, 1.0f, {0, 0, 255}},   // premultiplied: src + dst (1 - 1)
      {img->texture, 0.5f, {255, 0, 127}}, // additive: src * 0.5 + dst
      {img->texture, 0.0f, {255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "texture " << c.texture << " alpha " << c.a);
    D3D_Device->lpVtbl->SetRenderState(D3D_Device, D3DRS_ALPHABLENDENABLE, 0);
    d3d.ClearBuffer();
    quadt q = squareQuad(c.texture, 0.2f, 0.3f, 0.4f, c.a);
    d3d.renderQuad(&q);
    expectPx(pixel(200, 200), c.expected.r, c.expected.g, c.expected.b, 2);
    expectPx(pixel(50, 50), 255, 0, 0, 0);
    d3d.ShowBuffer();
  }
  d3d.DeleteTexture(img);
  EXPECT_EQ(img->texture, 1u) << "the handle stays in the record; the slot is free again";
  imaget* again = solidImage(2, 2, 1, 2, 3, 4);
  d3d.AddTexture(again, 0);
  EXPECT_EQ(again->texture, 1u) << "a freed handle is given out again";
  d3d.DeleteTexture(again);
}

TEST_F(D3DBackEnd, TextureUploadKeepsTheSizeAndExchangesRedAndBlue) {
  imaget* rgba = solidImage(3, 5, 10, 20, 30, 255);  // stretched to 4 x 8
  d3d.AddTexture(rgba, 1);
  EXPECT_EQ(rgba->width, 3);
  EXPECT_EQ(rgba->height, 5);
  IDirect3DTexture8* t = kyr_textureOf(rgba->texture);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->lpVtbl->GetLevelCount(t), 4u);  // 4x8, 2x4, 1x2, 1x1
  D3DLOCKED_RECT lr;
  ASSERT_EQ(t->lpVtbl->LockRect(t, 3, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  const uint8_t* p = static_cast<const uint8_t*>(lr.pBits);
  EXPECT_NEAR(p[0], 30, 1);  // B, G, R, A in memory (the stretch may move a value by one)
  EXPECT_NEAR(p[2], 10, 1);
  t->lpVtbl->UnlockRect(t, 3);
  imaget* bgra = solidImage(2, 2, 30, 20, 10, 255);
  bgra->flags = IMAGE_BGRA;  // a video frame, already B, G, R, A: not exchanged
  d3d.AddTexture(bgra, 0);
  t = kyr_textureOf(bgra->texture);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->lpVtbl->GetLevelCount(t), 1u);
  ASSERT_EQ(t->lpVtbl->LockRect(t, 0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  p = static_cast<const uint8_t*>(lr.pBits);
  EXPECT_EQ(p[0], 30);
  EXPECT_EQ(p[2], 10);
  t->lpVtbl->UnlockRect(t, 0);
  d3d.DeleteTexture(rgba);
  d3d.DeleteTexture(bgra);
}

TEST_F(D3DBackEnd, CameraStraightDownUsesNoLookRotation) {
  camerat* c = alloc<camerat>();
  c->position = {1, 2, 10};
  c->target = {1, 2, 0};
  c->fov = 1.0f;
  d3d.SetCamera(c);
  float m[16];
  d3d.GetCameraMatrix(m);
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -10, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
}

// Viewport arithmetic on other client sizes: kx and ky are single-precision, the quotients
// truncated. Resize changes nothing afterwards.
TEST_F(D3DBackEnd, ViewportsOnOtherClientSizes) {
  struct Case {
    int w, h;
    DWORD x, y, width, height;
  } cases[] = {{1280, 960, 0, 0, 1280, 960}, {800, 600, 0, 0, 799, 599}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    plat_windowt* w = windowOfSize(c.w, c.h);
    ASSERT_NE(w, nullptr);
    startOn(w);
    d3d.setViewport(0, 0, 640, 480);
    D3DVIEWPORT8 vp;
    D3D_Device->lpVtbl->GetViewport(D3D_Device, &vp);
    EXPECT_EQ(vp.X, c.x);
    EXPECT_EQ(vp.Y, c.y);
    EXPECT_EQ(vp.Width, c.width);
    EXPECT_EQ(vp.Height, c.height);
    d3d.Resize(320, 240);
    d3d.setViewport(0, 0, 640, 480);
    D3D_Device->lpVtbl->GetViewport(D3D_Device, &vp);
    EXPECT_EQ(vp.Width, c.width) << "Resize changes nothing";
    d3d.Close();
    plat_destroyWindow(w);
  }
  startOn(mainWindow());
}

// A wide client area: the canvas is the centred 640 x 480, the bars are black.
TEST_F(D3DBackEnd, LetterboxedCanvasKeepsBlackBars) {
  plat_windowt* w = windowOfSize(800, 480);
  ASSERT_NE(w, nullptr);
  startOn(w);
  d3d.ClearBuffer();
  std::vector<uint8_t> row(800 * 4);
  d3d.GetBuffer(-80, 240, 800, 1, row.data());
  EXPECT_EQ(row[79 * 4 + 2], 0);    // left bar
  EXPECT_EQ(row[80 * 4 + 2], 255);  // canvas
  EXPECT_EQ(row[719 * 4 + 2], 255);
  EXPECT_EQ(row[720 * 4 + 2], 0);   // right bar
  d3d.setViewport(320, 0, 320, 240);
  D3DVIEWPORT8 vp;
  D3D_Device->lpVtbl->GetViewport(D3D_Device, &vp);
  EXPECT_EQ(vp.X, 80u + 320u);
  EXPECT_EQ(vp.Width, 320u);
  d3d.ShowBuffer();
  d3d.Close();
  plat_destroyWindow(w);
  startOn(mainWindow());
}

}  // namespace
