// The scene file checker on files from the KYR writer: a sound scene passes; each damage is
// reported with its place; the writer refuses models the engine cannot take.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "format/kyrcheck.h"
#include "kyrwriter.h"
#include "support/kyrscenes.h"

namespace {

// Runs kyr_checkFile over the whole buffer and keeps only the fault list. Its return value is
// ignored, so every test here judges a file by the faults alone.
std::vector<kyr_fault> check(const std::vector<uint8_t>& file) {
  std::vector<kyr_fault> faults;
  kyr_checkFile(file.data(), file.size(), &faults);
  return faults;
}

// Joins each fault's text, one per line. An empty result means no faults, which is what the
// passing tests compare against. Elsewhere the joined text serves as the failure message.
std::string all(const std::vector<kyr_fault>& faults) {
  std::string s;
  for (const kyr_fault& f : faults) s += kyr_faultText(f) + "\n";
  return s;
}

// The writer's sample scene, built and wrapped in a container, must give no fault at all.
TEST(KyrCheck, SoundScenePasses) {
  kyrw_image img;
  std::string error;
  ASSERT_TRUE(kyrw_build(kyrt_sample(), &img, &error)) << error;
  EXPECT_EQ(all(check(kyrw_container(img))), "");
}

// A chain of nodes root -> n1 -> ... -> n(levels-1).
kyrw_scene chain(int levels) {
  // Node i is appended, and then the previous node's child list is replaced by {i}. For levels 3:
  // nodes[0].children = {1}, nodes[1].children = {2}, and nodes[2] has none.
  kyrw_scene s;
  for (int i = 0; i < levels; ++i) {
    s.nodes.push_back(kyrt_node("n", KYRW_NODE_TRANSFORM));
    if (i) s.nodes[i - 1].children = {i};
  }
  return s;
}

// The layout is requested so the test can find the byte offsets of node records inside the built
// image and patch them by hand.
TEST(KyrCheck, SixtyFourLevelsPassTheSixtyFifthIsRefused) {
  kyrw_image img;
  kyrw_layout lay;
  std::string error;
  ASSERT_TRUE(kyrw_build(chain(64), &img, &error, &lay)) << error;
  EXPECT_EQ(all(check(kyrw_container(img))), "");
  // One more level by hand: the last node gets the first one's child array's twin.
  const uint32_t arr = img.alloc(4);
  const uint32_t extra = img.alloc(164);
  img.putPtr(arr, extra);
  img.put32(extra, 1);
  // Node 63 is the deepest node of the 64-level chain. It gets numChildren 1 and its children
  // field pointed at the new array, so the fault must be reported at nodes[63].children[0].
  img.put32(lay.nodes[63] + 156, 1);
  img.repoint(lay.nodes[63] + 160, arr);
  const std::vector<kyr_fault> f = check(kyrw_container(img));
  ASSERT_EQ(f.size(), 1u) << all(f);
  EXPECT_EQ(f[0].place, "nodes[63].children[0]");
  EXPECT_NE(f[0].text.find("deeper than 64"), std::string::npos) << f[0].text;
  // The writer refuses the same depth on its own, before any file exists. The image is reused and
  // only the error text is checked.
  EXPECT_FALSE(kyrw_build(chain(65), &img, &error));
  EXPECT_NE(error.find("deeper than 64"), std::string::npos) << error;
}

// One damage case. `what` is the readable name and also becomes the test name. `patch` corrupts
// the freshly built image, using offsets from the layout.
struct Damage {
  const char* what;
  std::function<void(kyrw_image&, const kyrw_layout&)> patch;
  const char* place;  // of the first fault
  const char* text;   // part of its text
};

class KyrDamage : public ::testing::TestWithParam<Damage> {};

// Each case starts from a clean build of the sample, so damages never accumulate. Only the first
// fault's place and a piece of its text are compared; the whole list is printed when they differ.
TEST_P(KyrDamage, IsReportedAtItsPlace) {
  kyrw_image img;
  kyrw_layout lay;
  std::string error;
  ASSERT_TRUE(kyrw_build(kyrt_sample(), &img, &error, &lay)) << error;
  GetParam().patch(img, lay);
  const std::vector<kyr_fault> f = check(kyrw_container(img));
  ASSERT_FALSE(f.empty()) << GetParam().what;
  EXPECT_EQ(f[0].place, GetParam().place) << all(f);
  EXPECT_NE(f[0].text.find(GetParam().text), std::string::npos) << all(f);
}

// Node records: 0 enabled, 8 name, 12 type, 16 object, 20 tracks, 156 numChildren, 160 children.
// Mesh: 0 faces, 16 tfaces, 32 tverts, 56 numFaces, 60 numVerts. Track: 8 keyType, 12 keys, 16 numKeys.
const Damage damages[] = {
    {"child pointer outside", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.childArrays[0] + 4, 0x7FFFFF00); },
     "nodes[0].children[1]", "outside the payload"},
    {"child pointer misaligned",
     [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.childArrays[0], i.get32(l.childArrays[0]) + 2); },
     "nodes[0].children[0]", "aligned"},
    {"cycle",
     [](kyrw_image& i, const kyrw_layout& l) {
       // A new child array whose single entry points back at nodes[0], the root.
       const uint32_t arr = i.alloc(4);
       i.putPtr(arr, l.nodes[0]);
       // Node 2 gets this array as one child, so walking down from the root reaches the root again
       // below nodes[2].
       i.put32(l.nodes[2] + 156, 1);
       i.repoint(l.nodes[2] + 160, arr);
     },
     "nodes[2].children[0]", "cycle"},
    {"two parents", [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.childArrays[0] + 8, l.nodes[1]); },
     "nodes[0].children[2]", "is nodes[1] again"},
    {"null child", [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.childArrays[0] + 4, 0); }, "nodes[0].children[1]",
     "is null"},
    {"negative child count", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.nodes[1] + 156, uint32_t(-1)); },
     "nodes[1].children", "negative"},
    {"huge child count", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.nodes[1] + 156, 0x3FFFFFFF); },
     "nodes[1].children", "needs"},
    {"face index out of range", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.faces[0] + 4, 999); },
     "objects[0].faces[1]", "vertex index 999 is not below numVerts 4"},
    {"negative face index", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.faces[0] + 8, uint32_t(-3)); },
     "objects[0].faces[2]", "vertex index -3"},
    {"huge face count", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.meshes[0] + 56, 0x10000000); },
     "objects[0].faces", "needs"},
    {"too many vertices", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.meshes[0] + 60, 50001); },
     "objects[0].numVerts", "limit of 50000"},
    {"texture face beyond the texture vertices", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.tfaces[0], 100000); },
     "objects[0].tverts", "needs 800008 bytes"},
    {"negative texture face", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.tfaces[0] + 20, uint32_t(-1)); },
     "objects[0].tfaces[5]", "negative"},
    {"no normals at all", [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.meshes[0] + 8, 0); },
     "objects[0].fnormals", "is null"},
    {"name without an end",
     [](kyrw_image& i, const kyrw_layout& l) {
       // memcpy copies exactly four bytes and writes no terminating zero, so the name has no end
       // inside the block allocated for it.
       const uint32_t at = i.alloc(4);
       std::memcpy(i.bytes.data() + at, "abcd", 4);
       // Node 1's name field is redirected to the unterminated bytes.
       i.repoint(l.nodes[1] + 8, at);
     },
     "nodes[1].name", "does not end"},
    {"rotation track with linear keys", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.trackArrays[1] + 20 + 8, 2); },
     "nodes[1].tracks[1].keyType", "rotation"},
    {"unknown key type", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.trackArrays[1] + 8, 7); },
     "nodes[1].tracks[0].keyType", "7 is not a key type"},
    {"keys running out of the payload",
     [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.trackArrays[1] + 16, 1000000); }, "nodes[1].tracks[0].keys",
     "needs 72000000 bytes"},
    {"negative key count", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.trackArrays[1] + 40 + 16, uint32_t(-2)); },
     "nodes[1].tracks[2].numKeys", "negative"},
    {"camera record on a mesh", [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.nodes[3] + 16, l.meshes[0]); },
     "lists.cameras[0].object", "a camera record overlaps a mesh record"},
    {"two nodes shifted against each other",
     [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.childArrays[1], l.nodes[1] + 4); }, "nodes[1].children[0]",
     "shifted"},
    {"light without a light record", [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.nodes[4] + 16, 0); },
     "lists.lights[0].object", "is null"},
    {"list element also in the relocation table",
     [](kyrw_image& i, const kyrw_layout& l) { i.relocs.push_back(l.cameraArray); }, "lists.cameras[0]",
     "outside the payload"},
    {"null lists", [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.scene + 16, 0); }, "scene.lists", "is null"},
    {"negative camera count", [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.lists + 24, uint32_t(-1)); },
     "lists.cameras", "negative"},
    {"null root", [](kyrw_image& i, const kyrw_layout& l) { i.repoint(l.scene, 0); }, "scene.root", "is null"},
    {"material table outside",
     [](kyrw_image& i, const kyrw_layout& l) { i.put32(l.scene + 12, 0x20000000); }, "scene.materials", "needs"},
    {"video name too short",
     [](kyrw_image& i, const kyrw_layout& l) {
       // A three-character name is added and texture 1 of material 0 is pointed at it; the checker
       // calls it too short.
       const uint32_t at = i.addString("x.a");
       i.repoint(l.textures[0][1] + 8, at);
     },
     "materials[0].textures[1].fileName", "too short"},
};

