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
  // Ends a scene a test left open without presenting: a present of a frame nobody cleared
  // shows a back buffer whose contents Direct3D leaves undefined after the last present.
  void TearDown() override { D3D_Device->lpVtbl->EndScene(D3D_Device); }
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

// A texture the device refuses (sides above 4096 pass the stretch unchanged): reported, the
// handle stays 0, the record keeps its size.
TEST_F(D3DBackEnd, ARefusedTextureIsReportedAndHasNoHandle) {
  testsupport::BoxRecorder boxes;
  imaget* wide = solidImage(8192, 1, 1, 2, 3, 4);
  wide->texture = 77;
  d3d.AddTexture(wide, 0);
  EXPECT_EQ(wide->texture, 0u);
  EXPECT_EQ(wide->width, 8192);
  EXPECT_EQ(wide->height, 1);
  ASSERT_FALSE(boxes.all().empty());
  const testsupport::Box& box = boxes.all().back();
  EXPECT_EQ(box.caption, "unexpected error!");
  EXPECT_EQ(box.text.rfind("Error 0x8876086c in D3D_Device->lpVtbl->CreateTexture(D3D_Device,image->width,", 0), 0u)
      << box.text;
  EXPECT_NE(box.text.find("(file kyr_textures("), std::string::npos) << box.text;
  d3d.DeleteTexture(wide);  // nothing to release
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

// ---- the mesh stream ---------------------------------------------------------------------------

namespace {

// A mesh of `faces` triangles over 3 x faces vertices of its own (unindexed copies keep
// three vertices per face), all in a small fan in front of the camera.
Mesh fanMesh(int faces, bool withTverts = true) {
  std::vector<pointt> verts;
  std::vector<int32_t> idx;
  std::vector<float> tverts;
  for (int f = 0; f < faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      idx.push_back(static_cast<int32_t>(verts.size()));
      verts.push_back({static_cast<float>(k == 1), 0, static_cast<float>(k == 2)});
      tverts.push_back(0.25f * k);
      tverts.push_back(0.5f);
    }
  }
  std::vector<pointt> vn(verts.size(), pointt{0, -1, 0});
  return makeMesh(verts, idx, {}, vn, withTverts ? tverts : std::vector<float>());
}

// The vertices of a stored mesh, read back from its buffer.
std::vector<VERTEX_W_2TEXTUREt> storedVertices(const msObjt* o) {
  std::vector<VERTEX_W_2TEXTUREt> out(static_cast<size_t>(o->numVerts));
  BYTE* p = nullptr;
  IDirect3DVertexBuffer8* vb = msVB[o->VBnum].VB;
  EXPECT_EQ(vb->lpVtbl->Lock(vb, o->vertStart * 40, o->numVerts * 40, &p, D3DLOCK_READONLY), D3D_OK);
  if (p) std::memcpy(out.data(), p, out.size() * sizeof out[0]);
  vb->lpVtbl->Unlock(vb);
  return out;
}

class MeshStream : public D3DBackEnd {
 protected:
  void SetUp() override {
    D3DBackEnd::SetUp();
    ms_release();
  }
};

// The strict "more than" test: 8000 + 8000 fit one buffer of 16384; 384 more do not (384 free
// is not more than 384) and open a second buffer.
TEST_F(MeshStream, BufferChoiceIsStrict) {
  struct Case {
    int verts, VBnum, vertStart, buffers;
  } cases[] = {{8000, 0, 0, 1}, {8000, 0, 8000, 1}, {384, 1, 0, 2}, {383, 0, 16000, 2}};
  Mesh big = fanMesh(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verts);
    objectt o = *big.obj;
    std::vector<pointt> verts(static_cast<size_t>(c.verts), pointt{0, 0, 0});
    pointt* v = alloc<pointt>(c.verts);
    std::memcpy(v, verts.data(), verts.size() * sizeof(pointt));
    o.verts = v;
    o.numVerts = c.verts;
    o.numFaces = 1;
    msObjt rec;
    std::memset(&rec, 0, sizeof rec);  // the indexed form stores numVerts vertices
    ms_addVerts(&o, &rec);
    EXPECT_EQ(rec.VBnum, c.VBnum);
    EXPECT_EQ(rec.vertStart, c.vertStart);
    EXPECT_EQ(rec.numVerts, c.verts);
    EXPECT_EQ(numVB, c.buffers);
  }
}

