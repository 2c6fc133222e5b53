// The OpenGL renderer draws a scene: a lit, textured cube turned by a rotation track over a
// ground plane, drawn headless by Mesa and compared with a reference picture within a small
// tolerance (software rasterisers may differ by a level or two between processors). Set
// ZORVAN_UPDATE_REFERENCES=1 to write a new reference.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kyrwriter.h"
#include "render/glfixture.h"
#include "scene/scene.h"
#include "support/kyrscenes.h"
#include "support/testsupport.h"

namespace {

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgb.data() + size_t(y) * w * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool readPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb->resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) return false;
  *w = int(image.width);
  *h = int(image.height);
  return true;
}

// An uncompressed 32-bit TGA checkerboard of 8 x 8 texels in two colours (file order b, g, r, a).
std::vector<uint8_t> checkerTga() {
  std::vector<uint8_t> f(18, 0);
  f[2] = 2, f[12] = 8, f[14] = 8, f[16] = 32, f[17] = 8;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool light = ((x / 2) + (y / 2)) % 2 == 0;
      f.insert(f.end(), {uint8_t(light ? 40 : 200), uint8_t(light ? 200 : 60), uint8_t(light ? 230 : 40), 255});
    }
  return f;
}

kyrw_scene litCube() {
  kyrw_scene s;
  kyrw_mesh cube = kyrt_cube();
  cube.tverts = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int face = 0; face < 6; ++face) cube.tfaces.insert(cube.tfaces.end(), {0, 1, 2, 0, 2, 3});
  cube.material = 0;
  s.meshes.push_back(cube);
  kyrw_mesh ground = kyrt_quad(6.0f, 1);
  // The quad faces -y; turned to face +z by the node's rotation below.
  s.meshes.push_back(ground);
  kyrw_material checker;
  checker.ambient[0] = checker.ambient[1] = checker.ambient[2] = 0.3f;
  checker.diffuse[0] = checker.diffuse[1] = checker.diffuse[2] = 1.0f;
  checker.textures = {{"C:\\art\\checker.tga"}};
  s.materials.push_back(checker);
  kyrw_material grey;
  grey.diffuse[0] = 0.3f, grey.diffuse[1] = 0.4f, grey.diffuse[2] = 0.6f;
  s.materials.push_back(grey);
  kyrw_camera cam;
  cam.position[0] = 5, cam.position[1] = -7, cam.position[2] = 4;
  cam.fov = 0.9f;
  s.cameras.push_back(cam);
  // The renderer's lights are dim (diffuse 0.2 each): four of them light the scene.
  s.lights = {kyrw_light{{3, -4, 6}}, kyrw_light{{4, -5, 6}}, kyrw_light{{2, -6, 5}}, kyrw_light{{5, -3, 6}}};

  s.nodes.push_back(kyrt_node("root", KYRW_NODE_TRANSFORM));
  kyrw_node box = kyrt_node("box", KYRW_NODE_MESH, 0);
  kyrw_track spin;
  const float h = std::sqrt(0.5f);
  spin.keys = {kyrw_rotationKey(0, 1, 0, 0, 0), kyrw_rotationKey(30, h, 0, 0, h)};  // 90 degrees about z
  box.tracks = {kyrw_track{}, spin};
  kyrw_node floor = kyrt_node("floor", KYRW_NODE_MESH, 1);
  floor.rotation[0] = h, floor.rotation[1] = h;  // about x: the plane faces up
  floor.position[2] = -1.01f;
  s.nodes.push_back(box);
  s.nodes.push_back(floor);
  s.nodes.push_back(kyrt_node("cam", KYRW_NODE_CAMERA, 0));
  s.nodes[0].children = {1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    s.nodes[0].children.push_back(static_cast<int32_t>(s.nodes.size()));
    s.nodes.push_back(kyrt_node("sun", KYRW_NODE_LIGHT, i));
  }
  return s;
}

}  // namespace

