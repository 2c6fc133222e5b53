// The JSON source: what it becomes in the compiler's model (rotations in the engine's sense,
// fov and roll in the renderers' units, key times, loop length, texture names) and how it is
// refused, naming the file and the JSON path.
#include <gtest/gtest.h>

#include <cmath>

#include "kyrcompile.h"

namespace {

// Expects the compile to succeed; on failure it reports the error and still returns the output.
kyrc_output compile(const std::string& source) {
  kyrc_output out;
  std::string error;
  EXPECT_TRUE(kyrc_compileText(source, "scene.json", "", out, error)) << error;
  return out;
}

// Expects the compile to fail and returns its message for comparison.
std::string refusal(const std::string& source) {
  kyrc_output out;
  std::string error;
  EXPECT_FALSE(kyrc_compileText(source, "scene.json", "", out, error)) << source;
  return error;
}

const std::string CAMERA = R"({"name": "cam", "camera": {"position": [0, -10, 0], "target": [0, 0, 0]}})";

kyrc_vec3 turn(const kyrc_quat& q, float x, float y, float z) { return kyrc_rotate(q, kyrc_vec3{x, y, z}); }

TEST(Source, NodeTreeMeshesAndMaterials) {
  kyrc_output out = compile(R"({
    "materials": {"wood": {"diffuse": "#ff8000", "ambient": [0.1, 0.2, 0.3], "texture": "wood.jpg",
                           "opacity": "woodmask.tga"},
                  "screen": {"texture": {"video": "intro.dv"}}},
    "nodes": [
      {"name": "group", "position": [1, 2, 3], "pivot": [0.5, 0, 0], "scale": 2, "enabled": false,
       "children": [{"name": "box", "mesh": {"primitive": "cube"}, "material": "wood",
                     "flags": ["transparent", "envmap"]}]},
      {"name": "tv", "mesh": {"primitive": "plane"}, "material": "screen"},
      )" + CAMERA + R"(,
      {"name": "lamp", "light": {"position": [4, 5, 6]}}
    ]})");
  const kyrc_scene& s = out.scene;
  // Nodes come in depth-first order after the root at 0: group 1, box 2 under it, then tv 3, cam
  // 4, lamp 5, so the root's children are 1, 3, 4 and 5.
  ASSERT_EQ(s.nodes.size(), 6u);
  EXPECT_EQ(s.nodes[0].children, (std::vector<int>{1, 3, 4, 5}));
  const kyrc_node& group = s.nodes[1];
  EXPECT_EQ(group.type, KYRC_NODE_TRANSFORM);
  EXPECT_FALSE(group.enabled);
  EXPECT_EQ(group.position.z, 3.0f);
  EXPECT_EQ(group.pivot.x, 0.5f);
  EXPECT_EQ(group.scale.y, 2.0f);
  EXPECT_EQ(group.children, std::vector<int>{2});
  const kyrc_node& box = s.nodes[2];
  EXPECT_EQ(box.type, KYRC_NODE_MESH);
  EXPECT_EQ(box.flags, KYRC_FLAG_TRANSPARENT | KYRC_FLAG_ENVMAP);
  ASSERT_EQ(box.mesh, 0);
  EXPECT_EQ(s.meshes[0].verts.size(), 24u);
  EXPECT_EQ(s.meshes[0].material, 0);
  ASSERT_EQ(s.materials.size(), 2u);
  // "#ff8000" has green 0x80 = 128, read as 128 / 255.
  EXPECT_FLOAT_EQ(s.materials[0].diffuse[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(s.materials[0].ambient[2], 0.3f);
  // The opacity map follows the texture in the material's list.
  EXPECT_EQ(s.materials[0].textures, (std::vector<std::string>{"wood.jpg", "woodmask.tga"}));
  // A video is stored under the name the engine rewrites back to the file in data/.
  EXPECT_EQ(s.materials[1].textures, std::vector<std::string>{"intro.avi"});
  EXPECT_EQ(s.nodes[4].type, KYRC_NODE_CAMERA);
  EXPECT_EQ(s.nodes[5].type, KYRC_NODE_LIGHT);
  EXPECT_EQ(s.nodes[5].lightPosition.y, 5.0f);
  // 4800 ticks are 30 frames at 160 ticks a frame, as LengthIsInFramesAndBecomesTicks shows.
  EXPECT_EQ(s.length, 4800) << "a scene with no keys loops every second";
}

TEST(Source, RotationsAreTurnedIntoTheEnginesSense) {
  kyrc_output out = compile(R"({"nodes": [
      {"rotation": {"axis": [0, 0, 1], "degrees": 90}},
      {"rotation": 90},
      {"rotation": {"euler": [90, 0, 90]}},
      {"rotation": {"quaternion": [0.7071068, 0.7071068, 0, 0]}}]})");
  // The four source nodes sit at indices 1 to 4, after the root.
  const auto& n = out.scene.nodes;
  // +90° about Z takes +X to +Y, in the engine's row-vector reading of the stored quaternion.
  for (int i : {1, 2}) {
    kyrc_vec3 p = turn(n[size_t(i)].rotation, 1, 0, 0);
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);
    EXPECT_NEAR(p.z, 0, 1e-6);
  }
  // X first (+Y to +Z), then Z (+X to +Y): +Y ends at +Z, +X ends at +Y.
  kyrc_vec3 a = turn(n[3].rotation, 0, 1, 0), b = turn(n[3].rotation, 1, 0, 0);
  EXPECT_NEAR(a.z, 1, 1e-6);
  EXPECT_NEAR(b.y, 1, 1e-6);
  // The quaternion (cos 45°, sin 45°, 0, 0) is +90° about X: +Y to +Z.
  kyrc_vec3 c = turn(n[4].rotation, 0, 1, 0);
  EXPECT_NEAR(c.z, 1, 1e-6);
}

