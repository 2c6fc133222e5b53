// Shared set-up of the renderer tests: the memory system (records and pixel blocks live in
// the arena) and one 640 x 480 window with the OpenGL renderer started on it, made once per
// test binary; small builders for images, meshes and scenes; pixel read-back in canvas
// coordinates (top-left origin).
#pragma once
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "platform/window.h"
#include "render/opengl/kyr_opengl.h"
#include "render/renderer.h"
#include "system/startup.h"

namespace rendertest {

inline void startMemory() {
  static bool started = [] {
    getInterfaces();
    interfaces.mem->init(96 << 20);
    return true;
  }();
  (void)started;
}

inline intptr_t ignoreMessages(plat_windowt*, uint32_t, uintptr_t, intptr_t) { return 0; }

// The window with the OpenGL renderer current on it, at 640 x 480.
inline plat_windowt* glWindow() {
  static plat_windowt* win = [] {
    startMemory();
    static plat_windowClasst wc = {ignoreMessages, "renderer test"};
    uint16_t atom = plat_registerClass(&wc);
    plat_windowt* w = plat_createWindow(atom, "renderer test", 0, 0, 640, 480);
    if (!w) return w;
    plat_placeWindow(w, 0, 0, 640, 480);
    if (!kyr_glInterface.initSystem(w, 640, 480, 32, 0)) return static_cast<plat_windowt*>(nullptr);
    kyr_glInterface.Resize(640, 480);
    interfaces.kyr = &kyr_glInterface;
    return w;
  }();
  return win;
}

template <class T>
T* alloc(int count = 1) {
  return static_cast<T*>(interfaces.mem->malloc(static_cast<int>(sizeof(T)) * count));
}

// An image record with a pixel block large enough for the power-of-two stretch.
inline imaget* makeImage(int width, int height, uint32_t flags = 0) {
  imaget* img = alloc<imaget>();
  int w2 = 1, h2 = 1;
  while (w2 < width) w2 *= 2;
  while (h2 < height) h2 *= 2;
  img->width = width;
  img->height = height;
  img->flags = flags;
  img->raw = static_cast<uint8_t*>(interfaces.mem->malloc(w2 * (h2 + 1) * 4));
  return img;
}

inline void setPixel(imaget* img, int x, int y, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint8_t* p = img->raw.get() + (static_cast<size_t>(y) * img->width + x) * 4;
  p[0] = a;
  p[1] = b;
  p[2] = c;
  p[3] = d;
}

inline imaget* solidImage(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  imaget* img = makeImage(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) setPixel(img, x, y, r, g, b, a);
  return img;
}

struct Pixel {
  int r, g, b, a;
};

// The pixel at canvas (x, y) of a 640 x 480 window, read through the renderer (B, G, R, A).
inline Pixel canvasPixel(int x, int y) {
  uint8_t bgra[4];
  kyr_glInterface.GetBuffer(x, 479 - y, 1, 1, bgra);
  return {bgra[2], bgra[1], bgra[0], bgra[3]};
}

// A quad over the rectangle (x0, y0) to (x1, y1), the whole texture on it, tinted (r, g, b, a).
inline quadt rectQuad(float x0, float y0, float x1, float y1, uint32_t texture, float r, float g, float b,
                      float a) {
  quadt q = {};
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    q.v[i] = {corners[i][0], corners[i][1], 0};
    q.uv[i][0] = uv[i][0];
    q.uv[i][1] = uv[i][1];
  }
  q.texture = texture;
  q.color[0] = r;
  q.color[1] = g;
  q.color[2] = b;
  q.color[3] = a;
  return q;
}

