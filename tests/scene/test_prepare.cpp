// Preparation: texture names and loading, the opacity merge, generated vertex normals and the
// renderer objects of mesh nodes.
#include <cmath>

#include "dznwriter.h"
#include "image/image.h"
#include "memory/malloc.h"
#include "scene_fixture.h"

using namespace scenetest;

TEST(SceneNames, FileNameAndTextureType) {
  struct Case {
    const char* path;
    const char* name;  // after kyr_getFileName and kyr_getTextureType
    int type;
  } cases[] = {
      {"C:\\maps\\wood.jpg", "wood.jpg", 1},
      {"data\\intro.avi", "intro.dv", 2},
      {"clip.avi", "clip.dv", 2},
      {"x.av", "x.dv", 2},              // any first extension beginning with 'a'
      {"sky.tga", "sky.tga", 1},
      {"noext", "noext", 1},
      {"a.b.avi", "a.b.avi", 1},        // only the first dot is looked at
      {"maps\\", "", 1},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.path);
    char* name = kyr_getFileName(buf);
    EXPECT_EQ(kyr_getTextureType(name), c.type) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
  // The rewrite happens in the scene's own string.
  char path[] = "data\\intro.avi";
  kyr_getTextureType(kyr_getFileName(path));
  EXPECT_STREQ(path, "data\\intro.dv");
}

TEST_F(Scene, SecondTextureBecomesTheFirstOnesAlpha) {
  // C:\maps\wood.jpg and C:\maps\woodmask.tga: both read from the data directory.
  std::vector<uint8_t> rgba(4 * 4 * 4, 200), jpeg;
  ASSERT_TRUE(dznw_encodeJPEG(rgba.data(), 4, 4, 90, jpeg));
  write("wood.jpg", jpeg);
  write("woodmask.tga", tga(4, 4, 77, 77, 77, 255));
  interfaces.malloc->initSystem(4 << 20);  // the JPEG decoder's memory
  scenet* s = prepared(kyrt_sample());
  texturet* t0 = s->materials[0]->textures[0].get();
  texturet* t1 = s->materials[0]->textures[1].get();
  ASSERT_TRUE(t0->image && t1->image);
  // Handles 1 (wood), 2 (mask), then 3: the merged picture uploaded again.
  EXPECT_EQ(t1->handle, 2u);
  EXPECT_EQ(t0->handle, 3u);
  EXPECT_EQ(t0->image->texture, 3u);
  EXPECT_EQ(t0->flags, 0);
  EXPECT_EQ(t0->image->width, 4);
  const uint8_t* px = t0->image->raw;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(px[4 * i + 3], 77) << i;
  interfaces.malloc->freeSystem();
}

TEST_F(Scene, EmptyTextureSlotIsSkippedAndRunTimeFieldsStartClean) {
  kyrw_scene sc = kyrt_sample();
  sc.materials[0].textures = {{"", true}, {"woodmask.tga"}};
  kyrw_image img;
  kyrw_layout lay;
  std::string error;
  ASSERT_TRUE(kyrw_build(sc, &img, &error, &lay));
  // Whatever the file holds in the run-time fields is not trusted.
  img.put32(lay.textures[0][0] + 4, 1);       // flags: "video"
  img.put32(lay.textures[0][0] + 16, 0x1234);  // video
  write("s.kyr", kyrw_container(img));
  write("woodmask.tga", tga(2, 2, 1, 2, 3, 4));
  scenet* s = kyr_loadKyr("s.kyr");
  kyr_initScene(s);
  texturet* t0 = s->materials[0]->textures[0].get();
  EXPECT_EQ(t0->image.get(), nullptr);
  EXPECT_EQ(t0->video.off, 0u);
  EXPECT_EQ(t0->flags, 0);
  EXPECT_EQ(t0->handle, 0u);
  EXPECT_EQ(s->materials[0]->textures[1]->handle, 1u) << "only the mask was uploaded";
  surface(s, "cam");
  std::vector<std::string> trace = show(s, 0.0f);
  EXPECT_EQ(drawn(trace), (std::vector<std::string>{"box", "lid"}));
}

TEST_F(Scene, CubeGetsAveragedVertexNormals) {
  kyrw_scene sc;
  sc.nodes.push_back(kyrt_node("root", KYRW_NODE_TRANSFORM));
  sc.nodes.push_back(kyrt_node("cube", KYRW_NODE_MESH, 0));
  sc.nodes[0].children = {1};
  sc.meshes.push_back(kyrt_cube());
  kyrw_mesh given = kyrt_cube();
  given.vnormals.assign(24, 0.5f);
  sc.meshes.push_back(given);
  scenet* s = prepared(sc);
  objectt* cube = s->lists->objects[0].get();
  ASSERT_TRUE(cube->vnormals);
  // Corner 0 lies on two triangles of each of the faces x = -1, y = -1, z = -1.
  const float third = -1.0f / 3.0f;
  EXPECT_NEAR(cube->vnormals[0].x, third, 1e-6);
  EXPECT_NEAR(cube->vnormals[0].y, third, 1e-6);
  EXPECT_NEAR(cube->vnormals[0].z, third, 1e-6);
  // Corner 1: two triangles of x = +1, one each of y = -1 and z = -1 (a plain average).
  EXPECT_NEAR(cube->vnormals[1].x, 0.5f, 1e-6);
  EXPECT_NEAR(cube->vnormals[1].y, -0.25f, 1e-6);
  EXPECT_NEAR(cube->vnormals[1].z, -0.25f, 1e-6);
  for (int v = 0; v < 8; ++v) {
    const pointt& n = cube->vnormals[v];
    EXPECT_LT(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f) << v;
  }
  objectt* kept = s->lists->objects[1].get();
  for (int v = 0; v < 8; ++v) EXPECT_EQ(kept->vnormals[v].y, 0.5f) << v;
}

TEST_F(Scene, OnlyMeshNodesWithAMeshAreRegistered) {
  std::vector<std::string> recorded;
  record_setLineHook([](const char* line, void* out) { static_cast<std::vector<std::string>*>(out)->push_back(line); },
                     &recorded);
  interfaces.kyr = &record_Interface;
  kyrw_scene sc = kyrt_sample();
  sc.materials.clear();
  sc.meshes[0].material = -1;
  sc.nodes.push_back(kyrt_node("empty", KYRW_NODE_MESH, -1));  // 5: a mesh node without mesh
  sc.nodes.push_back(kyrt_node("inner", KYRW_NODE_MESH, 0));   // 6: below it
  sc.nodes[5].children = {6};
  sc.nodes[0].children.push_back(5);
  prepared(sc);
  record_setLineHook(nullptr, nullptr);
  std::vector<std::string> adds;
  for (const std::string& l : recorded)
    if (l.rfind("addObject", 0) == 0) adds.push_back(l.substr(0, l.find(' ', 10)));
  EXPECT_EQ(adds, (std::vector<std::string>{"addObject box", "addObject lid", "addObject inner"}));
}