// Each case is named after its `what`. Every character that is not a letter or digit becomes '_',
// because gtest test names allow only letters, digits and underscores. For example, "null root"
// becomes "null_root".
INSTANTIATE_TEST_SUITE_P(All, KyrDamage, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           std::string n = info.param.what;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Three unrelated damages are made in one file. Vertex 77 goes in face 0, key type 9 goes in track
// 0 of node 1, and the first light's object is nulled. Exactly three faults must come back, so
// none hides another and none is repeated. The order objects, tracks, lists is fixed by this test.
TEST(KyrCheck, EveryFaultIsReported) {
  kyrw_image img;
  kyrw_layout lay;
  std::string error;
  ASSERT_TRUE(kyrw_build(kyrt_sample(), &img, &error, &lay)) << error;
  img.put32(lay.faces[0], 77);                    // objects[0].faces[0]
  img.put32(lay.trackArrays[1] + 8, 9);           // nodes[1].tracks[0].keyType
  img.repoint(lay.nodes[4] + 16, 0);               // lists.lights[0].object
  const std::vector<kyr_fault> f = check(kyrw_container(img));
  ASSERT_EQ(f.size(), 3u) << all(f);
  EXPECT_EQ(f[0].place, "objects[0].faces[0]");
  EXPECT_EQ(f[1].place, "nodes[1].tracks[0].keyType");
  EXPECT_EQ(f[2].place, "lists.lights[0].object");
}

TEST(KyrCheck, ContainerFaultsAndTruncation) {
  kyrw_image img;
  std::string error;
  ASSERT_TRUE(kyrw_build(kyrt_sample(), &img, &error)) << error;
  std::vector<uint8_t> file = kyrw_container(img);
  // The cuts are: nothing, a few header bytes, 40 bytes, half the file, and all but the last byte.
  // Each must be reported first at "container", never as a scene fault read from missing bytes.
  for (size_t cut : {size_t(0), size_t(7), size_t(40), file.size() / 2, file.size() - 1}) {
    std::vector<uint8_t> part(file.begin(), file.begin() + cut);
    const std::vector<kyr_fault> f = check(part);
    ASSERT_FALSE(f.empty()) << cut;
    EXPECT_EQ(f[0].place, "container") << cut;
  }
  // Only the container's magic value changes. The single fault's text names the magic the checker
  // expects.
  kyrw_containerOptions dzn;
  dzn.magic = 0x214E5A44;
  const std::vector<kyr_fault> f = check(kyrw_container(img, dzn));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].text.find("KYR!"), std::string::npos);
}

