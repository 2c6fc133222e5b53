// A real model nobody here made (the Collada duck of Debian's assimp-testmodels, with its own
// TGA texture) compiled by the scene compiler, loaded, prepared and drawn by the OpenGL
// renderer headless: the duck's textured yellow fills the middle of the picture over the
// cleared background. ZORVAN_KYRC_PICTURE=FILE.ppm keeps the picture for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kyrcompile.h"
#include "kyrctest.h"
#include "kyrcwrite.h"
#include "render/glfixture.h"
#include "scene/scene.h"
#include "support/testsupport.h"

namespace {

// Root of the Collada duck model and its TGA texture among the system's installed test models.
const std::string DUCK = "/usr/share/assimp/models/Collada/";

using kyrctest::toWorld;

// The duck is compiled twice: alone, to measure its world-space bounding box, then with a camera
// and four lights placed from that box. The second result is serialized to duck.kyr, loaded and
// prepared, drawn once through OpenGL, and the read-back pixels are sorted by colour.
TEST(KyrcOpenGL, RealModelIsDrawn) {
  testsupport::TempDataDir dir;
  ASSERT_NE(rendertest::glWindow(), nullptr);
  {
    // The texture is copied into the temporary data directory so that the engine finds it under
    // the bare name "duckCM.tga" that the compiled material carries.
    std::ifstream tga(DUCK + "duckCM.tga", std::ios::binary);
    std::ostringstream bytes;
    bytes << tga.rdbuf();
    // A TGA header alone is 18 bytes, so a longer file has at least some picture data after it.
    ASSERT_GT(bytes.str().size(), 18u);
    dir.write("duckCM.tga", bytes.str());
  }
  // First the model alone, to place the camera around it.
  const std::string model = R"({"name": "duck", "model": {"file": ")" + DUCK + R"(duck.dae"}})";
  kyrc_output probe;
  std::string error;
  ASSERT_TRUE(kyrc_compileText("{\"nodes\": [" + model + "]}", "duck.json", "", probe, error)) << error;
  // The bounds start at opposite extremes, so the first vertex seen sets both lo and hi.
  kyrc_vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (size_t i = 0; i < probe.scene.nodes.size(); i++) {
    const kyrc_node& n = probe.scene.nodes[i];
    if (n.type != KYRC_NODE_MESH) continue;
    for (const kyrc_vec3& v : probe.scene.meshes[size_t(n.mesh)].verts) {
      kyrc_vec3 w = toWorld(probe.scene, int(i), v);
      lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
      hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
  }
  // Centre and largest side of the box: a box from (0, 0, 0) to (2, 4, 1) gives centre (1, 2, 0.5)
  // and size 4.
  const float cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2, cz = (lo.z + hi.z) / 2;
  const float size = std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
  ASSERT_GT(size, 0.0f);
  char cam[400];
  // The camera sits at -y, above and beside the centre, at distances proportional to size, so the
  // duck fills a similar share of the picture whatever units the model uses; 400 bytes leave room
  // for the six numbers.
  std::snprintf(cam, sizeof cam,
                R"({"name": "cam", "camera": {"position": [%g, %g, %g], "target": [%g, %g, %g], "fov": 45}})",
                cx + size * 0.8, cy - size * 1.6, cz + size * 0.6, cx, cy, cz);
  std::string lights;
  // Four lights in a row along x at offsets -1.5, -0.5, 0.5 and 1.5 times size, all on the
  // camera's side and above.
  for (int i = 0; i < 4; i++) {
    char l[200];
    std::snprintf(l, sizeof l, R"(, {"light": {"position": [%g, %g, %g]}})", cx + size * (i - 1.5), cy - size * 2,
                  cz + size * 2);
    lights += l;
  }
  kyrc_output out;
  ASSERT_TRUE(kyrc_compileText("{\"nodes\": [" + model + ", " + cam + lights + "]}", "duck.json", "", out, error))
      << error;
  // The duck keeps its one material, whose texture is the file copied in above.
  ASSERT_EQ(out.scene.materials.size(), 1u);
  ASSERT_EQ(out.scene.materials[0].textures, std::vector<std::string>{"duckCM.tga"});
  kyrw_scene ws;
  kyrc_toWriter(out.scene, ws);
  std::vector<uint8_t> bytes;
  // Going through bytes and a .kyr file makes the engine load the scene by the same path a show
  // file takes.
  ASSERT_TRUE(kyrw_serialize(ws, &bytes, &error)) << error;
  dir.write("duck.kyr", std::string(bytes.begin(), bytes.end()));

  scenet* scene = kyr_loadKyr("duck.kyr");
  kyr_initScene(scene);
  // A nonzero handle shows that kyr_initScene uploaded the TGA as a renderer texture.
  ASSERT_NE(scene->materials[0]->textures[0]->handle, 0u) << "the duck's own picture became a texture";
  // Four bytes hold "cam" and its terminating zero; scene->camera takes the name from memory
  // allocated through the engine's memory interface.
  char* name = static_cast<char*>(interfaces.mem->malloc(4));
  std::memcpy(name, "cam", 4);
  scene->camera = name;
  scene->speed = 1.0f;
  scene->frameOffset = 0.0f;
  scene->startTime = -1.0f;
  interfaces.time = 1.0f;
  // Black with zero alpha, so untouched pixels sum below the background threshold of 8 used
  // further down.
  rendertest::clearTo(0, 0, 0, 0);
  interfaces.kyr->ClearZBuffer();
  kyr_showScene(scene);

  const int W = 640, H = 480;
  std::vector<uint8_t> bgra(size_t(W) * H * 4);
  // The buffer is 640 by 480 BGRA, four bytes a pixel.
  interfaces.kyr->GetBuffer(0, 0, W, H, bgra.data());
  if (const char* keep = std::getenv("ZORVAN_KYRC_PICTURE")) {
    std::ofstream ppm(keep, std::ios::binary);
    ppm << "P6\n" << W << " " << H << "\n255\n";
    // The PPM file is written from the buffer's last row to its first, turning the row order over.
    for (int y = H - 1; y >= 0; y--)
      for (int x = 0; x < W; x++) {
        const uint8_t* p = &bgra[(size_t(y) * W + size_t(x)) * 4];
        // PPM stores red, green, blue, so the BGRA bytes are taken as 2, 1, 0 and alpha is
        // dropped.
        ppm.put(char(p[2])).put(char(p[1])).put(char(p[0]));
      }
  }
  // The duck is yellow (red and green well above blue) and lies around the picture's middle.
  int yellow = 0, background = 0, middleYellow = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const uint8_t* p = &bgra[(size_t(y) * W + size_t(x)) * 4];
      const int b = p[0], g = p[1], r = p[2];
      if (r + g + b < 8) background++;
      // Yellow: e.g. (r, g, b) = (200, 180, 50) passes, since 200 > 90 and 180 > 70.
      if (r > b + 40 && g > b + 20) {
        yellow++;
        // The middle is the central half in each direction: x from 161 to 479 and y from 121 to
        // 359.
        if (std::abs(x - W / 2) < W / 4 && std::abs(y - H / 2) < H / 4) middleYellow++;
      }
    }
  // W * H / 20 is 15360 pixels, 5% of the picture.
  EXPECT_GT(yellow, W * H / 20) << "the duck covers a good part of the picture";
  // The middle region covers a quarter of the picture, so more than a third of the yellow there
  // means the duck is centred.
  EXPECT_GT(middleYellow, yellow / 3) << "around the middle, where the camera looks";
  // At least a quarter of the pixels (76800) stay near the black clear colour.
  EXPECT_GT(background, W * H / 4) << "the rest stays clear";
}

}  // namespace