TEST(SceneOpenGL, LitTexturedAnimatedSceneMatchesTheReference) {
  testsupport::TempDataDir dir;
  ASSERT_NE(rendertest::glWindow(), nullptr);
  dir.write("checker.tga", std::string(reinterpret_cast<const char*>(checkerTga().data()), checkerTga().size()));
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(kyrw_serialize(litCube(), &bytes, &error)) << error;
  dir.write("cube.kyr", std::string(bytes.begin(), bytes.end()));

  scenet* scene = kyr_loadKyr("cube.kyr");
  kyr_initScene(scene);
  char camera[] = "cam";
  char* name = static_cast<char*>(interfaces.mem->malloc(sizeof camera));
  std::memcpy(name, camera, sizeof camera);
  scene->camera = name;
  scene->speed = 1.0f;
  scene->frameOffset = 0.0f;
  scene->startTime = -1.0f;
  const int W = 640, H = 480;
  interfaces.time = 2.0f;
  interfaces.kyr->ClearBuffer();
  interfaces.kyr->ClearZBuffer();
  kyr_showScene(scene);  // starts the clock: the cube unturned
  std::vector<uint8_t> start(size_t(W) * H * 4);
  interfaces.kyr->GetBuffer(0, 0, W, H, start.data());
  interfaces.time = 2.5f;  // 15 frames: the cube has turned 45 degrees
  interfaces.kyr->ClearBuffer();
  interfaces.kyr->ClearZBuffer();
  kyr_showScene(scene);

  std::vector<uint8_t> bgra(size_t(W) * H * 4), rgb(size_t(W) * H * 3);
  interfaces.kyr->GetBuffer(0, 0, W, H, bgra.data());
  int moved = 0;
  for (size_t i = 0; i < bgra.size(); i += 4) moved += std::abs(int(bgra[i]) - int(start[i])) > 40;
  EXPECT_GT(moved, 1000) << "the rotation track turned the cube between the two frames";
  for (int y = 0; y < H; ++y)  // bottom row first -> top row first
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = &bgra[(size_t(H - 1 - y) * W + x) * 4];
      uint8_t* q = &rgb[(size_t(y) * W + x) * 3];
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
    }
  const std::string ref = std::string(std::getenv("ZORVAN_SOURCE_DIR") ? std::getenv("ZORVAN_SOURCE_DIR") : "..") +
                          "/tests/scene/reference/litcube.png";
  if (std::getenv("ZORVAN_UPDATE_REFERENCES")) {
    ASSERT_TRUE(writePng(ref, W, H, rgb)) << ref;
    GTEST_SKIP() << "wrote " << ref;
  }
  // The picture holds the scene: the cube's two checker colours and the lit floor.
  int checkerA = 0, checkerB = 0, floorPixels = 0, black = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    if (r > b + 40 && g > b + 40) ++checkerA;     // yellow texels (r 230, g 200, b 40) lit
    else if (b > r + 40 && b > g + 40) ++checkerB;  // blue texels
    else if (b > r && g > r && b > 30) ++floorPixels;
    if (r + g + b < 10) ++black;
  }
  EXPECT_GT(checkerA, 2000);
  EXPECT_GT(checkerB, 2000);
  EXPECT_GT(floorPixels, 10000);
  EXPECT_GT(black, 1000) << "the background stays clear";

  int w = 0, h = 0;
  std::vector<uint8_t> want;
  ASSERT_TRUE(readPng(ref, &w, &h, &want)) << "missing reference " << ref;
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  double sum = 0;
  int far = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(rgb[i + c]) - int(want[i + c]));
      sum += d;
      worst = std::max(worst, d);
    }
    far += worst > 24;
  }
  EXPECT_LT(sum / rgb.size(), 1.0) << "mean difference per channel from the reference";
  EXPECT_LT(far, W * H / 200) << "pixels differing by more than 24 levels";
}