TEST(Source, TracksKeepTheirKindsUnitsAndFrames) {
  kyrc_output out = compile(R"({"nodes": [
      {"name": "spin", "tracks": {
         "position": {"type": "linear", "keys": [{"frame": 0, "value": [1, 2, 3]}, {"frame": 60, "value": [4, 5, 6]}]},
         "rotation": [{"frame": 0, "value": 0, "tension": 0.5, "easeTo": 0.25},
                      {"frame": 30, "value": 90}, {"frame": 90, "value": 270}],
         "scale": [{"frame": 10, "value": 2}]}},
      {"name": "cam", "camera": {"position": [0, -10, 0], "target": [0, 0, 0], "fov": 60, "roll": 90},
       "tracks": {"fov": [{"frame": 0, "value": 43.60936687437331}], "roll": [{"frame": 5, "value": -180}],
                  "target": {"type": "linear", "keys": [{"frame": 0, "value": [0, 0, 1]}]}}}]})");
  const kyrc_node& spin = out.scene.nodes[1];
  ASSERT_EQ(spin.tracks.size(), 3u);
  const kyrc_track& pos = spin.tracks[KYRC_TRACK_POSITION];
  EXPECT_EQ(pos.keyType, KYRC_KEYS_LINEAR);
  ASSERT_EQ(pos.keys.size(), 2u);
  EXPECT_EQ(pos.keys[1].time, 60);
  // Vector values leave component 0 unused and keep x, y and z in components 1 to 3.
  EXPECT_EQ(pos.keys[1].value[1], 4.0f) << "x, y, z sit in components 1 to 3";
  EXPECT_EQ(pos.keys[1].value[3], 6.0f);
  const kyrc_track& rot = spin.tracks[KYRC_TRACK_ROTATION];
  EXPECT_EQ(rot.keyType, KYRC_KEYS_TCB);
  ASSERT_EQ(rot.keys.size(), 3u);
  EXPECT_EQ(rot.keys[0].tension, 0.5f);
  EXPECT_EQ(rot.keys[0].easeTo, 0.25f);
  // Neighbouring rotation keys sit on the same side of the quaternion sphere.
  for (size_t i = 1; i < rot.keys.size(); i++) {
    const float *p = rot.keys[i - 1].value, *q = rot.keys[i].value;
    EXPECT_GE(p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3], 0.0f) << i;
  }
  // A bare number 2 is a uniform scale, stored in each of components 1 to 3.
  EXPECT_EQ(spin.tracks[KYRC_TRACK_SCALE].keys[0].value[2], 2.0f);
  const kyrc_node& cam = out.scene.nodes[2];
  // fov is stored in renderer units; multiplied by KYRC_FOV_DEGREES it is degrees again.
  EXPECT_NEAR(cam.camera.fov * KYRC_FOV_DEGREES, 60.0, 1e-4);
  // Roll is stored in radians: 90° becomes π / 2.
  EXPECT_NEAR(cam.camera.roll, 3.14159265 / 2, 1e-6);
  // A camera always has four tracks; the ones the source leaves out hold no keys.
  ASSERT_EQ(cam.tracks.size(), 4u);
  // A fov key of 43.60936687437331 degrees is 1.0 in the stored unit, so KYRC_FOV_DEGREES is that
  // number.
  EXPECT_NEAR(cam.tracks[KYRC_TRACK_FOV].keys[0].value[0], 1.0, 1e-6);
  // A roll key of -180° becomes -π.
  EXPECT_NEAR(cam.tracks[KYRC_TRACK_ROLL].keys[0].value[0], -3.14159265, 1e-6);
  EXPECT_EQ(cam.tracks[KYRC_TRACK_TARGET].keyType, KYRC_KEYS_LINEAR);
  EXPECT_TRUE(cam.tracks[KYRC_TRACK_CAMERA_POSITION].keys.empty());
  // The last key is at frame 90, so the loop is 90 × 160 = 14400 ticks.
  EXPECT_EQ(out.scene.length, 90 * 160) << "without a length the scene loops after its last key";
}

