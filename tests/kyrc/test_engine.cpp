// Compiled scenes in the engine: real models that nobody here made, compiled by the scene
// compiler, load, prepare (a texture uploaded) and draw through the tracing renderer, and
// their animation moves them.
#include <gtest/gtest.h>

#include <algorithm>

#include "kyrcompile.h"
#include "kyrcwrite.h"
#include "scene/scene_fixture.h"

namespace {

const std::string MODELS = "/usr/share/assimp/models/";

class KyrcEngine : public scenetest::Scene {
 protected:
  kyrc_output compiled;

  scenet* compileAndLoad(const std::string& source, const std::string& name) {
    std::string error;
    if (!kyrc_compileText(source, "scene.json", "", compiled, error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    kyrw_scene scene;
    kyrc_toWriter(compiled.scene, scene);
    return load(scene, name);
  }
};

// The 16 numbers of a node's object line.
std::vector<std::string> matrixOf(const std::vector<std::string>& trace, const std::string& node) {
  for (const std::string& l : trace) {
    std::vector<std::string> w = scenetest::words(l);
    if (w.size() == 18 && w[0] == "object" && w[1] == node) return std::vector<std::string>(w.begin() + 2, w.end());
  }
  return {};
}

TEST_F(KyrcEngine, RealModelsLoadPrepareAndDraw) {
  write("logo.tga", scenetest::tga(4, 4, 10, 20, 30, 255));
  scenet* scene = compileAndLoad(R"({"nodes": [
      {"name": "box", "model": {"file": ")" + MODELS + R"(glTF2/BoxTextured-glTF/BoxTextured.gltf",
                                "textures": {"CesiumLogoFlat.png": "logo.tga"}}, "position": [-2, 0, 0]},
      {"name": "cube", "model": {"file": ")" + MODELS + R"(3DS/RotatingCube.3DS"}, "scale": 0.2,
       "position": [2, 0, 0]},
      {"name": "cam", "camera": {"position": [0, -12, 4], "target": [0, 0, 0]}},
      {"name": "sun", "light": {"position": [0, -5, 5]}}]})",
                                 "models.kyr");
  ASSERT_TRUE(scene);
  kyr_initScene(scene);
  // The glTF box's material got its picture as a renderer texture.
  ASSERT_GE(scene->numMaterials, 1);
  materialt* textured = scene->materials[0].get();
  ASSERT_TRUE(textured);
  ASSERT_EQ(textured->numTextures, 1);
  EXPECT_NE(textured->textures[0]->handle, 0u);

  surface(scene, "cam");
  std::vector<std::string> first = show(scene, 0.0f);
  std::vector<std::string> later = show(scene, 3.0f);
  // Every mesh node of both models is drawn, after the camera and the light.
  std::vector<std::string> meshNodes;
  for (const kyrc_node& n : compiled.scene.nodes)
    if (n.type == KYRC_NODE_MESH) meshNodes.push_back(n.name);
  ASSERT_EQ(meshNodes.size(), 2u);
  std::vector<std::string> drawn = scenetest::drawn(first);
  std::sort(drawn.begin(), drawn.end());
  std::sort(meshNodes.begin(), meshNodes.end());
  EXPECT_EQ(drawn, meshNodes);
  ASSERT_GE(first.size(), 5u);
  EXPECT_EQ(scenetest::words(first[0])[0], "camera");
  EXPECT_EQ(scenetest::words(first[1])[0], "light");
  EXPECT_EQ(scenetest::words(first[first.size() - 2])[0], "lightsoff");
  // The 3DS cube turns with its animation; the glTF box stands still.
  EXPECT_NE(matrixOf(first, "Box01"), matrixOf(later, "Box01"));
  EXPECT_FALSE(matrixOf(first, "Box01").empty());
  const std::string box = meshNodes[0] == "Box01" ? meshNodes[1] : meshNodes[0];
  EXPECT_EQ(matrixOf(first, box), matrixOf(later, box));
  EXPECT_FALSE(matrixOf(first, box).empty());
}

}  // namespace