TEST_F(MeshStream, UnindexedCopyWithNormalsAndCoordinates) {
  Mesh m = makePlane();
  m.node->flags = 0;
  msObjt* rec = ms_addObject(m.node);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->flags, MS_UNINDEXED);
  EXPECT_EQ(rec->numVerts, 6);
  std::vector<VERTEX_W_2TEXTUREt> v = storedVertices(rec);
  const int faces[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    const pointt& p = m.obj->verts[faces[i]];
    const pointt& n = m.obj->vnormals[faces[i]];
    EXPECT_EQ(v[i].x, p.x);
    EXPECT_EQ(v[i].z, p.z);
    EXPECT_EQ(v[i].nx, n.x) << "vertex normals without NODE_FLAT";
    EXPECT_EQ(v[i].tu1, m.obj->tverts[2 * faces[i]]);
    EXPECT_EQ(v[i].tv1, m.obj->tverts[2 * faces[i] + 1]);
    EXPECT_EQ(v[i].tu2, 0.0f);
    EXPECT_EQ(v[i].tv2, 0.0f);
  }
  m.node->flags = NODE_FLAT;
  rec = ms_addObject(m.node);
  EXPECT_EQ(rec->flags, MS_UNINDEXED | MS_FLATNORMALS);
  v = storedVertices(rec);
  EXPECT_EQ(v[3].nz, m.obj->fnormals[1].z) << "face normals with NODE_FLAT";
}

TEST_F(MeshStream, MissingDataLeavesZeros) {
  Mesh m = fanMesh(2, false);  // no tverts
  // earlier contents of the buffer must not show through
  Mesh first = fanMesh(2);
  ms_addObject(first.node);
  ms_release();
  msObjt* rec = ms_addObject(m.node);
  for (const VERTEX_W_2TEXTUREt& v : storedVertices(rec)) {
    EXPECT_EQ(v.tu1, 0.0f);
    EXPECT_EQ(v.tv1, 0.0f);
  }
  // NODE_FLAT without face normals: the vertex normals
  m.node->flags = NODE_FLAT;
  rec = ms_addObject(m.node);
  for (const VERTEX_W_2TEXTUREt& v : storedVertices(rec)) EXPECT_EQ(v.ny, -1.0f);
  // and with neither, zeros
  m.obj->vnormals = nullptr;
  rec = ms_addObject(m.node);
  for (const VERTEX_W_2TEXTUREt& v : storedVertices(rec)) EXPECT_EQ(v.ny, 0.0f);
}

TEST_F(MeshStream, ANodeWithoutAMeshGetsNoRecordAndDrawsNothing) {
  Mesh m = makePlane();
  m.node->object = nullptr;
  m.node->renderData = 0x1234;
  d3d.addObject(m.node);
  EXPECT_EQ(m.node->renderData, 0u);
  d3d.ClearBuffer();
  d3d.SetCamera(frontCamera());
  d3d.RenderObject(m.node, m.scene);
  expectPx(pixel(320, 240), 255, 0, 0, 0);
}

TEST_F(MeshStream, IndexedFormDrawsThroughItsIndices) {
  Mesh m = makePlane();
  imaget* img = solidImage(2, 2, 0, 255, 0, 255);
  d3d.AddTexture(img, 0);
  m.tex->handle = img->texture;
  msObjt* rec = static_cast<msObjt*>(interfaces.mem->malloc(sizeof(msObjt)));
  std::memset(rec, 0, sizeof *rec);
  ms_addFaces(m.obj, rec);
  ms_addVerts(m.obj, rec);
  EXPECT_EQ(numIB, 1);
  EXPECT_EQ(rec->numFaces, 2);
  EXPECT_EQ(rec->numVerts, 4);
  m.node->renderData = arena_offset(rec);
  d3d.ClearBuffer();
  d3d.SetCamera(frontCamera());
  D3D_Device->lpVtbl->SetRenderState(D3D_Device, D3DRS_LIGHTING, 0);
  d3d.RenderObject(m.node, m.scene);
  expectPx(pixel(320, 240), 0, 255, 0, 1);
  d3d.DeleteTexture(img);
}

// Fatal paths run in a child: the message box text goes to standard error.
void fillPools(int meshes, int faces) {
  plat_setMessageBoxHook(testsupport::boxToStderr);
  Mesh m = fanMesh(faces);
  for (int i = 0; i < meshes; ++i) ms_addObject(m.node);
  std::exit(0);
}