TEST(KyrFixLists, AddsTheBaseToEveryElementInOrderAndRefusesArraysOutside) {
  kyrw_image img;
  kyrw_layout lay;
  std::string error;
  ASSERT_TRUE(kyrw_build(kyrt_sample(), &img, &error, &lay)) << error;
  // A uint32_t vector gives a 4-byte-aligned copy of the payload. The extra word covers a size
  // that is not a multiple of 4.
  std::vector<uint32_t> words(img.bytes.size() / 4 + 1);
  uint8_t* p = reinterpret_cast<uint8_t*>(words.data());
  std::memcpy(p, img.bytes.data(), img.bytes.size());
  // 0x4000 plays the address the payload is loaded at. Every pointer relocated below holds a
  // payload offset plus this base.
  const uint32_t base = 0x4000, size = static_cast<uint32_t>(img.bytes.size());
  // The lists pointer and the array pointers are relocated by the container; do it by hand.
  for (uint32_t field : {lay.scene + 16, lay.lists + 0, lay.lists + 8, lay.lists + 12}) {
    uint32_t v;
    std::memcpy(&v, p + field, 4);
    v += base;
    std::memcpy(p + field, &v, 4);
  }
  std::vector<kyr_fault> faults;
  // kyr_fixLists adds the base to each element of the camera, object and light arrays. Each
  // element must then equal the record's payload offset plus 0x4000.
  ASSERT_TRUE(kyr_fixLists(p, size, base, &faults)) << all(faults);
  auto at = [&](uint32_t off) {
    uint32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
  };
  EXPECT_EQ(at(lay.cameraArray), lay.nodes[3] + base);
  EXPECT_EQ(at(lay.objectArray), lay.meshes[0] + base);
  EXPECT_EQ(at(lay.lightArray), lay.nodes[4] + base);

  // A numObjects of 0x40000000 makes the object array far larger than the payload. The call must
  // fail with exactly one fault. The faults vector is not cleared, so this also shows that the
  // successful call above added none.
  uint32_t huge = 0x40000000;
  std::memcpy(p + lay.lists + 16, &huge, 4);  // numObjects
  // Taken after the first fix, so it already includes the base once. It must not change again,
  // which shows every array is checked before any element is rewritten.
  const uint32_t before = at(lay.cameraArray);
  EXPECT_FALSE(kyr_fixLists(p, size, base, &faults));
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].place, "lists.objects");
  EXPECT_EQ(at(lay.cameraArray), before) << "nothing is changed when an array does not fit";
}

