// Scene engine benchmarks. Loading a 5 MB scene file (checked, relocated, lists fixed up)
// against reading and copying the same file (goal: at most 1.2 times the baseline, reported
// as "ratio"); drawing a frame of 1000 animated mesh nodes through a renderer that draws
// nothing (reported as "us_per_frame").
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "core/interfaces.h"
#include "files/files.h"
#include "kyrwriter.h"
#include "memory/memsys.h"
#include "render/record/record.h"
#include "scene/scene.h"
#include "system/startup.h"

namespace {

std::string benchDir;

// The scene files go again when the run ends.
void removeBenchDir() {
  if (benchDir.empty()) return;
  for (const char* name : {"/data/large.kyr", "/data/show.kyr"}) unlink((benchDir + name).c_str());
  rmdir((benchDir + "/data").c_str());
  rmdir(benchDir.c_str());
}

void startOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  getInterfaces();
  interfaces.mem->init(96 << 20);
  interfaces.kyr = &record_nullInterface;
  char tmpl[] = "/tmp/zorvan-bench-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir || chdir(dir) != 0 || mkdir("data", 0755) != 0) std::abort();
  benchDir = dir;
  std::atexit(removeBenchDir);
}

void writeScene(const char* name, const kyrw_scene& s) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!kyrw_serialize(s, &bytes, &error) || !kyrw_writeFile(std::string("data/") + name, bytes)) {
    std::fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
    std::abort();
  }
}

// A grid mesh of n x n quads: (n + 1)^2 vertices, 2 n^2 faces, face normals, texture
// coordinates through texture faces.
kyrw_mesh grid(int n) {
  kyrw_mesh m;
  for (int y = 0; y <= n; ++y)
    for (int x = 0; x <= n; ++x) {
      m.verts.insert(m.verts.end(), {float(x), float(y), std::sin(0.1f * float(x * y))});
      m.tverts.insert(m.tverts.end(), {float(x) / n, float(y) / n});
    }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
      m.faces.insert(m.faces.end(), {a, b, c, a, c, d});
      m.fnormals.insert(m.fnormals.end(), {0, 0, 1, 0, 0, 1});
    }
  m.tfaces = m.faces;
  m.material = 0;
  return m;
}

kyrw_node meshNode(int object, float x, float y) {
  kyrw_node n;
  n.name = "mesh";
  n.type = KYRW_NODE_MESH;
  n.object = object;
  n.position[0] = x, n.position[1] = y;
  return n;
}

// About 5 MB: ten grids of 70 x 70 quads under 40 nodes (mostly vertex, face and texture
// arrays the loader checks index by index).
void writeLargeScene() {
  static bool written = false;
  if (written) return;
  written = true;
  kyrw_scene s;
  s.nodes.push_back(kyrw_node{});
  for (int i = 0; i < 10; ++i) s.meshes.push_back(grid(70));
  s.materials.push_back(kyrw_material{});
  for (int i = 0; i < 40; ++i) {
    s.nodes[0].children.push_back(static_cast<int32_t>(s.nodes.size()));
    s.nodes.push_back(meshNode(i % 10, float(i), 0));
  }
  writeScene("large.kyr", s);
}

// 1000 mesh nodes sharing one small mesh, each with a position and a rotation track, in
// 100 groups of 10 under transform nodes; one camera, two lights.
void writeShowScene() {
  static bool written = false;
  if (written) return;
  written = true;
  kyrw_scene s;
  s.meshes.push_back(grid(2));
  s.materials.push_back(kyrw_material{});
  s.cameras.push_back(kyrw_camera{});
  s.lights = {kyrw_light{{1, 2, 3}}, kyrw_light{{-3, 2, 1}}};
  kyrw_node root;
  root.children = {1, 2, 3};
  s.nodes.push_back(root);
  kyrw_node cam;
  cam.name = "cam";
  cam.type = KYRW_NODE_CAMERA;
  cam.object = 0;
  s.nodes.push_back(cam);
  for (int l = 0; l < 2; ++l) {
    kyrw_node light;
    light.type = KYRW_NODE_LIGHT;
    light.object = l;
    s.nodes.push_back(light);
  }
  s.nodes[0].children = {1, 2, 3};
  uint32_t seed = 7;
  auto rnd = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24); };
  for (int g = 0; g < 100; ++g) {
    const int32_t group = static_cast<int32_t>(s.nodes.size());
    s.nodes[0].children.push_back(group);
    s.nodes.push_back(kyrw_node{});
    for (int k = 0; k < 10; ++k) {
      s.nodes[group].children.push_back(static_cast<int32_t>(s.nodes.size()));
      kyrw_node n = meshNode(0, 40 * rnd() - 20, 40 * rnd() - 10);
      kyrw_track pos, rot;
      pos.keys = {kyrw_vectorKey(0, n.position[0], n.position[1], 0), kyrw_vectorKey(15, n.position[0], n.position[1], 2),
                  kyrw_vectorKey(30, n.position[0], n.position[1], 0)};
      rot.keys = {kyrw_rotationKey(0, 1, 0, 0, 0), kyrw_rotationKey(30, 0, 0, 0, 1)};
      n.tracks = {pos, rot};
      s.nodes.push_back(n);
    }
  }
  writeScene("show.kyr", s);
}

double baselineSeconds = 0;  // read and copy of large.kyr, CPU seconds per iteration

void BM_ReadAndCopy(benchmark::State& state) {
  startOnce();
  writeLargeScene();
  baselineSeconds = readAndCopySeconds(state, "large.kyr");
}
BENCHMARK(BM_ReadAndCopy)->Unit(benchmark::kMillisecond);

void BM_LoadKyr(benchmark::State& state) {
  startOnce();
  writeLargeScene();
  const double perLoad = loadSeconds(state, [] { return kyr_loadKyr("large.kyr"); });
  if (baselineSeconds > 0) state.counters["ratio"] = perLoad / baselineSeconds;
}
BENCHMARK(BM_LoadKyr)->Unit(benchmark::kMillisecond);

void BM_ShowScene(benchmark::State& state) {
  startOnce();
  writeShowScene();
  static scenet* scene = nullptr;
  if (!scene) {
    scene = kyr_loadKyr("show.kyr");
    kyr_initScene(scene);
    static char cam[] = "cam";
    char* name = static_cast<char*>(interfaces.mem->malloc(sizeof cam));
    std::memcpy(name, cam, sizeof cam);
    scene->camera = name;
    scene->speed = 1;
    scene->startTime = -1;
  }
  float t = 0;
  const double start = threadSeconds();
  for (auto _ : state) {
    interfaces.time = t;
    t += 0.02f;
    kyr_showScene(scene);
  }
  const double spent = threadSeconds() - start;
  state.counters["us_per_frame"] = 1e6 * spent / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShowScene)->Unit(benchmark::kMicrosecond);

}  // namespace
