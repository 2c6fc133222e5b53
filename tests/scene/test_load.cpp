// Loading scene files: relocation, the loader's own list fix-up, and refusals with the
// loader's messages and the place of the fault.
#include "scene_fixture.h"

using namespace scenetest;

// The sample's root has three children in the order box, camera, light, and the box node holds the
// one mesh.
TEST_F(Scene, LoadRelocatesPointersAndFixesUpTheLists) {
  scenet* s = load(kyrt_sample());
  ASSERT_NE(s, nullptr);
  sceneListst* lists = s->lists;
  ASSERT_EQ(lists->numCameras, 1);
  ASSERT_EQ(lists->numObjects, 1);
  ASSERT_EQ(lists->numLights, 1);
  nodet* root = s->root;
  ASSERT_EQ(root->numChildren, 3);
  EXPECT_STREQ(root->name, "root");
  // The list elements carried no relocation entries; they point at the same records as the tree.
  EXPECT_EQ(lists->cameras[0].get(), root->children[1].get());
  EXPECT_EQ(lists->lights[0].get(), root->children[2].get());
  nodet* box = root->children[0].get();
  // The objects list holds the mesh record hung on the box node, not the node itself.
  EXPECT_EQ(lists->objects[0].get(), box->object.get());
  EXPECT_STREQ(lists->cameras[0]->name, "cam");
  objectt* quad = lists->objects[0].get();
  EXPECT_EQ(quad->numFaces, 2);
  // Six indices for two triangles; index 5 is the last corner of the second one.
  EXPECT_EQ(quad->faces[5], 3);
  EXPECT_EQ(quad->verts[2].x, 1.0f);
  EXPECT_STREQ(s->materials[0]->textures[1]->fileName, "C:\\maps\\woodmask.tga");
  EXPECT_EQ(s->length, 4800);
}

// A file holding only the root loads with all three list counts zero.
TEST_F(Scene, EmptyListsLoadAndDrawNothing) {
  kyrw_scene s;
  s.nodes.push_back(kyrt_node("root", KYRW_NODE_TRANSFORM));
  scenet* scene = load(s);
  EXPECT_EQ(scene->lists->numCameras, 0);
  EXPECT_EQ(scene->lists->numObjects, 0);
  EXPECT_EQ(scene->lists->numLights, 0);
  // An offset of 0 stands for a missing array; list entries are not relocated, so this one stays 0
  // rather than becoming the base.
  EXPECT_EQ(scene->lists->cameras.off, 0u);
  kyr_initScene(scene);
  surface(scene, "cam");
  EXPECT_EQ(show(scene, 0.0f), std::vector<std::string>{"0.0000 end"});
}

// Each load reads into a block of its own, so the second load leaves the first scene's records in
// place.
TEST_F(Scene, LoadingTwiceGivesTwoBlocks) {
  write("s.kyr", bytesOf(kyrt_sample()));
  scenet* a = kyr_loadKyr("s.kyr");
  scenet* b = kyr_loadKyr("s.kyr");
  EXPECT_NE(a, b);
  EXPECT_NE(a->root.get(), b->root.get());
  EXPECT_STREQ(b->root->name, "root");
}

using SceneDeath = Scene;

// The expected messages are regular expressions, so parentheses, brackets and dots are escaped.
TEST_F(SceneDeath, RefusesWithTheLoaderMessages) {
  EXPECT_REFUSED(kyr_loadKyr("missing.kyr"),
                 "size = interfaces.file->loadFileToTemp\\(kyrfile\\) \\(file loadkyr\\(19\\)\\) returned 0x0");
  std::vector<uint8_t> dzn = bytesOf(kyrt_sample());
  // Only the four signature bytes change; the rest is a valid scene.
  std::memcpy(dzn.data(), "DZN!", 4);
  write("doc.dzn", dzn);
  EXPECT_REFUSED(kyr_loadKyr("doc.dzn"), "KYR error: doc.dzn not a KYR file!");
}

// kyrw_build gives the raw image and the offsets of its records, so single words can be patched
// before the container is written.
TEST_F(SceneDeath, DamageIsRefusedWithFileAndPlace) {
  kyrw_image img;
  kyrw_layout lay;
  std::string error;
  ASSERT_TRUE(kyrw_build(kyrt_sample(), &img, &error, &lay));
  kyrw_image cycle = img;
  // A one-entry child array pointing at the root, hung under node 2, makes the tree loop; the
  // loader names the path that comes back.
  const uint32_t arr = cycle.alloc(4);
  cycle.putPtr(arr, lay.nodes[0]);
  cycle.put32(lay.nodes[2] + 156, 1);
  cycle.repoint(lay.nodes[2] + 160, arr);
  write("cycle.kyr", kyrw_container(cycle));
  EXPECT_REFUSED(kyr_loadKyr("cycle.kyr"), "KYR error: cycle.kyr: nodes\\[2\\]\\.children\\[0\\]: is nodes\\[0\\] again");

  // A list element that is also named in the relocation table gets the base twice.
  kyrw_image twice = img;
  twice.relocs.push_back(lay.cameraArray);
  write("twice.kyr", kyrw_container(twice));
  EXPECT_REFUSED(kyr_loadKyr("twice.kyr"), "KYR error: twice.kyr: lists\\.cameras\\[0\\]: points outside the payload");

  std::vector<uint8_t> cut = kyrw_container(img);
  // Dropping the last six bytes leaves the relocation table short, and the message names that
  // table.
  cut.resize(cut.size() - 6);
  write("cut.kyr", cut);
  EXPECT_REFUSED(kyr_loadKyr("cut.kyr"), "KYR error: cut.kyr: the relocation table");
}