TEST(KyrWriter, RefusesWhatTheEngineCannotTake) {
  struct Case {
    const char* what;
    std::function<void(kyrw_scene&)> change;
    const char* text;
  } cases[] = {
      {"child out of range", [](kyrw_scene& s) { s.nodes[0].children.push_back(9); }, "does not exist"},
      {"second parent", [](kyrw_scene& s) { s.nodes[2].children = {1}; }, "already has a parent"},
      {"too many vertices",
       [](kyrw_scene& s) {
         // There are three floats per vertex, giving 50001 vertices, one above the limit. The
         // texture vertices and faces are cleared as well, leaving the vertex count as the case
         // under test.
         s.meshes[0].verts.assign(3 * 50001, 0.0f);
         s.meshes[0].tverts.clear();
         s.meshes[0].tfaces.clear();
       },
       "limit of 50000"},
      {"face beyond the vertices", [](kyrw_scene& s) { s.meshes[0].faces[5] = 4; }, "names vertex 4 of 4"},
      {"linear rotation", [](kyrw_scene& s) { s.nodes[1].tracks[1].keyType = KYRW_KEY_LINEAR; }, "linear keys suit"},
      {"mesh index", [](kyrw_scene& s) { s.nodes[2].object = 3; }, "object 3 does not exist"},
      {"light without light", [](kyrw_scene& s) { s.nodes[4].object = -1; }, "needs a light"},
      {"short video name", [](kyrw_scene& s) { s.materials[0].textures[0].fileName = "data\\x.a"; }, "too short"},
  };
  // Each case changes its own fresh copy of the sample, so exactly one change is present when the
  // writer is asked to build.
  for (const Case& c : cases) {
    kyrw_scene s = kyrt_sample();
    c.change(s);
    kyrw_image img;
    std::string error;
    EXPECT_FALSE(kyrw_build(s, &img, &error)) << c.what;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
