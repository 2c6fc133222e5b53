// The Direct3D 8 runtime on Mesa's software rasteriser: clearing within the viewport, drawing
// from vertex and index buffers with Direct3D's depth range, culling and top-left viewports,
// the texture stage with the texture factor, alpha test, fill mode, lights in world space,
// texture levels and locks, and the refusals of what is not modelled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "d3d8/rtfixture.h"

using namespace d3dtest;

namespace {

// Eight floats, 32 bytes a vertex, in the order the FVF below lays them out: position, normal,
// then one two-dimensional texture coordinate.
struct Vtx {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
  float x, y, z, nx, ny, nz, u, v;
};
// Used both to create the vertex buffer and as the vertex shader in `draw`, so the buffer's layout
// and the declared format always agree.
const DWORD FVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Each test gets its own Direct3D object, device and 64-vertex buffer, with lighting off. With
// lighting off and no texture set, a drawn quad comes out white, which several tests check.
class Runtime : public ::testing::Test {
 protected:
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* dev = nullptr;
  IDirect3DVertexBuffer8* vb = nullptr;

  // An ASSERT failing here stops the test before its body runs, so the body may take `d3d`, `dev`
  // and `vb` as valid.
  void SetUp() override {
    ASSERT_NE(testWindow(), nullptr);
    Direct3DCreate8t create = createFunction();
    ASSERT_NE(create, nullptr) << "d3d8.so beside the test binary";
    // Only this version yields an object; `VersionOtherThan220GivesNoObject` checks that 219 and
    // 221 give null.
    d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = windowedParams();
    // Hardware vertex processing is asked for explicitly: `DeviceCreationChecksItsParameters`
    // shows that behaviour flags of 0 are refused.
    ASSERT_EQ(d3d->lpVtbl->CreateDevice(d3d, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, testWindow(),
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3D_OK);
    // Room for exactly 64 vertices (2048 bytes); the bounds tests on locks and draws count on this
    // size.
    ASSERT_EQ(dev->lpVtbl->CreateVertexBuffer(dev, 64 * sizeof(Vtx), D3DUSAGE_WRITEONLY, FVF, D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    dev->lpVtbl->SetRenderState(dev, D3DRS_LIGHTING, 0);
  }
  // The buffer is released first, then every binding is cleared, so the device's own Release must
  // return 0; any reference left over, such as a texture still set, makes that check fail. The
  // Direct3D object must then also reach 0.
  void TearDown() override {
    if (vb) vb->lpVtbl->Release(vb);
    if (dev) {
      // Unbound, no resource is left and the device goes with its last reference.
      dev->lpVtbl->SetStreamSource(dev, 0, nullptr, 0);
      dev->lpVtbl->SetTexture(dev, 0, nullptr);
      dev->lpVtbl->SetIndices(dev, nullptr, 0);
      EXPECT_EQ(dev->lpVtbl->Release(dev), 0u);
    }
    if (d3d) {
      EXPECT_EQ(d3d->lpVtbl->Release(d3d), 0u);
    }
  }

  // Clears colour (ARGB) and depth to 1.0 within the current viewport. An ASSERT in a void helper
  // returns only from the helper, so the calling test goes on.
  void clear(D3DCOLOR c) { ASSERT_EQ(dev->lpVtbl->Clear(dev, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c, 1.0f, 0), D3D_OK); }

  // A rectangle in clip space (x, y up) at depth z as two triangles, clockwise on screen
  // unless `ccw`.
  void quad(float x0, float y0, float x1, float y1, float z, bool ccw = false, UINT at = 0) {
    // With y up in clip space, y1 is the top: top-left, top-right, bottom-left, then top-right,
    // bottom-right, bottom-left, which is clockwise on screen. Texture v runs 0 at the top to 1 at
    // the bottom.
    Vtx v[6] = {{x0, y1, z, 0, 0, -1, 0, 0}, {x1, y1, z, 0, 0, -1, 1, 0}, {x0, y0, z, 0, 0, -1, 0, 1},
                {x1, y1, z, 0, 0, -1, 1, 0}, {x1, y0, z, 0, 0, -1, 1, 1}, {x0, y0, z, 0, 0, -1, 0, 1}};
    // Swapping the second and third vertex of each triangle reverses its winding to
    // counter-clockwise.
    if (ccw) {
      std::swap(v[1], v[2]);
      std::swap(v[4], v[5]);
    }
    BYTE* p = nullptr;
    // `at` counts vertices, not bytes; the six vertices (192 bytes) must fit, so `at` can be at
    // most 58.
    ASSERT_EQ(vb->lpVtbl->Lock(vb, at * sizeof(Vtx), sizeof v, &p, 0), D3D_OK);
    std::memcpy(p, v, sizeof v);
    ASSERT_EQ(vb->lpVtbl->Unlock(vb), D3D_OK);
  }

  // Rebinds stream 0 and the format on every call, so a stride changed by a test does not carry
  // into later draws; draws `triangles` × 3 vertices from `first`.
  HRESULT draw(UINT first = 0, UINT triangles = 2) {
    dev->lpVtbl->SetStreamSource(dev, 0, vb, sizeof(Vtx));
    dev->lpVtbl->SetVertexShader(dev, FVF);
    return dev->lpVtbl->DrawPrimitive(dev, D3DPT_TRIANGLELIST, first, triangles);
  }

  // A one-level managed texture filled with a single colour; the caller owns the returned
  // reference. Failures are EXPECTs, so the test carries on with whatever was created.
  IDirect3DTexture8* solidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a, UINT size = 4) {
    IDirect3DTexture8* t = nullptr;
    EXPECT_EQ(dev->lpVtbl->CreateTexture(dev, size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(t->lpVtbl->LockRect(t, 0, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < size; ++y)
      for (UINT x = 0; x < size; ++x) {
        // Rows are stepped by the locked pitch rather than size × 4, since the pitch may exceed
        // the row's bytes.
        uint8_t* p = static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4;
        // A8R8G8B8 lies in memory as blue, green, red, alpha.
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
      }
    EXPECT_EQ(t->lpVtbl->UnlockRect(t, 0), D3D_OK);
    return t;
  }

  Frame frame() { return readBack(dev, 640, 480); }
};

// The default tolerance of 2 allows for blending rounding; most calls pass 0 to demand an exact
// value.
void expectPixel(const Frame& f, int x, int y, int r, int g, int b, int tol = 2) {
  Frame::Pixel p = f.at(x, y);
  EXPECT_NEAR(p.r, r, tol) << "at " << x << "," << y;
  EXPECT_NEAR(p.g, g, tol) << "at " << x << "," << y;
  EXPECT_NEAR(p.b, b, tol) << "at " << x << "," << y;
}

TEST_F(Runtime, VersionOtherThan220GivesNoObject) {
  EXPECT_EQ(createFunction()(219), nullptr);
  EXPECT_EQ(createFunction()(221), nullptr);
}

// Red at (0, 0), in the top-left quadrant, proves the read-back's first row is the top of the
// screen.
TEST_F(Runtime, ClearFillsTheViewportOnlyAndReadBackIsTopRowFirst) {
  clear(0xFF0000FF);  // blue everywhere
  // X, Y, width, height, then the depth range: the top-left quarter of the 640 × 480 target.
  D3DVIEWPORT8 vp = {0, 0, 320, 240, 0.0f, 1.0f};
  ASSERT_EQ(dev->lpVtbl->SetViewport(dev, &vp), D3D_OK);
  ASSERT_EQ(dev->lpVtbl->Clear(dev, 0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  // Left, top, right, bottom; the rectangle lies wholly outside the viewport, so the clear writes
  // nothing and the corner stays blue.
  D3DRECT r = {600, 400, 640, 480};  // outside the viewport: nothing
  ASSERT_EQ(dev->lpVtbl->Clear(dev, 1, &r, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  Frame f = frame();
  expectPixel(f, 0, 0, 255, 0, 0, 0);      // top-left quadrant: red
  expectPixel(f, 319, 239, 255, 0, 0, 0);
  expectPixel(f, 320, 239, 0, 0, 255, 0);  // right of it: blue
  expectPixel(f, 0, 240, 0, 0, 255, 0);    // below it: blue
  expectPixel(f, 639, 479, 0, 0, 255, 0);
}

TEST_F(Runtime, ClearRejectsWhatItCannotDo) {
  // In turn: a count of 1 with no rectangles, an unknown flag bit, and a depth value outside 0 …
  // 1.
  EXPECT_EQ(dev->lpVtbl->Clear(dev, 1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->Clear(dev, 0, nullptr, 0x100, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->Clear(dev, 0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
}

TEST_F(Runtime, DrawingNeedsAScene) {
  quad(-1, -1, 1, 1, 0.5f);
  EXPECT_EQ(draw(), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->lpVtbl->BeginScene(dev), D3D_OK);
  // BeginScene does not nest, and EndScene without an open scene is refused.
  EXPECT_EQ(dev->lpVtbl->BeginScene(dev), D3DERR_INVALIDCALL);
  EXPECT_EQ(draw(), D3D_OK);
  EXPECT_EQ(dev->lpVtbl->EndScene(dev), D3D_OK);
  EXPECT_EQ(dev->lpVtbl->EndScene(dev), D3DERR_INVALIDCALL);
}

// Direct3D's default culls counter-clockwise triangles, so under D3DCULL_CCW the clockwise quad is
// drawn and the reversed one is not.
TEST_F(Runtime, ClockwiseCullingKeepsCounterClockwiseTriangles) {
  struct Case {
    DWORD cull;
    bool ccw;
    bool drawn;
  } cases[] = {{D3DCULL_CCW, false, true}, {D3DCULL_CCW, true, false}, {D3DCULL_CW, false, false},
               {D3DCULL_CW, true, true},   {D3DCULL_NONE, false, true}, {D3DCULL_NONE, true, true}};
  for (const Case& c : cases) {
    clear(0xFF000000);
    // The quad covers clip x −1 … 0, screen columns 0 … 319: column 100 is inside, column 500
    // never is.
    quad(-1, -1, 0, 1, 0.5f, c.ccw);
    dev->lpVtbl->SetRenderState(dev, D3DRS_CULLMODE, c.cull);
    dev->lpVtbl->BeginScene(dev);
    ASSERT_EQ(draw(), D3D_OK);
    dev->lpVtbl->EndScene(dev);
    Frame f = frame();
    SCOPED_TRACE(testing::Message() << "cull " << c.cull << " ccw " << c.ccw);
    expectPixel(f, 100, 240, c.drawn ? 255 : 0, c.drawn ? 255 : 0, c.drawn ? 255 : 0, 0);
    expectPixel(f, 500, 240, 0, 0, 0, 0);  // right half never drawn
  }
}

// Depth is cleared to 1.0. The full-screen green quad at 0.9 is overdrawn on the left by red at
// 0.1; the right-half quad at −0.5, drawn still with the red texture set, is clipped, so green
// stays there.
TEST_F(Runtime, DepthRunsFromZeroToOne) {
  IDirect3DTexture8* red = solidTexture(255, 0, 0, 255);
  IDirect3DTexture8* green = solidTexture(0, 255, 0, 255);
  clear(0xFF000000);
  dev->lpVtbl->BeginScene(dev);
  // z = 0.9 green first, then z = 0.1 red: red is in front; z = -0.5 lies before the near
  // plane (Direct3D clips z < 0) and is not drawn.
  quad(-1, -1, 1, 1, 0.9f);
  dev->lpVtbl->SetTexture(dev, 0, reinterpret_cast<IDirect3DBaseTexture8*>(green));
  ASSERT_EQ(draw(), D3D_OK);
  quad(-1, -1, 0, 1, 0.1f);
  dev->lpVtbl->SetTexture(dev, 0, reinterpret_cast<IDirect3DBaseTexture8*>(red));
  ASSERT_EQ(draw(), D3D_OK);
  quad(0, -1, 1, 1, -0.5f);
  ASSERT_EQ(draw(), D3D_OK);
  dev->lpVtbl->EndScene(dev);
  Frame f = frame();
  expectPixel(f, 100, 240, 255, 0, 0, 0);
  expectPixel(f, 500, 240, 0, 255, 0, 0);
  dev->lpVtbl->SetTexture(dev, 0, nullptr);
  red->lpVtbl->Release(red);
  green->lpVtbl->Release(green);
}

// The left quad tests blending, the right one the alpha test, each over the red clear.
TEST_F(Runtime, AlphaStageWithTextureFactorBlendsAndAlphaTestDrops) {
  IDirect3DTexture8* white = solidTexture(255, 255, 255, 255);
  IDirect3DTexture8* clearTex = solidTexture(255, 255, 255, 0);
  clear(0xFFFF0000);
  dev->lpVtbl->BeginScene(dev);
  dev->lpVtbl->SetRenderState(dev, D3DRS_ALPHABLENDENABLE, 1);
  dev->lpVtbl->SetRenderState(dev, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->lpVtbl->SetRenderState(dev, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Alpha 0x80 = 128 in the texture factor; modulated with the white texel's alpha 255 it gives
  // 128/255.
  dev->lpVtbl->SetRenderState(dev, D3DRS_TEXTUREFACTOR, 0x80FFFFFF);
  ASSERT_EQ(dev->lpVtbl->SetTextureStageState(dev, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE), D3D_OK);
  ASSERT_EQ(dev->lpVtbl->SetTextureStageState(dev, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR), D3D_OK);
  dev->lpVtbl->SetTexture(dev, 0, reinterpret_cast<IDirect3DBaseTexture8*>(white));
  quad(-1, -1, 0, 1, 0.5f);
  // Worked through: colour = 255 × 128/255 + red × 127/255, so R = 255 and G = B ≈ 128, within the
  // tolerance of 2.
  ASSERT_EQ(draw(), D3D_OK);
  // alpha test: texels of alpha 0 are dropped even with blending off
  dev->lpVtbl->SetRenderState(dev, D3DRS_ALPHABLENDENABLE, 0);
  // Alpha now comes from the texture alone, which is 0 for `clearTex`; with the alpha reference at
  // its default of 0, `GREATER` fails every texel.
  dev->lpVtbl->SetTextureStageState(dev, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->lpVtbl->SetRenderState(dev, D3DRS_ALPHATESTENABLE, 1);
  dev->lpVtbl->SetRenderState(dev, D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  dev->lpVtbl->SetTexture(dev, 0, reinterpret_cast<IDirect3DBaseTexture8*>(clearTex));
  quad(0, -1, 1, 1, 0.5f);
  ASSERT_EQ(draw(), D3D_OK);
  dev->lpVtbl->EndScene(dev);
  Frame f = frame();
  expectPixel(f, 100, 240, 255, 128, 128, 2);  // white at 0x80 over red
  expectPixel(f, 500, 240, 255, 0, 0, 0);      // nothing passed the test
  dev->lpVtbl->SetTexture(dev, 0, nullptr);
  white->lpVtbl->Release(white);
  clearTex->lpVtbl->Release(clearTex);
}

// Clip −0.5 … 0.5 maps to columns 160 … 480 and rows 120 … 360.
TEST_F(Runtime, WireframeLeavesTheInsideEmpty) {
  clear(0xFF000000);
  dev->lpVtbl->SetRenderState(dev, D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  dev->lpVtbl->BeginScene(dev);
  quad(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
  ASSERT_EQ(draw(), D3D_OK);
  dev->lpVtbl->EndScene(dev);
  Frame f = frame();
  // The shared diagonal runs from (480, 120) to (160, 360); at column 250 it lies at row 120 + 230
  // × 0.75 ≈ 292, far from row 200.
  expectPixel(f, 250, 200, 0, 0, 0, 0);  // inside, off the diagonal
  int lit = 0;
  // Rows 119 to 121 are all checked, so a line rasterised one row off still counts; 300 of the 340
  // columns must be lit.
  for (int x = 150; x < 490; ++x) lit += f.at(x, 120).r > 0 || f.at(x, 119).r > 0 || f.at(x, 121).r > 0;
  EXPECT_GT(lit, 300) << "the top edge is drawn";
}

TEST_F(Runtime, ViewportHasItsOriginTopLeft) {
  clear(0xFF000000);
  // Origin at column 320, row 0: the top-right quadrant, so a full-screen quad lands only there.
  D3DVIEWPORT8 vp = {320, 0, 320, 240, 0.0f, 1.0f};
  ASSERT_EQ(dev->lpVtbl->SetViewport(dev, &vp), D3D_OK);
  dev->lpVtbl->BeginScene(dev);
  quad(-1, -1, 1, 1, 0.5f);
  ASSERT_EQ(draw(), D3D_OK);
  dev->lpVtbl->EndScene(dev);
  Frame f = frame();
  expectPixel(f, 400, 100, 255, 255, 255, 0);
  expectPixel(f, 100, 100, 0, 0, 0, 0);
  expectPixel(f, 400, 300, 0, 0, 0, 0);
  // 320 + 321 = 641 reaches past the 640-pixel target, so the viewport is refused.
  D3DVIEWPORT8 bad = {320, 0, 321, 240, 0.0f, 1.0f};
  EXPECT_EQ(dev->lpVtbl->SetViewport(dev, &bad), D3DERR_INVALIDCALL);
}

TEST_F(Runtime, MultiplyTransformPutsTheGivenMatrixFirst) {
  D3DMATRIX a, b, got;
  for (int i = 0; i < 16; ++i) {
    a.m[i] = static_cast<float>(i + 1);
    // Values from −2 to 2, so the product is not symmetric in the two matrices and the order
    // shows.
    b.m[i] = static_cast<float>((i * 7) % 5 - 2);
  }
  ASSERT_EQ(dev->lpVtbl->SetTransform(dev, D3DTS_WORLD, &a), D3D_OK);
  ASSERT_EQ(dev->lpVtbl->MultiplyTransform(dev, D3DTS_WORLD, &b), D3D_OK);
  ASSERT_EQ(dev->lpVtbl->GetTransform(dev, D3DTS_WORLD, &got), D3D_OK);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      // Row i of b times column j of a: the result is b × a, the given matrix on the left.
      for (int k = 0; k < 4; ++k) s += b.m[4 * i + k] * a.m[4 * k + j];
      EXPECT_FLOAT_EQ(got.m[4 * i + j], s);
    }
  // 257 is 256 + 1, the world matrix with index 1; only the first is accepted.
  EXPECT_EQ(dev->lpVtbl->SetTransform(dev, 257, &a), D3DERR_INVALIDCALL);  // second world matrix
}

// A point light at world (0, 0, -10) over a quad facing it: with the world moved 5 to the
// right and the view moved back by as much, the picture's place is unchanged but the light,
// fixed in the world, now falls at a slant.
TEST_F(Runtime, PointLightsAreInWorldSpace) {
  // Attenuation0 = 1 with no other terms gives no fall-off with distance, and the range of 1000
  // covers the scene, so only the angle changes the result.
  D3DLIGHT8 l;
  std::memset(&l, 0, sizeof l);
  l.Type = D3DLIGHT_POINT;
  l.Diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
  l.Position = {0.0f, 0.0f, -10.0f};
  l.Attenuation0 = 1.0f;
  l.Range = 1000.0f;
  D3DMATERIAL8 m;
  std::memset(&m, 0, sizeof m);
  m.Diffuse = {1, 1, 1, 1};
  ASSERT_EQ(dev->lpVtbl->SetLight(dev, 0, &l), D3D_OK);
  ASSERT_EQ(dev->lpVtbl->LightEnable(dev, 0, 1), D3D_OK);
  ASSERT_EQ(dev->lpVtbl->SetMaterial(dev, &m), D3D_OK);
  dev->lpVtbl->SetRenderState(dev, D3DRS_LIGHTING, 1);
  const float shifts[] = {0.0f, 5.0f};
  int measured[2];
  for (int i = 0; i < 2; ++i) {
    D3DMATRIX world, view;
    std::memset(&world, 0, sizeof world);
    // Identity; m[12] below is the x translation of a row-vector matrix.
    world.m[0] = world.m[5] = world.m[10] = world.m[15] = 1;
    view = world;
    world.m[12] = shifts[i];
    // The view moves by the opposite amount, so the quad stays at the centre of the screen while
    // its world position is x = 5.
    view.m[12] = -shifts[i];
    dev->lpVtbl->SetTransform(dev, D3DTS_WORLD, &world);
    dev->lpVtbl->SetTransform(dev, D3DTS_VIEW, &view);
    clear(0xFF000000);
    dev->lpVtbl->BeginScene(dev);
    // A small quad at the screen centre, so pixel (320, 240) samples one lit point.
    quad(-0.02f, -0.02f, 0.02f, 0.02f, 0.0f);
    ASSERT_EQ(draw(), D3D_OK);
    dev->lpVtbl->EndScene(dev);
    measured[i] = frame().at(320, 240).r;
  }
  EXPECT_NEAR(measured[0], 128, 2);  // 0.5 x N.L with N.L = 1
  // At x = 5 the light vector to (0, 0, −10) is (−5, 0, −10), of length √125; N·L = 10/√125 ≈
  // 0.894, and 127.5 × 0.894 + 0.5 gives 114.
  EXPECT_NEAR(measured[1], static_cast<int>(127.5f * 10.0f / std::sqrt(125.0f) + 0.5f), 2);
}

// No light is enabled on the fresh device and the material has no diffuse part, so only material
// ambient (white) × the ambient render state reaches the pixel: 0x40 = 64 per channel.
TEST_F(Runtime, LightsOffAndNoNormalsGiveOnlyAmbient) {
  D3DMATERIAL8 m;
  std::memset(&m, 0, sizeof m);
  m.Ambient = {1, 1, 1, 1};
  dev->lpVtbl->SetMaterial(dev, &m);
  dev->lpVtbl->SetRenderState(dev, D3DRS_LIGHTING, 1);
  dev->lpVtbl->SetRenderState(dev, D3DRS_AMBIENT, 0xFF404040);
  clear(0xFF000000);
  dev->lpVtbl->BeginScene(dev);
  quad(-1, -1, 1, 1, 0.5f);
  ASSERT_EQ(draw(), D3D_OK);
  dev->lpVtbl->EndScene(dev);
  expectPixel(frame(), 320, 240, 0x40, 0x40, 0x40, 1);
}

TEST_F(Runtime, IndexedDrawingCountsFromTheBaseVertex) {
  // Written at vertex 6, so it is drawn only if the base vertex of 6 is added to each index.
  quad(-1, -1, 0, 1, 0.5f, false, 6);  // vertices 6 ... 11
  IDirect3DIndexBuffer8* ib = nullptr;
  // 64 bytes hold 32 sixteen-bit indices.
  ASSERT_EQ(dev->lpVtbl->CreateIndexBuffer(dev, 64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
  BYTE* p;
  // Offset and size 0 lock the whole buffer.
  ASSERT_EQ(ib->lpVtbl->Lock(ib, 0, 0, &p, 0), D3D_OK);
  // The leading 9s are skipped by a start index of 3; indices 0 … 5 plus base 6 reach vertices 6 …
  // 11. The 60 sits at position 9.
  const uint16_t idx[] = {9, 9, 9, 0, 1, 2, 3, 4, 5, 60};
  std::memcpy(p, idx, sizeof idx);
  ib->lpVtbl->Unlock(ib);
  clear(0xFF000000);
  dev->lpVtbl->SetStreamSource(dev, 0, vb, sizeof(Vtx));
  dev->lpVtbl->SetVertexShader(dev, FVF);
  dev->lpVtbl->SetIndices(dev, ib, 6);
  dev->lpVtbl->BeginScene(dev);
  // Arguments: primitive type, minimum index, vertex count, start index, triangle count.
  EXPECT_EQ(dev->lpVtbl->DrawIndexedPrimitive(dev, D3DPT_TRIANGLELIST, 0, 6, 3, 2), D3D_OK);
  // index 60 + base 6 lies beyond the 64 vertices: refused
  EXPECT_EQ(dev->lpVtbl->DrawIndexedPrimitive(dev, D3DPT_TRIANGLELIST, 0, 6, 7, 1), D3DERR_INVALIDCALL);
  // past the end of the index buffer
  EXPECT_EQ(dev->lpVtbl->DrawIndexedPrimitive(dev, D3DPT_TRIANGLELIST, 0, 6, 30, 1), D3DERR_INVALIDCALL);
  dev->lpVtbl->EndScene(dev);
  Frame f = frame();
  expectPixel(f, 100, 240, 255, 255, 255, 0);
  expectPixel(f, 500, 240, 0, 0, 0, 0);
  dev->lpVtbl->SetIndices(dev, nullptr, 0);
  ib->lpVtbl->Release(ib);
}

TEST_F(Runtime, BufferLocksAndDrawsStayInsideTheBuffer) {
  BYTE* p;
  // One byte past the 2048-byte buffer; the next lock, 60 + 5 = 65 vertices, is also too long.
  EXPECT_EQ(vb->lpVtbl->Lock(vb, 0, 64 * sizeof(Vtx) + 1, &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->lpVtbl->Lock(vb, 60 * sizeof(Vtx), 5 * sizeof(Vtx), &p, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->lpVtbl->Unlock(vb), D3DERR_INVALIDCALL);  // nothing locked
  // Size 0 locks the whole buffer.
  ASSERT_EQ(vb->lpVtbl->Lock(vb, 0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_EQ(vb->lpVtbl->Unlock(vb), D3D_OK);
  dev->lpVtbl->BeginScene(dev);
  // Vertices 60, 61, 62 lie within 0 … 63; starting at 62 needs vertex 64.
  EXPECT_EQ(draw(60, 1), D3D_OK);                // vertices 60 ... 62
  EXPECT_EQ(draw(62, 1), D3DERR_INVALIDCALL);    // 62 ... 64
  EXPECT_EQ(draw(0, 22), D3DERR_INVALIDCALL);    // 66 vertices
  // The stride of 16 bytes is shorter than the 32-byte vertex that the FVF declares.
  dev->lpVtbl->SetStreamSource(dev, 0, vb, 16);  // a stride shorter than the format
  EXPECT_EQ(dev->lpVtbl->DrawPrimitive(dev, D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  dev->lpVtbl->EndScene(dev);
}

TEST_F(Runtime, TextureLevelsAndLocks) {
  IDirect3DTexture8* t = nullptr;
  // A level count of 0 asks for the full chain, halving each side and stopping at 1: 8×2, 4×1,
  // 2×1, 1×1.
  ASSERT_EQ(dev->lpVtbl->CreateTexture(dev, 8, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
  EXPECT_EQ(t->lpVtbl->GetLevelCount(t), 4u);  // 8x2, 4x1, 2x1, 1x1
  D3DSURFACE_DESC desc;
  ASSERT_EQ(t->lpVtbl->GetLevelDesc(t, 2, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 2u);
  EXPECT_EQ(desc.Height, 1u);
  D3DLOCKED_RECT lr;
  // Levels run 0 … 3, so level 4 does not exist.
  EXPECT_EQ(t->lpVtbl->LockRect(t, 4, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(t->lpVtbl->LockRect(t, 3, &lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(t->lpVtbl->LockRect(t, 3, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  EXPECT_EQ(t->lpVtbl->UnlockRect(t, 3), D3D_OK);
  EXPECT_EQ(t->lpVtbl->UnlockRect(t, 3), D3DERR_INVALIDCALL);
  t->lpVtbl->Release(t);
  ASSERT_EQ(dev->lpVtbl->CreateTexture(dev, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t), D3D_OK);
  // Only the managed texture could be locked; one in the default pool is refused.
  EXPECT_EQ(t->lpVtbl->LockRect(t, 0, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // video memory
  t->lpVtbl->Release(t);
  // A depth-stencil format is refused for a texture.
  EXPECT_EQ(dev->lpVtbl->CreateTexture(dev, 8, 8, 1, 0, D3DFMT_D24S8, D3DPOOL_MANAGED, &t), D3DERR_INVALIDCALL);
}

// A texture released while it is still set stays alive until it is replaced.
TEST_F(Runtime, ASetTextureKeepsItsTextureAlive) {
  IDirect3DTexture8* t = solidTexture(0, 0, 255, 255);
  dev->lpVtbl->SetTexture(dev, 0, reinterpret_cast<IDirect3DBaseTexture8*>(t));
  // The device holds a reference of its own from SetTexture, so the caller's release leaves a
  // count of 1.
  EXPECT_EQ(t->lpVtbl->Release(t), 1u);
  clear(0xFF000000);
  dev->lpVtbl->BeginScene(dev);
  quad(-1, -1, 1, 1, 0.5f);
  ASSERT_EQ(draw(), D3D_OK);
  dev->lpVtbl->EndScene(dev);
  expectPixel(frame(), 320, 240, 0, 0, 255, 0);
  // Unbinding drops the device's reference, the last one, so TearDown's device release can reach
  // 0.
  dev->lpVtbl->SetTexture(dev, 0, nullptr);
}

TEST_F(Runtime, WhatIsNotModelledIsRefused) {
  struct RS {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } refused[] = {{D3DRS_FOGENABLE, 1}, {D3DRS_SPECULARENABLE, 1}, {D3DRS_STENCILENABLE, 1},
                 {D3DRS_SHADEMODE, D3DSHADE_FLAT}, {D3DRS_SRCBLEND, 11}, {D3DRS_ZFUNC, 9},
                 {D3DRS_CULLMODE, 4}, {D3DRS_ALPHAREF, 256}, {D3DRS_CLIPPING, 0}, {40, 0}};
  // 40 is a bare render-state number with no matching state here; each entry must be refused.
  for (const RS& r : refused)
    EXPECT_EQ(dev->lpVtbl->SetRenderState(dev, r.state, r.value), D3DERR_INVALIDCALL) << "state " << r.state;
  // Only stage 0 is accepted, even for disabling.
  EXPECT_EQ(dev->lpVtbl->SetTextureStageState(dev, 1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->SetTextureStageState(dev, 0, D3DTSS_COLOROP, 7), D3DERR_INVALIDCALL);  // add
  EXPECT_EQ(dev->lpVtbl->SetTextureStageState(dev, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE | 0x10), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->SetVertexShader(dev, D3DFVF_XYZRHW | D3DFVF_TEX1), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->SetVertexShader(dev, D3DFVF_XYZ | D3DFVF_DIFFUSE), D3DERR_INVALIDCALL);
  void* out = nullptr;
  EXPECT_EQ(dev->lpVtbl->CreateCubeTexture(dev, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &out), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->Reset(dev, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->TestCooperativeLevel(dev), D3DERR_INVALIDCALL);
  D3DLIGHT8 spot;
  std::memset(&spot, 0, sizeof spot);
  spot.Type = D3DLIGHT_SPOT;
  EXPECT_EQ(dev->lpVtbl->SetLight(dev, 0, &spot), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->lpVtbl->LightEnable(dev, 8, 1), D3DERR_INVALIDCALL);
  DWORD v = 0;
  ASSERT_EQ(dev->lpVtbl->GetRenderState(dev, D3DRS_CULLMODE, &v), D3D_OK);
  // The refused D3DRS_CULLMODE value 4 left the stored state untouched.
  EXPECT_EQ(v, static_cast<DWORD>(D3DCULL_CCW));  // the default survives the refusals
}

TEST_F(Runtime, DeviceCreationChecksItsParameters) {
  D3DPRESENT_PARAMETERS pp = windowedParams();
  IDirect3DDevice8* other = nullptr;
  // Behaviour flags of 0 name no vertex processing; the next call names adapter 1, and the last a
  // depth format as the back buffer.
  EXPECT_EQ(d3d->lpVtbl->CreateDevice(d3d, 0, D3DDEVTYPE_HAL, testWindow(), 0, &pp, &other), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->lpVtbl->CreateDevice(d3d, 1, D3DDEVTYPE_HAL, testWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                      &other),
            D3DERR_INVALIDCALL);
  pp.BackBufferFormat = D3DFMT_D24S8;
  EXPECT_EQ(d3d->lpVtbl->CreateDevice(d3d, 0, D3DDEVTYPE_HAL, testWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                      &other),
            D3DERR_INVALIDCALL);
  // No refused call wrote a device into `other`.
  EXPECT_EQ(other, nullptr);
  D3DVIEWPORT8 vp;
  ASSERT_EQ(dev->lpVtbl->GetViewport(dev, &vp), D3D_OK);
  // The fixture device, created with a back buffer of 0 × 0, took the window's client size.
  EXPECT_EQ(vp.Width, 640u);  // the client size for a windowed back buffer of 0 x 0
  EXPECT_EQ(vp.Height, 480u);
}

// A full-screen device's 320 x 240 back buffer on a 640 x 480 window: presenting stretches
// it over the whole client area (read here from the window after the present).
TEST_F(Runtime, PresentStretchesASmallerBackBufferOverTheWindow) {
  // Full screen with a 320 × 240 back buffer, half the window's size in each direction.
  D3DPRESENT_PARAMETERS pp = windowedParams();
  pp.Windowed = 0;
  pp.BackBufferWidth = 320;
  pp.BackBufferHeight = 240;
  IDirect3DDevice8* small = nullptr;
  ASSERT_EQ(d3d->lpVtbl->CreateDevice(d3d, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, testWindow(),
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &small),
            D3D_OK);
  // The left half of the small back buffer; after the stretch it covers window columns 0 … 319.
  D3DVIEWPORT8 left = {0, 0, 160, 240, 0.0f, 1.0f};
  ASSERT_EQ(small->lpVtbl->Clear(small, 0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(small->lpVtbl->SetViewport(small, &left), D3D_OK);
  ASSERT_EQ(small->lpVtbl->Clear(small, 0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(small->lpVtbl->Present(small, nullptr, nullptr, nullptr, nullptr), D3D_OK);
  uint8_t rgba[2][4] = {};
  // glReadPixels counts rows from the bottom; only the column decides the half, so the rows chosen
  // do not matter.
  glReadPixels(300, 400, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba[0]);  // left half of the window: red
  glReadPixels(340, 50, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba[1]);   // right half: blue
  EXPECT_EQ(rgba[0][0], 255);
  EXPECT_EQ(rgba[0][2], 0);
  EXPECT_EQ(rgba[1][0], 0);
  EXPECT_EQ(rgba[1][2], 255);
  // A count of 0 shows this device holds no reference beyond the one it was created with.
  EXPECT_EQ(small->lpVtbl->Release(small), 0u);
}

}  // namespace
