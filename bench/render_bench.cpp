// Renderer throughput on Mesa's software rasteriser (run with SDL_VIDEODRIVER=offscreen when
// there is no display): 1000 textured quads per frame, and a lit, textured 10 000-triangle
// mesh. Each frame ends in glFinish so that the rasterising is inside the time. The
// baselines of the same run: a frame that only clears (x_clear_frame is frame time / clear
// time) and the same calls into the null renderer (the cost of building the calls). The
// Direct3D back end on our runtime draws the same frames afterwards; its x_opengl is its
// frame time over the OpenGL back end's in the same run (goal: at most 1.5 for the quads,
// below 1 for the mesh, which it draws from buffers where OpenGL sends vertex by vertex).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "platform/window.h"
#include "render/d3d8/kyr_d3d8.h"
#include "render/opengl/kyr_opengl.h"
#include "render/record/record.h"
#include "render/renderer.h"
#include "system/startup.h"

namespace {

intptr_t ignore(plat_windowt*, uint32_t, uintptr_t, intptr_t) { return 0; }

bool startRenderer() {
  static bool ok = [] {
    getInterfaces();
    interfaces.mem->init(64 << 20);
    static plat_windowClasst wc = {ignore, "render bench"};
    plat_windowt* w = plat_createWindow(plat_registerClass(&wc), "render bench", 0, 0, 640, 480);
    if (!w) return false;
    plat_placeWindow(w, 0, 0, 640, 480);
    if (!kyr_glInterface.initSystem(w, 640, 480, 32, 0)) return false;
    kyr_glInterface.Resize(640, 480);
    return true;
  }();
  return ok;
}

imaget* texture(int side) {
  imaget* img = static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget)));
  img->width = img->height = side;
  uint8_t* px = static_cast<uint8_t*>(interfaces.mem->malloc(side * (side + 1) * 4));
  for (int i = 0; i < side * side; ++i) {
    px[i * 4] = static_cast<uint8_t>(i * 7);
    px[i * 4 + 1] = static_cast<uint8_t>(i >> 3);
    px[i * 4 + 2] = 200;
    px[i * 4 + 3] = static_cast<uint8_t>(128 + (i & 127));
  }
  img->raw = px;
  return img;
}

// 1000 quads of 64 x 64 canvas units spread over the canvas, a third each opaque,
// premultiplied and additive.
std::vector<quadt> quads(uint32_t tex) {
  std::vector<quadt> q(1000);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0f;
  };
  const float alphas[3] = {-1.0f, 1.0f, 0.5f};
  for (size_t i = 0; i < q.size(); ++i) {
    float x = next() * 576, y = next() * 416;
    const float c[4][2] = {{x, y}, {x + 64, y}, {x + 64, y + 64}, {x, y + 64}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      q[i].v[k] = {c[k][0], c[k][1], 0};
      q[i].uv[k][0] = uv[k][0];
      q[i].uv[k][1] = uv[k][1];
    }
    q[i].texture = tex;
    q[i].color[0] = q[i].color[1] = q[i].color[2] = 1.0f;
    q[i].color[3] = alphas[i % 3];
  }
  return q;
}

