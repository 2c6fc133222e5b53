// Model import: node transforms as the engine composes them (rotation, then scale along the
// rotated axes, then position, then the parent), animation channels as linear position and
// scale tracks and TCB rotation tracks with zero tension, continuity and bias, the engine's
// vertex limit, and real models from Debian's assimp-testmodels package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

#include "kyrcompile.h"
#include "kyrctest.h"
#include "modelimport.h"

namespace {

// Root of the installed test models that the real-model tests read.
const std::string MODELS = "/usr/share/assimp/models/";

// A file name of this test process in the temporary folder (tests may run side by side).
std::string scratch(const std::string& name) {
  // The process id in the name keeps test processes running side by side from writing each other's
  // files.
  return testing::TempDir() + "kyrc" + std::to_string(getpid()) + "_" + name;
}

using kyrctest::toWorld;

// Index of the first node with that name, or -1 when none has it.
int nodeNamed(const kyrc_scene& s, const std::string& name) {
  for (size_t i = 0; i < s.nodes.size(); i++)
    if (s.nodes[i].name == name) return int(i);
  return -1;
}

// Standard base64 with '=' padding: each 3 input bytes become 4 characters, and a final group of 2
// bytes gives 3 characters and one '='.
std::string base64(const std::vector<uint8_t>& b) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    // Up to three bytes are packed into 24 bits, missing ones counted as zero; each 6-bit slice
    // then picks a character.
    uint32_t v = uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) |
                 (i + 2 < b.size() ? b[i + 2] : 0);
    out += A[v >> 18 & 63];
    out += A[v >> 12 & 63];
    out += i + 1 < b.size() ? A[v >> 6 & 63] : '=';
    out += i + 2 < b.size() ? A[v & 63] : '=';
  }
  return out;
}

// Appends the n raw bytes of any object to the buffer.
void put(std::vector<uint8_t>& b, const void* p, size_t n) {
  const uint8_t* c = static_cast<const uint8_t*>(p);
  b.insert(b.end(), c, c + n);
}