TEST(Source, LengthIsInFramesAndBecomesTicks) {
  // 30 frames are 4800 ticks and half a frame is 80: 160 ticks a frame, fractions allowed.
  EXPECT_EQ(compile(R"({"length": 30, "nodes": []})").scene.length, 4800);
  EXPECT_EQ(compile(R"({"length": 0.5, "nodes": []})").scene.length, 80);
}

TEST(Source, WarnsAboutPicturesTheEngineCannotLoadAndMissingCameras) {
  kyrc_output out = compile(R"({"materials": {"m": {"texture": "sky.png"}}, "nodes": []})");
  // Two warnings: the PNG texture and the scene without a camera.
  ASSERT_EQ(out.warnings.size(), 2u);
  EXPECT_EQ(out.warnings[0], "scene.json: materials.m.texture: the engine loads JPEG and TGA pictures only; "
                             "\"sky.png\" will not load");
  EXPECT_NE(out.warnings[1].find("no camera"), std::string::npos);
}

struct refusalCase {
  const char* name;
  std::string source;
  std::string error;  // the whole message
};

class Refusals : public testing::TestWithParam<refusalCase> {};

// The whole message is compared, not a part of it.
TEST_P(Refusals, NameTheFileAndThePlace) { EXPECT_EQ(refusal(GetParam().source), GetParam().error); }