// Seconds per cleared frame, measured right after the frames it is compared with so that
// both see the same load on the machine.
double clearFrameSeconds() {
  kyr_glInterface.ClearBuffer();
  glFinish();
  const int n = 30;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    kyr_glInterface.ClearBuffer();
    kyr_glInterface.ShowBuffer();
    glFinish();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_ClearFrame(benchmark::State& state) {
  if (!startRenderer()) return state.SkipWithError("no OpenGL window");
  for (auto _ : state) {
    kyr_glInterface.ClearBuffer();
    kyr_glInterface.ShowBuffer();
    glFinish();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// Real seconds per frame of the last measured loop.
double lastFrameSeconds = 0;

// Draws the quads frame after frame through `r` (waiting for each frame when `finish`); keeps
// the real seconds per frame in lastFrameSeconds and reports quads per second.
void timeQuadFrames(benchmark::State& state, const renderert& r, uint32_t texture, bool finish) {
  std::vector<quadt> q = quads(texture);
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    r.ClearBuffer();
    for (quadt& one : q) r.renderQuad(&one);
    r.ShowBuffer();
    if (finish) glFinish();
  }
  lastFrameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                     static_cast<double>(state.iterations() ? state.iterations() : 1);
  state.counters["quads_per_s"] = benchmark::Counter(1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void runQuads(benchmark::State& state, const renderert& r, bool finish) {
  if (!startRenderer()) return state.SkipWithError("no OpenGL window");
  static imaget* img = nullptr;
  if (!img) {
    img = texture(64);
    kyr_glInterface.AddTexture(img, 0);
  }
  timeQuadFrames(state, r, img->texture, finish);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

double glQuadSeconds = 0, glObjectSeconds = 0;  // the OpenGL frames, for the Direct3D ratios

void BM_RenderQuads(benchmark::State& state) {
  runQuads(state, kyr_glInterface, true);
  glQuadSeconds = lastFrameSeconds;
  state.counters["x_clear_frame"] = lastFrameSeconds / clearFrameSeconds();
}
BENCHMARK(BM_RenderQuads)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RenderQuadsNullRenderer(benchmark::State& state) {
  runQuads(state, record_nullInterface, false);
}
BENCHMARK(BM_RenderQuadsNullRenderer)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A UV sphere of 10 000 triangles (50 rings x 100 segments), radius 1, with vertex and face
// normals and texture coordinates, in the arena like a loaded scene.
struct Sphere {
  nodet* node;
  scenet* scene;
};

template <class T>
T* heap(int n) {
  return static_cast<T*>(interfaces.mem->malloc(static_cast<int>(sizeof(T)) * n));
}

Sphere sphere(uint32_t tex) {
  const int rings = 50, segs = 100;
  const int nv = (rings + 1) * (segs + 1), nf = rings * segs * 2;
  pointt* verts = heap<pointt>(nv);
  pointt* vn = heap<pointt>(nv);
  float* tv = heap<float>(2 * nv);
  for (int r = 0; r <= rings; ++r)
    for (int s = 0; s <= segs; ++s) {
      float th = 3.14159265f * r / rings, ph = 6.2831853f * s / segs;
      pointt p = {std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
      int i = r * (segs + 1) + s;
      verts[i] = p;
      vn[i] = p;
      tv[2 * i] = static_cast<float>(s) / segs;
      tv[2 * i + 1] = static_cast<float>(r) / rings;
    }
  int32_t* faces = heap<int32_t>(3 * nf);
  pointt* fn = heap<pointt>(nf);
  int f = 0;
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segs; ++s) {
      int a = r * (segs + 1) + s, b = a + 1, c = a + segs + 1, d = c + 1;
      const int tri[2][3] = {{a, c, b}, {b, c, d}};
      for (auto& t : tri) {
        std::memcpy(&faces[3 * f], t, sizeof t);
        fn[f] = verts[t[0]];
        ++f;
      }
    }
  objectt* obj = heap<objectt>(1);
  obj->faces = faces;
  obj->verts = verts;
  obj->vnormals = vn;
  obj->fnormals = fn;
  obj->tverts = tv;
  obj->numFaces = nf;
  obj->numVerts = nv;
  texturet* t = heap<texturet>(1);
  t->handle = tex;
  ptr32<texturet>* tl = heap<ptr32<texturet>>(1);
  tl[0] = t;
  materialt* m = heap<materialt>(1);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  std::memcpy(m->ambient, grey, sizeof grey);
  std::memcpy(m->diffuse, grey, sizeof grey);
  m->textures = tl;
  m->numTextures = 1;
  ptr32<materialt>* ml = heap<ptr32<materialt>>(1);
  ml[0] = m;
  scenet* scene = heap<scenet>(1);
  scene->materials = ml;
  scene->numMaterials = 1;
  nodet* node = heap<nodet>(1);
  node->enabled = 1;
  node->type = 1;
  node->object = obj;
  for (int i = 0; i < 16; ++i) node->matrix.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return {node, scene};
}

void BM_RenderObject(benchmark::State& state) {
  if (!startRenderer()) return state.SkipWithError("no OpenGL window");
  imaget* img = texture(64);
  kyr_glInterface.AddTexture(img, 1);
  Sphere s = sphere(img->texture);
  camerat* cam = heap<camerat>(1);
  cam->position = {0, -4, 0};
  cam->fov = 1.0f;
  lightt* light = heap<lightt>(1);
  light->position = {2, 3, -2};
  const renderert& r = kyr_glInterface;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    r.ClearBuffer();
    r.ClearZBuffer();
    r.SetCamera(cam);
    r.SetLight(light, 0);
    r.RenderObject(s.node, s.scene);
    r.SetLight(nullptr, -1);
    r.ShowBuffer();
    glFinish();
  }
  lastFrameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                     static_cast<double>(state.iterations() ? state.iterations() : 1);
  state.counters["triangles_per_s"] =
      benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
  glObjectSeconds = lastFrameSeconds;
  state.counters["x_clear_frame"] = lastFrameSeconds / clearFrameSeconds();
  kyr_glInterface.DeleteTexture(img);
}
BENCHMARK(BM_RenderObject)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the Direct3D back end, on a window of its own ----------------------------------------

bool startD3D() {
  static bool ok = [] {
    if (!startRenderer()) return false;
    static plat_windowClasst wc = {ignore, "render bench d3d"};
    plat_windowt* w = plat_createWindow(plat_registerClass(&wc), "render bench d3d", 0, 0, 640, 480);
    if (!w) return false;
    plat_placeWindow(w, 0, 0, 640, 480);
    return kyr_d3dInterface.initSystem(w, 640, 480, 32, 0) != 0;
  }();
  return ok;
}

void reportAgainstOpenGL(benchmark::State& state, double glSeconds) {
  if (glSeconds > 0) state.counters["x_opengl"] = lastFrameSeconds / glSeconds;
}

void BM_D3DRenderQuads(benchmark::State& state) {
  if (!startD3D()) return state.SkipWithError("no Direct3D device");
  const renderert& r = kyr_d3dInterface;
  static imaget* img = nullptr;
  if (!img) {
    img = texture(64);
    r.AddTexture(img, 0);
  }
  timeQuadFrames(state, r, img->texture, false);  // presenting finishes the frame
  reportAgainstOpenGL(state, glQuadSeconds);
}
BENCHMARK(BM_D3DRenderQuads)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same sphere as two meshes of 5000 triangles: one vertex buffer holds at most 16383
// vertices, three per triangle.
void BM_D3DRenderObject(benchmark::State& state) {
  if (!startD3D()) return state.SkipWithError("no Direct3D device");
  const renderert& r = kyr_d3dInterface;
  imaget* img = texture(64);
  r.AddTexture(img, 1);
  Sphere s = sphere(img->texture);
  const objectt* whole = static_cast<const objectt*>(s.node->object.get());
  nodet* halves[2];
  for (int h = 0; h < 2; ++h) {
    objectt* o = heap<objectt>(1);
    *o = *whole;
    o->numFaces = whole->numFaces / 2;
    o->faces = whole->faces.get() + 3 * o->numFaces * h;
    o->fnormals = whole->fnormals.get() + o->numFaces * h;
    halves[h] = heap<nodet>(1);
    *halves[h] = *s.node;
    halves[h]->object = o;
    r.addObject(halves[h]);
  }
  camerat* cam = heap<camerat>(1);
  cam->position = {0, -4, 0};
  cam->fov = 1.0f;
  lightt* light = heap<lightt>(1);
  light->position = {2, 3, -2};
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    r.ClearBuffer();
    r.ClearZBuffer();
    r.SetCamera(cam);
    r.SetLight(light, 0);
    r.RenderObject(halves[0], s.scene);
    r.RenderObject(halves[1], s.scene);
    r.SetLight(nullptr, -1);
    r.ShowBuffer();
  }
  lastFrameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                     static_cast<double>(state.iterations() ? state.iterations() : 1);
  state.counters["triangles_per_s"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
  reportAgainstOpenGL(state, glObjectSeconds);
  r.DeleteTexture(img);
}
BENCHMARK(BM_D3DRenderObject)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
