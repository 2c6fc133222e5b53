// The same quads, images and textured meshes drawn by the OpenGL back end and by the
// Direct3D one, compared pixel by pixel. Both draw into windows of 640 x 480; the OpenGL
// picture is cleared red by hand, as the Direct3D back end clears. Differences the two back
// ends have by design are kept out of the scenes: the quads' tint is white (Direct3D ignores
// it), mesh coordinates stay within 0 ... 1 (Direct3D clamps them), meshes are compared unlit
// with a white diffuse colour (the lights' colours differ) and lit only by their outline.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include "render/d3d8/kyr_d3d8.h"
#include "render/glfixture.h"

using namespace rendertest;

namespace {

const renderert& d3d = kyr_d3dInterface;
const renderert& gl = kyr_glInterface;

struct Picture {
  std::vector<uint8_t> bgra = std::vector<uint8_t>(640 * 480 * 4);
};

// A gradient image of power-of-two size (the stretch leaves it alone, so it can be uploaded
// to both back ends from the same record).
imaget* gradientImage(int size, uint8_t alpha) {
  imaget* img = makeImage(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      setPixel(img, x, y, static_cast<uint8_t>(x * 255 / (size - 1)), static_cast<uint8_t>(y * 255 / (size - 1)),
               static_cast<uint8_t>(128 + (x - y) / 2), alpha);
  return img;
}

// Draws with each back end in turn; `draw` gets the table, `upload` runs first on it.
void drawBoth(const std::function<void(const renderert&)>& upload, const std::function<void(const renderert&)>& draw,
              Picture* ofD3D, Picture* ofGL) {
  plat_windowt* w = glWindow();
  ASSERT_NE(w, nullptr);
  // Direct3D, on a context of its own on the window
  ASSERT_NE(d3d.initSystem(w, 640, 480, 32, 0), 0u);
  upload(d3d);
  d3d.ClearBuffer();
  d3d.ClearZBuffer();
  draw(d3d);
  d3d.GetBuffer(0, 0, 640, 480, ofD3D->bgra.data());
  d3d.ShowBuffer();
  d3d.Close();
  // OpenGL, on a new context made current
  gl.Close();
  ASSERT_NE(gl.initSystem(w, 640, 480, 32, 0), 0u);
  gl.Resize(640, 480);
  upload(gl);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw(gl);
  gl.GetBuffer(0, 0, 640, 480, ofGL->bgra.data());
}

struct Difference {
  double mean;      // per channel, over R, G, B
  double farShare;  // share of pixels with a channel more than 24 apart
};

Difference compare(const Picture& a, const Picture& b) {
  double sum = 0;
  size_t far = 0;
  for (size_t i = 0; i < a.bgra.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      int d = std::abs(a.bgra[i + c] - b.bgra[i + c]);
      sum += d;
      worst = d > worst ? d : worst;
    }
    far += worst > 24;
  }
  if (const char* dump = std::getenv("ZORVAN_COMPARE_DUMP")) {  // for looking at a failure
    static int n = 0;
    for (const Picture* p : {&a, &b}) {
      std::string name = std::string(dump) + std::to_string(n++) + ".raw";
      if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(p->bgra.data(), 1, p->bgra.size(), f);
        std::fclose(f);
      }
    }
  }
  const double pixels = static_cast<double>(a.bgra.size() / 4);
  return {sum / (pixels * 3), static_cast<double>(far) / pixels};
}

class CompareWithOpenGL : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(glWindow(), nullptr) << "no OpenGL window under the offscreen driver"; }
};

quadt quadAt(uint32_t texture, float x, float y, float s, float a) {
  quadt q;
  std::memset(&q, 0, sizeof q);
  const float xs[4] = {x, x + s, x + s, x}, ys[4] = {y, y, y + s, y + s};
  for (int i = 0; i < 4; ++i) {
    q.v[i] = {xs[i], ys[i], 0};
    q.uv[i][0] = i == 1 || i == 2 ? 1.0f : 0.0f;
    q.uv[i][1] = i >= 2 ? 1.0f : 0.0f;
  }
  q.texture = texture;
  q.color[0] = q.color[1] = q.color[2] = 1.0f;
  q.color[3] = a;
  return q;
}

TEST_F(CompareWithOpenGL, QuadsAndImages) {
  imaget* opaque = gradientImage(64, 255);
  imaget* half = gradientImage(64, 128);
  Picture a, b;
  drawBoth(
      [&](const renderert& r) {
        r.AddTexture(opaque, 0);
        r.AddTexture(half, 0);
      },
      [&](const renderert& r) {
        quadt q1 = quadAt(opaque->texture, 20, 20, 200, -1);
        quadt q2 = quadAt(half->texture, 240, 20, 200, 1.0f);
        quadt q3 = quadAt(half->texture, 460, 20, 160, 0.5f);
        // Images at alpha -1 set no blending state in Direct3D: drawn before any blended
        // quad or image they are opaque, as in OpenGL.
        r.renderQuad(&q1);
        r.RenderImage(20, 260, 200, 200, -1.0f, opaque);
        r.renderQuad(&q2);
        r.renderQuad(&q3);
        r.RenderImage(240, 260, 200, 200, 0.6f, half);
      },
      &a, &b);
  Difference d = compare(a, b);
  EXPECT_LT(d.mean, 1.5) << "mean difference per channel";
  // Direct3D 8 has its pixel centres at whole coordinates, OpenGL half a pixel in: every
  // quad's outline lies half a pixel apart (about 4000 pixels here, 1.3 %).
  EXPECT_LT(d.farShare, 0.03) << "share of pixels far apart";
  RecordProperty("quads_mean_difference", std::to_string(d.mean));
}