// Each message names the file, then the JSON path with dotted keys and [index] entries; e.g.
// tooManyVertices asks for 400 segments and 200 rings, 401 × 201 = 80601 vertices on the sphere's
// grid, and nineLights is refused at nodes[8], the ninth light.
INSTANTIATE_TEST_SUITE_P(
    Source, Refusals,
    testing::Values(
        refusalCase{"syntax", "{\n  \"nodes\": [\n    {\"name\": }\n]}",
                    "scene.json: line 3, column 14: syntax error while parsing value - unexpected '}'; expected '[', "
                    "'{', or a literal"},
        refusalCase{"noNodes", "{}", "scene.json: a scene needs \"nodes\""},
        refusalCase{"unknownTopKey", R"({"nodes": [], "lenght": 3})",
                    "scene.json: lenght: unknown key (expected one of: length, materials, nodes)"},
        refusalCase{"badVector", R"({"nodes": [{"children": [{"position": [1, 2]}]}]})",
                    "scene.json: nodes[0].children[0].position: expected a list of 3 numbers, found a list of 2"},
        refusalCase{"badFlag", R"({"nodes": [{"mesh": {"primitive": "cube"}, "flags": ["glow"]}]})",
                    "scene.json: nodes[0].flags[0]: unknown flag \"glow\" (expected one of: envmap, flat, "
                    "keepMaterial, noZWrite, transparent, wireframe)"},
        refusalCase{"unknownPrimitive", R"({"nodes": [{"mesh": {"primitive": "cone"}}]})",
                    "scene.json: nodes[0].mesh.primitive: unknown primitive \"cone\" (expected plane, cube, sphere, "
                    "torus or cylinder)"},
        refusalCase{"tooManyVertices", R"({"nodes": [{"mesh": {"primitive": "sphere", "segments": 400, "rings": 200}}]})",
                    "scene.json: nodes[0].mesh: this mesh would have 80601 vertices; the engine takes at most 50000 "
                    "per mesh"},
        refusalCase{"unknownMaterial", R"({"nodes": [{"mesh": {"primitive": "cube"}, "material": "gold"}]})",
                    "scene.json: nodes[0].material: no material named \"gold\" under \"materials\""},
        refusalCase{"framesDescend",
                    R"({"nodes": [{"tracks": {"position": [{"frame": 5, "value": [0,0,0]}, {"frame": 5, "value": [1,1,1]}]}}]})",
                    "scene.json: nodes[0].tracks.position[1].frame: key frames must ascend; frame 5 follows frame 5"},
        refusalCase{"linearRotation",
                    R"({"nodes": [{"tracks": {"rotation": {"type": "linear", "keys": [{"frame": 0, "value": 0}]}}}]})",
                    "scene.json: nodes[0].tracks.rotation.type: the engine reads linear keys only for position, "
                    "target and scale tracks"},
        refusalCase{"tcbOnLinear",
                    R"({"nodes": [{"tracks": {"scale": {"type": "linear", "keys": [{"frame": 0, "value": 1, "bias": 1}]}}}]})",
                    "scene.json: nodes[0].tracks.scale.keys[0].bias: unknown key (expected one of: frame, value)"},
        refusalCase{"fractionalFrame", R"({"nodes": [{"tracks": {"scale": [{"frame": 0.5, "value": 1}]}}]})",
                    "scene.json: nodes[0].tracks.scale[0].frame: expected a whole number, found 0.5"},
        refusalCase{"emptyTrack", R"({"nodes": [{"tracks": {"scale": []}}]})",
                    "scene.json: nodes[0].tracks.scale: a track needs at least one key"},
        refusalCase{"zeroAxis", R"({"nodes": [{"rotation": {"axis": [0, 0, 0], "degrees": 5}}]})",
                    "scene.json: nodes[0].rotation.axis: the axis cannot be zero"},
        refusalCase{"cameraWithoutName", R"({"nodes": [{"camera": {"target": [0, 0, 1]}}]})",
                    "scene.json: nodes[0]: a camera needs a \"name\": the show picks cameras by name"},
        refusalCase{"duplicateCamera", R"({"nodes": [)" + CAMERA + "," + CAMERA + "]}",
                    "scene.json: nodes[1].name: a camera named \"cam\" is already at nodes[0]"},
        refusalCase{"cameraFov", R"({"nodes": [{"name": "c", "camera": {"target": [0, 0, 1], "fov": 180}}]})",
                    "scene.json: nodes[0].camera.fov: a field of view lies between 0 and 180 degrees, found 180"},
        refusalCase{"cameraChildren", R"({"nodes": [{"name": "c", "camera": {"target": [1, 0, 0]}, "children": []}]})",
                    "scene.json: nodes[0].children: unknown key (expected one of: camera, light, name, tracks)"},
        refusalCase{"lightTracks", R"({"nodes": [{"light": {}, "tracks": {}}]})",
                    "scene.json: nodes[0].tracks: lights do not move in the engine; they have no tracks"},
        refusalCase{"nineLights",
                    R"({"nodes": [{"light": {}}, {"light": {}}, {"light": {}}, {"light": {}}, {"light": {}},
                                  {"light": {}}, {"light": {}}, {"light": {}}, {"light": {}}]})",
                    "scene.json: nodes[8]: a scene has at most 8 lights (the renderers' light numbers 0 to 7)"},
        refusalCase{"twoKinds", R"({"nodes": [{"mesh": {"primitive": "cube"}, "light": {}}]})",
                    "scene.json: nodes[0]: a node is at most one of mesh, model, camera and light"},
        refusalCase{"stillLooksLikeVideo", R"({"materials": {"m": {"texture": "sky.alpha.tga"}}, "nodes": []})",
                    "scene.json: materials.m.texture: \"sky.alpha.tga\" would be taken for a video by the engine (its "
                    "first extension begins with \"a\")"},
        refusalCase{"videoName", R"({"materials": {"m": {"texture": {"video": "intro.avi"}}}, "nodes": []})",
                    "scene.json: materials.m.texture.video: \"intro.avi\": a video texture is named NAME.dv with no "
                    "other dot (the engine finds it by rewriting the first extension)"},
        refusalCase{"textureLeaves", R"({"materials": {"m": {"texture": "../secret.jpg"}}, "nodes": []})",
                    "scene.json: materials.m.texture: \"../secret.jpg\" leaves the data directory (..)"},
        refusalCase{"textureBackslash", R"({"materials": {"m": {"texture": "C:\\maps\\wood.jpg"}}, "nodes": []})",
                    "scene.json: materials.m.texture: \"C:\\maps\\wood.jpg\" holds a backslash; write folders with /"},
        refusalCase{"opacityAlone", R"({"materials": {"m": {"opacity": "mask.tga"}}, "nodes": []})",
                    "scene.json: materials.m.opacity: an opacity map needs a \"texture\" beside it"},
        refusalCase{"badColour", R"({"materials": {"m": {"diffuse": [1, 2, 0]}}, "nodes": []})",
                    "scene.json: materials.m.diffuse[1]: a colour component lies between 0 and 1, found 2"},
        refusalCase{"zeroLength", R"({"length": 0, "nodes": []})",
                    "scene.json: length: expected a number above 0, found 0"},
        refusalCase{"missingModel", R"({"nodes": [{"model": {"file": "nowhere.obj"}}]})",
                    "scene.json: nodes[0].model.file: nowhere.obj: cannot import: Unable to open file "
                    "\"nowhere.obj\"."}),
    [](const testing::TestParamInfo<refusalCase>& i) { return std::string(i.param.name); });