inline void clearTo(float r, float g, float b, float a) {
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// A mesh node with its object, one material (one texture slot) and a scene holding it.
struct Mesh {
  nodet* node;
  objectt* obj;
  materialt* mat;
  texturet* tex;
  scenet* scene;
};

inline Mesh makeMesh(const std::vector<pointt>& verts, const std::vector<int32_t>& faces,
                     const std::vector<pointt>& fnormals, const std::vector<pointt>& vnormals,
                     const std::vector<float>& tverts) {
  Mesh m;
  m.obj = alloc<objectt>();
  int nv = static_cast<int>(verts.size()), nf = static_cast<int>(faces.size() / 3);
  pointt* v = alloc<pointt>(nv);
  std::memcpy(v, verts.data(), sizeof(pointt) * nv);
  int32_t* f = alloc<int32_t>(3 * nf);
  std::memcpy(f, faces.data(), sizeof(int32_t) * 3 * nf);
  m.obj->verts = v;
  m.obj->faces = f;
  if (!fnormals.empty()) {
    pointt* fn = alloc<pointt>(nf);
    std::memcpy(fn, fnormals.data(), sizeof(pointt) * nf);
    m.obj->fnormals = fn;
  }
  if (!vnormals.empty()) {
    pointt* vn = alloc<pointt>(nv);
    std::memcpy(vn, vnormals.data(), sizeof(pointt) * nv);
    m.obj->vnormals = vn;
  }
  if (!tverts.empty()) {
    float* tv = alloc<float>(static_cast<int>(tverts.size()));
    std::memcpy(tv, tverts.data(), sizeof(float) * tverts.size());
    m.obj->tverts = tv;
  }
  m.obj->numVerts = nv;
  m.obj->numFaces = nf;
  m.obj->material = 0;

  m.tex = alloc<texturet>();
  ptr32<texturet>* texList = alloc<ptr32<texturet>>();
  texList[0] = m.tex;
  m.mat = alloc<materialt>();
  const float ambient[4] = {0.2f, 0.2f, 0.2f, 0.5f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 0.5f},
              specular[4] = {0.0f, 0.0f, 0.0f, 0.5f};
  std::memcpy(m.mat->ambient, ambient, sizeof ambient);
  std::memcpy(m.mat->diffuse, diffuse, sizeof diffuse);
  std::memcpy(m.mat->specular, specular, sizeof specular);
  m.mat->textures = texList;
  m.mat->numTextures = 1;
  ptr32<materialt>* matList = alloc<ptr32<materialt>>();
  matList[0] = m.mat;
  m.scene = alloc<scenet>();
  m.scene->materials = matList;
  m.scene->numMaterials = 1;

  m.node = alloc<nodet>();
  m.node->enabled = 1;
  m.node->type = 1;
  m.node->object = m.obj;
  for (int i = 0; i < 16; ++i) m.node->matrix.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return m;
}

// A 2 x 2 square in the plane y = 0, facing -y (towards a camera on the -y axis), wound
// counter-clockwise as that camera sees it. Vertex normals differ from the face normals so
// that tests can tell which were sent.
inline Mesh makePlane() {
  return makeMesh({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}, {0, 1, 2, 0, 2, 3},
                  {{0, -1, 0}, {0, -1, 0.001f}},
                  {{0.1f, -1, 0}, {0.2f, -1, 0}, {0.3f, -1, 0}, {0.4f, -1, 0}},
                  {0, 0, 1, 0, 1, 1, 0, 1});
}

// A cube of side 2 about the origin; shared corners, outward counter-clockwise faces, face
// normals and corner vertex normals, texture coordinates from x and z.
inline Mesh makeCube() {
  std::vector<pointt> verts, vnormals;
  std::vector<float> tverts;
  for (int i = 0; i < 8; ++i) {
    pointt p = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
    verts.push_back(p);
    vnormals.push_back({p.x * 0.57735f, p.y * 0.57735f, p.z * 0.57735f});
    tverts.push_back((p.x + 1) / 2);
    tverts.push_back((p.z + 1) / 2);
  }
  std::vector<int32_t> faces;
  std::vector<pointt> fnormals;
  const int cornerB[4] = {-1, 1, 1, -1}, cornerC[4] = {-1, -1, 1, 1};
  for (int a = 0; a < 3; ++a)
    for (int s = -1; s <= 1; s += 2) {
      int b = (a + 1) % 3, c = (a + 2) % 3, idx[4];
      for (int k = 0; k < 4; ++k) {
        int coord[3];
        coord[a] = s;
        coord[b] = cornerB[k];
        coord[c] = cornerC[k];
        idx[k] = (coord[0] > 0 ? 1 : 0) | (coord[1] > 0 ? 2 : 0) | (coord[2] > 0 ? 4 : 0);
      }
      if (s < 0) std::swap(idx[1], idx[3]);
      faces.insert(faces.end(), {idx[0], idx[1], idx[2], idx[0], idx[2], idx[3]});
      pointt n = {0, 0, 0};
      (&n.x)[a] = static_cast<float>(s);
      fnormals.push_back(n);
      fnormals.push_back(n);
    }
  return makeMesh(verts, faces, fnormals, vnormals, tverts);
}

// Camera on the -y axis at distance 5 looking at the origin, z up.
inline camerat* frontCamera() {
  camerat* c = alloc<camerat>();
  c->position = {0, -5, 0};
  c->target = {0, 0, 0};
  c->roll = 0;
  c->fov = 1.0f;
  return c;
}

}  // namespace rendertest