// Draws the textured mesh `m` unlit through `cam` with each back end.
void drawTexturedMeshBoth(Mesh& m, imaget* tex, camerat* cam, Picture* ofD3D, Picture* ofGL) {
  drawBoth(
      [&](const renderert& r) {
        r.AddTexture(tex, 0);
        m.tex->handle = tex->texture;
        r.addObject(m.node);
      },
      [&](const renderert& r) {
        r.SetCamera(cam);
        r.SetLight(nullptr, -1);
        r.RenderObject(m.node, m.scene);
      },
      ofD3D, ofGL);
}

TEST_F(CompareWithOpenGL, TexturedMeshUnlit) {
  Mesh m = makeCube();
  imaget* tex = gradientImage(32, 255);
  m.tex->handle = 0;
  for (int i = 0; i < 3; ++i) m.mat->diffuse[i] = m.mat->ambient[i] = 1.0f;
  // Coordinates inside the texture: at exactly 0 or 1 OpenGL's GL_CLAMP mixes in the border
  // colour where Direct3D's clamp repeats the edge texel.
  for (int i = 0; i < 2 * m.obj->numVerts; ++i) m.obj->tverts[i] = 0.1f + 0.8f * m.obj->tverts[i];
  for (int i = 0; i < 16; ++i) m.node->matrix.m[i] = 0;
  // turned so that three faces show
  const float c = std::cos(0.6f), s = std::sin(0.6f);
  m.node->matrix.m[0] = c, m.node->matrix.m[1] = s, m.node->matrix.m[4] = -s * 0.8f, m.node->matrix.m[5] = c * 0.8f;
  m.node->matrix.m[6] = 0.6f, m.node->matrix.m[8] = s * 0.6f, m.node->matrix.m[9] = -c * 0.6f;
  m.node->matrix.m[10] = 0.8f, m.node->matrix.m[15] = 1;
  camerat* cam = frontCamera();
  cam->position = {0, -7, 1};
  Picture a, b;
  drawTexturedMeshBoth(m, tex, cam, &a, &b);
  Difference d = compare(a, b);
  EXPECT_LT(d.mean, 2.0);
  EXPECT_LT(d.farShare, 0.01);
  RecordProperty("mesh_mean_difference", std::to_string(d.mean));
}

TEST_F(CompareWithOpenGL, LitMeshHasTheSameOutline) {
  Mesh m = makeCube();
  camerat* cam = frontCamera();
  cam->position = {3, -6, 2};
  lightt* light = alloc<lightt>();
  light->position = {2, -4, -6};
  Picture a, b;
  drawBoth([&](const renderert& r) { r.addObject(m.node); },
           [&](const renderert& r) {
             r.SetCamera(cam);
             r.SetLight(light, 0);
             m.node->flags = NODE_KEEPMATERIAL;  // no texture: colour from the light alone
             r.RenderObject(m.node, m.scene);
             r.SetLight(nullptr, -1);
           },
           &a, &b);
  size_t covered = 0, mismatched = 0;
  for (size_t i = 0; i < a.bgra.size(); i += 4) {
    const bool inA = !(a.bgra[i] == 0 && a.bgra[i + 1] == 0 && a.bgra[i + 2] == 255);
    const bool inB = !(b.bgra[i] == 0 && b.bgra[i + 1] == 0 && b.bgra[i + 2] == 255);
    covered += inA;
    mismatched += inA != inB;
  }
  EXPECT_GT(covered, 5000u);
  EXPECT_LT(static_cast<double>(mismatched), 0.01 * static_cast<double>(covered));
}

}  // namespace

namespace {

// A camera looking along y with a roll: about that axis the two back ends' rolls agree (the
// Direct3D one turns about the view axis, the OpenGL one tilts the up vector about world y).
TEST_F(CompareWithOpenGL, RolledCameraLookingAlongY) {
  Mesh m = makeCube();
  imaget* tex = gradientImage(32, 255);
  for (int i = 0; i < 3; ++i) m.mat->diffuse[i] = m.mat->ambient[i] = 1.0f;
  for (int i = 0; i < 2 * m.obj->numVerts; ++i) m.obj->tverts[i] = 0.1f + 0.8f * m.obj->tverts[i];
  m.node->matrix.m[0] = 1.6f;  // a long box, so that the roll shows
  camerat* cam = frontCamera();
  cam->position = {0, -7, 0};
  cam->roll = 0.4f;
  Picture a, b;
  drawTexturedMeshBoth(m, tex, cam, &a, &b);
  Difference d = compare(a, b);
  EXPECT_LT(d.mean, 2.0);
  EXPECT_LT(d.farShare, 0.02);
}

}  // namespace