TEST_F(MeshStream, TheFortyFirstBufferIsFatal) {
  // 5461 faces are 16383 vertices: one buffer each
  EXPECT_EXIT(fillPools(40, 5461), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(fillPools(41, 5461), ::testing::ExitedWithCode(255), "\\[fatal error!\\] VertexBuffer overrun!\n");
}

TEST_F(MeshStream, AMeshLargerThanABufferIsRefused) {
  EXPECT_EXIT(fillPools(1, 5462), ::testing::ExitedWithCode(255),
              "\\[fatal error!\\] Mesh of 16386 vertices does not fit a vertex buffer of 16384 "
              "\\(file stream.meshstream\\([0-9]+\\)\\)");
}

// ---- meshes through RenderObject ---------------------------------------------------------------

// Every node flag: what RenderObject changes for it is put back afterwards.
TEST_F(D3DBackEnd, EveryNodeFlagsStateIsRestored) {
  Mesh m = makeCube();
  imaget* img = solidImage(4, 4, 200, 100, 50, 255);
  d3d.AddTexture(img, 1);
  m.tex->handle = img->texture;
  d3d.addObject(m.node);
  const int flagSets[] = {0,          NODE_TRANSPARENT, NODE_WIREFRAME, NODE_NOZWRITE, NODE_KEEPMATERIAL,
                          NODE_FLAT,  NODE_ENVMAP,      0xFF};
  for (int lightingBefore = 0; lightingBefore < 2; ++lightingBefore)
    for (int flags : flagSets) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " lighting " << lightingBefore);
      d3d.ClearBuffer();
      d3d.ClearZBuffer();
      d3d.SetCamera(frontCamera());
      lightt* l = alloc<lightt>();
      l->position = {0, 0, 5};
      d3d.SetLight(l, 0);
      if (!lightingBefore) d3d.SetLight(l, -1);
      D3DMATRIX world0, world1;
      D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_WORLD, &world0);
      m.node->flags = flags;
      d3d.RenderObject(m.node, m.scene);
      D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_WORLD, &world1);
      EXPECT_EQ(std::memcmp(&world0, &world1, sizeof world0), 0) << "world transform";
      EXPECT_EQ(rs(D3DRS_LIGHTING), static_cast<DWORD>(lightingBefore));
      EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), 1u);
      EXPECT_EQ(rs(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_SOLID));
      EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), 0u);
      EXPECT_EQ(rs(D3DRS_ALPHATESTENABLE), 0u);
      EXPECT_EQ(tss(D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_SELECTARG1));
      EXPECT_EQ(tss(D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_CURRENT));
      // set every time, and left: clockwise culling (none for a transparent node), clamped
      // coordinates
      EXPECT_EQ(rs(D3DRS_CULLMODE), static_cast<DWORD>((flags & NODE_TRANSPARENT) ? D3DCULL_NONE : D3DCULL_CW));
      EXPECT_EQ(tss(D3DTSS_ADDRESSU), static_cast<DWORD>(D3DTADDRESS_CLAMP));
      // a solid cube covers the inside of its front face; a wireframe one leaves it empty
      // (a point off the face's edges and diagonal)
      Px p = pixel(350, 300);
      EXPECT_EQ(p.r == 255 && p.g == 0 && p.b == 0, (flags & NODE_WIREFRAME) != 0) << "inside the front face";
      d3d.ShowBuffer();
    }
  EXPECT_FLOAT_EQ(m.mat->ambient[3], 1.0f);
  EXPECT_FLOAT_EQ(m.mat->diffuse[3], 1.0f);
  EXPECT_FLOAT_EQ(m.mat->specular[3], 1.0f);
  d3d.SetLight(nullptr, -1);
  d3d.DeleteTexture(img);
}

TEST_F(D3DBackEnd, SetLightMinusOneSwitchesAllOff) {
  lightt* l = alloc<lightt>();
  l->position = {1, 2, 3};
  d3d.SetLight(l, 3);
  EXPECT_EQ(rs(D3DRS_LIGHTING), 1u);
  D3DLIGHT8 got;
  ASSERT_EQ(D3D_Device->lpVtbl->GetLight(D3D_Device, 3, &got), D3D_OK);
  EXPECT_EQ(got.Type, D3DLIGHT_POINT);
  EXPECT_FLOAT_EQ(got.Position.x, 1.0f);
  EXPECT_FLOAT_EQ(got.Position.y, -3.0f);
  EXPECT_FLOAT_EQ(got.Position.z, -2.0f);
  EXPECT_FLOAT_EQ(got.Diffuse.r, 0.3f);
  EXPECT_FLOAT_EQ(got.Ambient.g, 0.1f);
  EXPECT_FLOAT_EQ(got.Range, 15000.0f);
  d3d.SetLight(nullptr, -1);  // the light is not read
  EXPECT_EQ(rs(D3DRS_LIGHTING), 0u);
  BOOL on = 1;
  ASSERT_EQ(D3D_Device->lpVtbl->GetLightEnable(D3D_Device, 3, &on), D3D_OK);
  EXPECT_EQ(on, 0);
}

}  // namespace