TEST(Source, RefusesATreeDeeperThanTheEngineTakes) {
  // 63 levels of nodes below the root: 64 with it, the most the engine takes.
  std::string deep = "{}";
  // Each pass wraps the node in one more level, so 62 passes over "{}" make a chain of 63 nodes.
  for (int i = 0; i < 62; i++) deep = "{\"children\": [" + deep + "]}";
  // 63 nodes plus the root: the 64 the engine takes.
  EXPECT_EQ(compile("{\"nodes\": [" + deep + "]}").scene.nodes.size(), 64u);
  // One more level goes past 64 and is refused.
  std::string error = refusal("{\"nodes\": [{\"children\": [" + deep + "]}]}");
  EXPECT_NE(error.find("the node tree would be deeper than 64 levels (the scene's root included)"), std::string::npos)
      << error;
  // rfind at position 0 returns 0 only when the message starts with the node at which the chain
  // begins.
  EXPECT_EQ(error.rfind("scene.json: nodes[0]", 0), 0u) << error;
}

TEST(Source, ReadsAFileAndNamesItWhenItCannot) {
  kyrc_output out;
  std::string error;
  EXPECT_FALSE(kyrc_compileFile("/nonexistent/scene.json", out, error));
  // The message ends with the system's text for the failed open.
  EXPECT_EQ(error, "/nonexistent/scene.json: cannot read: No such file or directory");
}

}  // namespace

namespace {

// Sources no author would write: refused with a message, never a crash (also under the
// sanitizers).
TEST(Source, HostileSourcesAreRefused) {
  // Extreme nesting, numbers beyond float and double range, a frame beyond 32 bits, a 4096 × 4096
  // plane, negative segments, a name of the wrong type, bytes that are not UTF-8 text, and an
  // empty source.
  const std::string cases[] = {
      std::string(100000, '[') + std::string(100000, ']'),
      "{\"nodes\": " + std::string(50000, '[') + std::string(50000, ']') + "}",
      R"({"nodes": [{"position": [1e400, 0, 0]}]})",
      R"({"nodes": [{"scale": 1e39}]})",
      R"({"length": 1e300, "nodes": []})",
      R"({"nodes": [{"tracks": {"position": [{"frame": 3000000000, "value": [0, 0, 0]}]}}]})",
      R"({"nodes": [{"mesh": {"primitive": "plane", "segments": [4096, 4096]}}]})",
      R"({"nodes": [{"mesh": {"primitive": "torus", "segments": -3}}]})",
      R"({"nodes": [{"name": 5}]})",
      "\xff\xfe{}",
      "",
  };
  for (const std::string& source : cases) {
    kyrc_output out;
    std::string error;
    // Only the first 80 characters of a failing source are printed, as some cases are 200000
    // characters long.
    EXPECT_FALSE(kyrc_compileText(source, "scene.json", "", out, error)) << source.substr(0, 80);
    // Every refusal must begin with the file name given to the compiler.
    EXPECT_EQ(error.rfind("scene.json: ", 0), 0u) << error;
  }
}

}  // namespace
