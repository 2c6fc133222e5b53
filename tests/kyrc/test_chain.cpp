// The whole chain: JSON source -> compiler model -> scene writer -> container, checked by the
// engine's scene checker and read back at the records' offsets; real models that nobody here
// made compile into files the checker passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "format/kyr.h"
#include "format/kyrcheck.h"
#include "kyrcompile.h"
#include "kyrcwrite.h"
#include "kyrwriter.h"

namespace {

const std::string MODELS = "/usr/share/assimp/models/";

// Joins each fault's text with a newline, for use in assertion messages.
std::string faultsText(const std::vector<kyr_fault>& faults) {
  std::string s;
  for (const kyr_fault& f : faults) s += kyr_faultText(f) + "\n";
  return s;
}

// Reads the 32-bit word at off and copies its bits into a float through memcpy rather than by
// casting the pointer.
float f32(const kyrw_image& img, uint32_t off) {
  uint32_t v = img.get32(off);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Collects bytes from off up to a NUL. It stops at the image's end when no terminator comes first.
std::string str(const kyrw_image& img, uint32_t off) {
  std::string s;
  while (off < img.bytes.size() && img.bytes[off]) s += char(img.bytes[off++]);
  return s;
}

// Keeps every stage of one build: compiler output, writer scene, image bytes and layout offsets,
// so tests can inspect any of them.
struct built {
  kyrc_output out;
  kyrw_scene scene;
  kyrw_image image;
  kyrw_layout layout;
};

// An ASSERT failing here returns only from build, so callers check HasFatalFailure afterwards. A
// checker failure is an EXPECT and lets the test go on.
void build(const std::string& source, built& b) {
  std::string error;
  ASSERT_TRUE(kyrc_compileText(source, "scene.json", "", b.out, error)) << error;
  kyrc_toWriter(b.out.scene, b.scene);
  ASSERT_TRUE(kyrw_build(b.scene, &b.image, &error, &b.layout)) << error;
  std::vector<uint8_t> file = kyrw_container(b.image);
  std::vector<kyr_fault> faults;
  EXPECT_TRUE(kyr_checkFile(file.data(), file.size(), &faults)) << faultsText(faults);
}

TEST(Chain, EveryFeatureLandsAtTheEnginesOffsets) {
  built b;
  build(R"({"length": 120,
    "materials": {"wood": {"diffuse": [1, 0.5, 0.25], "texture": "maps/wood.jpg", "opacity": "woodmask.tga"},
                  "tv": {"texture": {"video": "intro.dv"}}},
    "nodes": [
      {"name": "box", "mesh": {"primitive": "cube", "shared": true}, "material": "wood", "flags": ["flat", "envmap"],
       "pivot": [1, 0, 0], "enabled": false,
       "tracks": {"rotation": [{"frame": 0, "value": 0}, {"frame": 60, "value": {"axis": [0, 0, 1], "degrees": 90}}],
                  "position": {"type": "linear", "keys": [{"frame": 0, "value": [1, 2, 3]}]}},
       "children": [{"name": "ball", "mesh": {"primitive": "sphere", "segments": 8, "rings": 4}, "material": "tv"}]},
      {"name": "cam", "camera": {"position": [0, -10, 2], "target": [0, 0, 0], "fov": 60, "roll": 30},
       "tracks": {"fov": [{"frame": 0, "value": 30}]}},
      {"name": "sun", "light": {"position": [1, 2, 3]}}]})",
        b);
  if (HasFatalFailure()) return;
  const kyrw_image& img = b.image;
  const kyrw_layout& l = b.layout;
  // The source's length of 120 is stored as 120 x 160 = 19200.
  EXPECT_EQ(int32_t(img.get32(l.scene + offsetof(scenet, length))), 120 * 160);
  EXPECT_EQ(int32_t(img.get32(l.scene + offsetof(scenet, numMaterials))), 2);
  // Nodes keep the source's order after the root: box, ball, cam, sun.
  ASSERT_EQ(l.nodes.size(), 5u);
  const uint32_t box = l.nodes[1];
  EXPECT_EQ(str(img, img.get32(box + offsetof(nodet, name))), "box");
  EXPECT_EQ(img.get32(box + offsetof(nodet, enabled)), 0u);
  EXPECT_EQ(img.get32(box + offsetof(nodet, flags)), uint32_t(NODE_FLAT | NODE_ENVMAP));
  EXPECT_EQ(img.get32(box + offsetof(nodet, type)), uint32_t(NODE_MESH));
  EXPECT_EQ(f32(img, box + offsetof(nodet, pivot)), 1.0f);
  EXPECT_EQ(img.get32(box + offsetof(nodet, numChildren)), 1u);
  // Tracks: a linear position key and two TCB rotation keys, the second turning +X to +Y.
  const uint32_t posKeys = l.keys[1][TRACK_POSITION], rotKeys = l.keys[1][TRACK_ROTATION];
  EXPECT_EQ(img.get32(l.trackArrays[1] + offsetof(trackt, keyType)), uint32_t(KEY_LINEAR));
  // The position [1, 2, 3] is read back at value + 4 (1.0) and value + 12 (3.0).
  EXPECT_EQ(f32(img, posKeys + offsetof(bezierKeyt, value) + 4), 1.0f);
  EXPECT_EQ(f32(img, posKeys + offsetof(bezierKeyt, value) + 12), 3.0f);
  // The second track record follows the first one sizeof(trackt) later, and its keys are TCB.
  EXPECT_EQ(img.get32(l.trackArrays[1] + sizeof(trackt) + offsetof(trackt, keyType)), uint32_t(KEY_TCB));
  EXPECT_EQ(int32_t(img.get32(rotKeys + sizeof(qtTcbKeyt) + offsetof(qtTcbKeyt, time))), 60);
  // The four floats at rotKeys + 72 to 84 are taken as the second key's quaternion. A 90-degree
  // turn about Z must carry +X to y close to 1.
  kyrc_quat q{f32(img, rotKeys + 72), f32(img, rotKeys + 76), f32(img, rotKeys + 80), f32(img, rotKeys + 84)};
  kyrc_vec3 x = kyrc_rotate(q, kyrc_vec3{1, 0, 0});
  EXPECT_NEAR(x.y, 1, 1e-6);
  // The shared cube: 8 vertices, texture faces, no vertex normals (the engine averages).
  const uint32_t cube = l.meshes[0];
  EXPECT_EQ(img.get32(cube + offsetof(objectt, numVerts)), 8u);
  EXPECT_EQ(img.get32(cube + offsetof(objectt, numFaces)), 12u);
  // Face normals are stored but vertex normals are left as 0.
  EXPECT_EQ(img.get32(cube + offsetof(objectt, vnormals)), 0u);
  EXPECT_NE(img.get32(cube + offsetof(objectt, tfaces)), 0u);
  EXPECT_NE(img.get32(cube + offsetof(objectt, fnormals)), 0u);
  EXPECT_EQ(img.get32(cube + offsetof(objectt, material)), 0u);
  // Materials and texture names; the video under the name the engine rewrites.
  EXPECT_FLOAT_EQ(f32(img, l.materials[0] + offsetof(materialt, diffuse) + 8), 0.25f);
  EXPECT_EQ(str(img, l.fileNames[0][0]), "maps/wood.jpg");
  EXPECT_EQ(str(img, l.fileNames[0][1]), "woodmask.tga");
  // The video named intro.dv is stored as intro.avi.
  EXPECT_EQ(str(img, l.fileNames[1][0]), "intro.avi");
  // The camera in the renderers' units, the light where the renderers put it at (1, 2, 3).
  ASSERT_EQ(l.cameras.size(), 1u);
  // The stored fov is scaled by this factor and must give back the source's 60 degrees within
  // 1e-4. The cam node's fov key (node 3) gives 30 the same way.
  EXPECT_NEAR(f32(img, l.cameras[0] + offsetof(camerat, fov)) * 43.60936687437331, 60, 1e-4);
  // Roll is stored in radians: 30 degrees is about 0.5236.
  EXPECT_NEAR(f32(img, l.cameras[0] + offsetof(camerat, roll)), 30 * 3.14159265 / 180, 1e-6);
  EXPECT_NEAR(f32(img, l.keys[3][TRACK_CAM_FOV] + offsetof(tcbKeyt, value)) * 43.60936687437331, 30, 1e-4);
  ASSERT_EQ(l.lights.size(), 1u);
  const uint32_t light = l.lights[0] + offsetof(lightt, position);
  EXPECT_EQ(f32(img, light), 1.0f);
  // The light's (1, 2, 3) is stored as x = 1 at +0, -3 at +4 and -2 at +8. The source's y and z
  // are swapped and negated.
  EXPECT_EQ(-f32(img, light + 8), 2.0f);
  EXPECT_EQ(-f32(img, light + 4), 3.0f);
}