// A glTF 2.0 file: node "top" (position (1, 2, 3), +90° about Z, scale (1, 2, 3)) holding
// node "leaf" with one triangle, whose rotation is animated from nothing to +90° about Z
// over one second.
std::string writeGltf() {
  // Buffer layout: 36 bytes of positions at 0, 8 bytes of indices at 36 (the view takes 6), 8
  // bytes of times at 44 and 32 bytes of rotations at 52, 84 bytes in all, matching the
  // byteOffsets below.
  std::vector<uint8_t> bin;
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The fourth index is not in the view; it only makes the times start at 44, a multiple of 4.
  const uint16_t idx[4] = {0, 1, 2, 0};  // padded to 4 bytes
  const float times[2] = {0, 1};
  const float s = std::sqrt(0.5f);
  // Two keys: the identity, then +90° about Z, whose x, y, z, w is (0, 0, √½, √½).
  const float rot[8] = {0, 0, 0, 1, 0, 0, s, s};  // x, y, z, w
  put(bin, pos, sizeof pos);
  put(bin, idx, sizeof idx);
  put(bin, times, sizeof times);
  put(bin, rot, sizeof rot);
  // The binary buffer is embedded as a data URI, so the single .gltf file holds everything.
  std::string text = R"({"asset": {"version": "2.0"},
    "buffers": [{"byteLength": )" + std::to_string(bin.size()) +
                     R"(, "uri": "data:application/octet-stream;base64,)" + base64(bin) + R"("}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                    {"buffer": 0, "byteOffset": 36, "byteLength": 6},
                    {"buffer": 0, "byteOffset": 44, "byteLength": 8},
                    {"buffer": 0, "byteOffset": 52, "byteLength": 32}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
                  {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
                  {"bufferView": 2, "componentType": 5126, "count": 2, "type": "SCALAR", "min": [0], "max": [1]},
                  {"bufferView": 3, "componentType": 5126, "count": 2, "type": "VEC4"}],
    "meshes": [{"name": "tri", "primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
    "nodes": [{"name": "top", "translation": [1, 2, 3], "rotation": [0, 0, 0.70710678, 0.70710678],
               "scale": [1, 2, 3], "children": [1]},
              {"name": "leaf", "mesh": 0}],
    "scenes": [{"nodes": [0]}], "scene": 0,
    "animations": [{"name": "spin", "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}],
                    "samplers": [{"input": 2, "output": 3, "interpolation": "LINEAR"}]}]})";
  std::string path = scratch("node_test.gltf");
  // The temporary stream is flushed and closed at the end of the statement, before the path is
  // returned.
  std::ofstream(path) << text;
  return path;
}

void expectNear(const kyrc_vec3& a, float x, float y, float z) {
  EXPECT_NEAR(a.x, x, 1e-5);
  EXPECT_NEAR(a.y, y, 1e-5);
  EXPECT_NEAR(a.z, z, 1e-5);
}

// Empties the scene, gives it node 0 as the root the import hangs under (the 0 passed as parent),
// and collects warnings when a vector is given.
bool import(const std::string& path, kyrc_importOptions o, kyrc_scene& s, std::string& error,
            std::vector<std::string>* warnings = nullptr) {
  // Clearing matters when one scene is imported into twice, as TexturedBoxFromGltf does.
  s = kyrc_scene{};
  s.nodes.resize(1);
  // The options arrive by value, so setting warn leaves the caller's options untouched.
  if (warnings) o.warn = [warnings](const std::string& w) { warnings->push_back(w); };
  return kyrc_importModel(path, o, s, 0, error);
}

TEST(Import, NodeTransformsComposeAsInTheModel) {
  kyrc_scene s;
  std::string error;
  kyrc_importOptions o;
  // With no Y-up turn, the expected numbers below are in the glTF file's own axes.
  o.yUp = false;
  ASSERT_TRUE(import(writeGltf(), o, s, error)) << error;
  int top = nodeNamed(s, "top"), scaled = nodeNamed(s, "top#scale"), leaf = nodeNamed(s, "leaf");
  // Index 0 is the root, so a result above 0 means the node was found and is not the root.
  ASSERT_GT(top, 0);
  ASSERT_GT(scaled, 0) << "a scale that is not uniform under a rotation gets a node of its own";
  ASSERT_GT(leaf, 0);
  // top's only child is its scale node, so leaf hangs under the scale.
  EXPECT_EQ(s.nodes[size_t(top)].children, std::vector<int>{scaled});
  EXPECT_EQ(s.nodes[size_t(leaf)].type, KYRC_NODE_MESH);
  // The model: T · R · S on column vectors. (1, 0, 0) -> S -> (1, 0, 0) -> R -> (0, 1, 0) -> +T.
  expectNear(toWorld(s, leaf, {1, 0, 0}), 1, 3, 3);
  // (0, 1, 0) -> S -> (0, 2, 0) -> R -> (-2, 0, 0) -> +T.
  expectNear(toWorld(s, leaf, {0, 1, 0}), -1, 2, 3);
  // (0, 0, 1) -> S -> (0, 0, 3); the Z rotation leaves it; +T gives (1, 2, 6).
  expectNear(toWorld(s, leaf, {0, 0, 1}), 1, 2, 6);
  ASSERT_EQ(s.meshes.size(), 1u);
  EXPECT_EQ(s.meshes[0].verts.size(), 3u);
  // One triangle gives one face normal: (1, 0, 0) × (0, 1, 0) = +Z.
  EXPECT_EQ(s.meshes[0].fnormals.size(), 1u);
  EXPECT_NEAR(s.meshes[0].fnormals[0].z, 1, 1e-6);
}

TEST(Import, AnimationChannelsBecomeEngineTracks) {
  kyrc_scene s;
  std::string error;
  kyrc_importOptions o;
  o.yUp = false;
  ASSERT_TRUE(import(writeGltf(), o, s, error)) << error;
  const kyrc_node& leaf = s.nodes[size_t(nodeNamed(s, "leaf"))];
  // The leaf gets position, rotation and scale tracks although only its rotation is animated in
  // the file.
  ASSERT_EQ(leaf.tracks.size(), 3u);
  const kyrc_track& rot = leaf.tracks[KYRC_TRACK_ROTATION];
  EXPECT_EQ(rot.keyType, KYRC_KEYS_TCB);
  ASSERT_EQ(rot.keys.size(), 2u);
  EXPECT_EQ(rot.keys[0].time, 0);
  EXPECT_EQ(rot.keys[1].time, 30) << "one second is 30 frames";
  for (const kyrc_key& k : rot.keys) {
    EXPECT_EQ(k.tension, 0.0f);
    EXPECT_EQ(k.continuity, 0.0f);
    EXPECT_EQ(k.bias, 0.0f);
  }
  // The last key read as a quaternion must take +X to +Y, the file's +90° about Z.
  kyrc_quat last{rot.keys[1].value[0], rot.keys[1].value[1], rot.keys[1].value[2], rot.keys[1].value[3]};
  expectNear(kyrc_rotate(last, {1, 0, 0}), 0, 1, 0);
  // The channels the file does not animate still become tracks, of linear keys.
  EXPECT_EQ(leaf.tracks[KYRC_TRACK_POSITION].keyType, KYRC_KEYS_LINEAR);
  EXPECT_EQ(leaf.tracks[KYRC_TRACK_SCALE].keyType, KYRC_KEYS_LINEAR);
}

TEST(Import, YUpModelsAreTurnedToZUp) {
  kyrc_scene s;
  std::string error;
  // Default options turn Y-up models to Z-up.
  ASSERT_TRUE(import(writeGltf(), kyrc_importOptions{}, s, error)) << error;
  int leaf = nodeNamed(s, "leaf");
  // As before, then +Y becomes +Z: (1, 3, 3) -> (1, -3, 3).
  expectNear(toWorld(s, leaf, {1, 0, 0}), 1, -3, 3);
}

TEST(Import, RefusesAMeshAboveTheVertexLimit) {
  // 50,001 distinct vertices in a strip of triangles.
  std::string path = scratch("big.obj");
  {
    std::ofstream obj(path);
    // x counts up and y alternates between 0 and 1, so every vertex is distinct and no triangle is
    // flat; OBJ indices start at 1, giving n - 2 = 49999 faces.
    const int n = 50001;
    for (int i = 0; i < n; i++) obj << "v " << i << " " << (i % 2) << " 0\n";
    for (int i = 1; i + 2 <= n; i++) obj << "f " << i << " " << i + 1 << " " << i + 2 << "\n";
  }
  kyrc_scene s;
  std::string error;
  EXPECT_FALSE(import(path, kyrc_importOptions{}, s, error));
  // One vertex over the limit of 50000 names the count and the limit.
  EXPECT_NE(error.find("has 50001 vertices; the engine takes at most 50000 per mesh"), std::string::npos) << error;
}

// Real models nobody here made.
TEST(Import, TexturedBoxFromGltf) {
  kyrc_scene s;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(import(MODELS + "glTF2/BoxTextured-glTF/BoxTextured.gltf", kyrc_importOptions{}, s, error, &warnings))
      << error;
  ASSERT_EQ(s.meshes.size(), 1u);
  const kyrc_mesh& m = s.meshes[0];
  // 24 vertices (4 per side of the box), 36 corner indices (12 triangles) and 48 texture
  // coordinates, a u, v pair per vertex.
  EXPECT_EQ(m.verts.size(), 24u);
  EXPECT_EQ(m.faces.size(), 36u);
  EXPECT_EQ(m.vnormals.size(), 24u);
  EXPECT_EQ(m.tverts.size(), 48u);
  // An empty string means no engine limit is broken.
  EXPECT_EQ(kyrc_checkLimits(s), "");
  ASSERT_EQ(s.materials.size(), 1u);
  EXPECT_EQ(s.materials[0].textures, std::vector<std::string>{"CesiumLogoFlat.png"});
  // The model's PNG picture draws the one warning about the formats the engine loads.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("JPEG and TGA"), std::string::npos) << warnings[0];
  // The box is a unit cube around the origin whichever way it is turned.
  int meshNode = -1;
  // The last mesh node found is used; the box has one.
  for (size_t i = 0; i < s.nodes.size(); i++)
    if (s.nodes[i].type == KYRC_NODE_MESH) meshNode = int(i);
  for (const kyrc_vec3& v : m.verts) {
    kyrc_vec3 w = toWorld(s, meshNode, v);
    // The largest absolute coordinate being 0.5 puts each vertex on the surface of the unit cube
    // centred at the origin.
    EXPECT_NEAR(std::max(std::fabs(w.x), std::max(std::fabs(w.y), std::fabs(w.z))), 0.5, 1e-5);
  }
  // Renamed to a picture the engine can load: no warning.
  kyrc_importOptions o;
  // The map renames the model's picture as it is imported.
  o.textures["CesiumLogoFlat.png"] = "logo.jpg";
  warnings.clear();
  // The same scene is imported into again; import empties it first.
  ASSERT_TRUE(import(MODELS + "glTF2/BoxTextured-glTF/BoxTextured.gltf", o, s, error, &warnings)) << error;
  EXPECT_EQ(s.materials[0].textures, std::vector<std::string>{"logo.jpg"});
  EXPECT_TRUE(warnings.empty());
}

TEST(Import, RotatingCubeFrom3dsKeepsItsRotationKeys) {
  kyrc_scene s;
  std::string error;
  ASSERT_TRUE(import(MODELS + "3DS/RotatingCube.3DS", kyrc_importOptions{}, s, error)) << error;
  int box = nodeNamed(s, "Box01");
  ASSERT_GT(box, 0);
  const kyrc_node& n = s.nodes[size_t(box)];
  ASSERT_EQ(n.tracks.size(), 3u);
  const kyrc_track& rot = n.tracks[KYRC_TRACK_ROTATION];
  EXPECT_EQ(rot.keyType, KYRC_KEYS_TCB);
  ASSERT_GT(rot.keys.size(), 10u);
  for (size_t i = 0; i < rot.keys.size(); i++) {
    const float* q = rot.keys[i].value;
    // Each key is a unit quaternion, within 1e-4.
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-4);
    if (i) {
      EXPECT_GT(rot.keys[i].time, rot.keys[i - 1].time);
      const float* p = rot.keys[i - 1].value;
      // A non-negative dot product puts neighbouring keys on the same half of the quaternion
      // sphere.
      EXPECT_GE(p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3], 0.0f) << "key " << i;
    }
  }
  // The cube turns: the first and the last orientation differ.
  const float *a = rot.keys.front().value, *b = rot.keys.back().value;
  // q and -q are the same orientation, hence the absolute value; |dot| below 0.999 means first and
  // last differ.
  EXPECT_LT(std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]), 0.999f);
}