struct modelCase {
  const char* name;
  const char* file;
  // extra is pasted verbatim after the file string inside the model object, so it must begin with
  // a comma or be empty.
  const char* extra;  // more keys of the model object
};

class RealModelFiles : public testing::TestWithParam<modelCase> {};

TEST_P(RealModelFiles, CompileIntoFilesTheEngineChecksPass) {
  built b;
  // The JSON is built by concatenation, and the file path is inserted without escaping.
  build(std::string(R"({"nodes": [{"name": "cam", "camera": {"target": [0, 0, 0]}},
                                  {"name": "model", "model": {"file": ")") +
            MODELS + GetParam().file + "\"" + GetParam().extra + "}}]}",
        b);
  if (HasFatalFailure()) return;
  // A model that compiles must yield at least one mesh record.
  EXPECT_GT(b.layout.meshes.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Chain, RealModelFiles,
    testing::Values(modelCase{"texturedBoxGltf", "glTF2/BoxTextured-glTF/BoxTextured.gltf",
                              R"(, "textures": {"CesiumLogoFlat.png": "logo.jpg"})"},
                    modelCase{"rotatingCube3ds", "3DS/RotatingCube.3DS", ""},
                    modelCase{"engineGlb", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", ""},
                    modelCase{"duckCollada", "Collada/duck.dae", ""},
                    modelCase{"spiderFbx", "FBX/spider.fbx", ""}),
    [](const testing::TestParamInfo<modelCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The compiler's depth limit is the checker's: the deepest tree it accepts passes.
TEST(Chain, DeepestTreeTheCompilerTakesPassesTheChecker) {
  std::string deep = R"({"mesh": {"primitive": "cube"}})";
  // 62 wrappers around the cube give 63 nested source nodes. build asserts both that the compiler
  // accepts them and that the checker passes the file.
  for (int i = 0; i < 62; i++) deep = "{\"children\": [" + deep + "]}";
  built b;
  build("{\"nodes\": [" + deep + "]}", b);
}

}  // namespace

namespace {

// The complete example of docs/kyr-source.md compiles into a file the engine's checks pass.
TEST(Chain, TheDocumentedExampleCompiles) {
  // ZORVAN_SOURCE_DIR, when set, overrides the compiled-in KYRC_SOURCE_DIR.
  const char* src = std::getenv("ZORVAN_SOURCE_DIR");
  std::ifstream doc(std::string(src ? src : KYRC_SOURCE_DIR) + "/docs/kyr-source.md");
  ASSERT_TRUE(doc) << "docs/kyr-source.md";
  std::stringstream all;
  all << doc.rdbuf();
  const std::string text = all.str();
  size_t at = text.find("## A complete example");
  ASSERT_NE(at, std::string::npos);
  // The closing fence is searched only after the opening one. open + 8 skips the 8 characters of
  // the opening fence line.
  size_t open = text.find("```json\n", at), close = text.find("```\n", open + 8);
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  built b;
  // Only the text between the two fences is compiled.
  build(text.substr(open + 8, close - open - 8), b);
  if (HasFatalFailure()) return;
  EXPECT_EQ(b.out.scene.length, 120 * 160);
  EXPECT_EQ(b.layout.lights.size(), 2u);
  EXPECT_EQ(b.layout.cameras.size(), 1u);
  EXPECT_GE(b.layout.meshes.size(), 4u);
}

}  // namespace