TEST(Import, ThroughTheSourceWithAPathForErrors) {
  // The source goes through a real file so that the error starts with its path.
  std::string source = scratch("model_scene.json");
  std::ofstream(source) << R"({"nodes": [{"name": "m", "model": {"file": ")" + MODELS +
                               R"(3DS/RotatingCube.3DS", "animation": "nothing"}}]})";
  kyrc_output out;
  std::string error;
  EXPECT_FALSE(kyrc_compileFile(source, out, error));
  // The error chains the source path, the JSON path, the model path and the message, which lists
  // the animations the file does have.
  EXPECT_EQ(error, source + ": nodes[0].model.file: " + MODELS +
                       "3DS/RotatingCube.3DS: has no animation named \"nothing\" (it has \"3DSMasterAnim\")");
}

}  // namespace

namespace {

// One real model: meshNodes is the count expected, or 0 when error is expected as part of the
// message.
struct realCase {
  const char* name;
  const char* file;
  size_t meshNodes;    // mesh nodes made; 0 when the file is refused
  const char* error;   // what the refusal says
};

class RealModels : public testing::TestWithParam<realCase> {};

TEST_P(RealModels, ImportWithinTheEnginesLimitsOrAreRefusedByName) {
  const realCase& c = GetParam();
  kyrc_scene s;
  std::string error;
  // c.file is relative to MODELS.
  bool ok = import(MODELS + c.file, kyrc_importOptions{}, s, error);
  // A case of 0 mesh nodes expects a refusal whose message contains c.error.
  if (!c.meshNodes) {
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    return;
  }
  ASSERT_TRUE(ok) << error;
  size_t meshNodes = 0;
  // Each mesh node adds 1 through the bool.
  for (const kyrc_node& n : s.nodes) meshNodes += n.type == KYRC_NODE_MESH;
  EXPECT_EQ(meshNodes, c.meshNodes);
  EXPECT_EQ(kyrc_checkLimits(s), "");
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Import, RealModels,
    testing::Values(realCase{"engineGlb", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 115, ""},
                    realCase{"duckCollada", "Collada/duck.dae", 1, ""},
                    realCase{"spiderObj", "OBJ/spider.obj", 19, ""},
                    realCase{"wusonPly", "PLY/Wuson.ply", 1, ""},
                    realCase{"infinites", "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", 0,
                             "mesh \"Mesh\": vertex 0 is not a finite number"},
                    realCase{"recursiveNodes", "glTF2/RecursiveNodes/RecursiveNodes.gltf", 0, "cannot import: "}),
    [](const testing::TestParamInfo<realCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// Material, flags, the "up" axis and "animation": false given on a model node in the source are
// checked on each mesh node it makes.
TEST(Import, ModelNodeOptionsReachEveryMesh) {
  kyrc_output out;
  std::string error;
  ASSERT_TRUE(kyrc_compileText(R"({"materials": {"gold": {"diffuse": "#ffd700"}},
      "nodes": [{"name": "spider", "material": "gold", "flags": ["flat", "wireframe"],
                 "model": {"file": ")" + MODELS + R"(FBX/spider.fbx", "up": "z", "animation": false}}]})",
                               "scene.json", "", out, error))
      << error;
  size_t meshNodes = 0;
  for (const kyrc_node& n : out.scene.nodes) {
    if (n.type != KYRC_NODE_MESH) continue;
    meshNodes++;
    EXPECT_EQ(n.flags, KYRC_FLAG_FLAT | KYRC_FLAG_WIREFRAME) << n.name;
    // Material 0 is "gold", the only one in the scene.
    EXPECT_EQ(out.scene.meshes[size_t(n.mesh)].material, 0) << n.name;
    EXPECT_TRUE(n.tracks.empty()) << n.name;
  }
  EXPECT_EQ(meshNodes, 19u);
  EXPECT_EQ(out.scene.materials.size(), 1u) << "the model's own materials are not taken";
  // Had "up" caused a turn it would have a node of this name.
  EXPECT_EQ(nodeNamed(out.scene, "spider.fbx#up"), -1) << "\"up\": \"z\" adds no turn";
  // Without its animation the 3DS cube keeps only its static pose.
  kyrc_scene s;
  kyrc_importOptions o;
  // An animation index of -1 takes no animation.
  o.animationIndex = -1;
  ASSERT_TRUE(import(MODELS + "3DS/RotatingCube.3DS", o, s, error)) << error;
  ASSERT_GT(nodeNamed(s, "Box01"), 0);
  EXPECT_TRUE(s.nodes[size_t(nodeNamed(s, "Box01"))].tracks.empty());
}

}  // namespace

namespace {

TEST(Import, ModelCamerasAndLightsAreLeftToTheSource) {
  kyrc_scene s;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(import(MODELS + "3DS/TargetCameraAnim.3ds", kyrc_importOptions{}, s, error, &warnings)) << error;
  // Only transform and mesh nodes come out of a file holding a camera.
  for (const kyrc_node& n : s.nodes) EXPECT_TRUE(n.type == KYRC_NODE_TRANSFORM || n.type == KYRC_NODE_MESH) << n.name;
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "its 1 cameras and 0 lights are not imported; give the scene its own in the source");
  // A file of lights alone holds nothing to draw.
  EXPECT_FALSE(import(MODELS + "Collada/lights.dae", kyrc_importOptions{}, s, error));
  EXPECT_EQ(error, "the model file holds no meshes");
}

}  // namespace
