// Model files into the scene compiler's model through Assimp: triangulated meshes with their
// normals and first set of texture coordinates, the node tree with its transforms, materials
// with colours and texture names, and one animation's channels as tracks (linear position and
// scale keys, TCB rotation keys with zero tension, continuity and bias).
#pragma once
#include <functional>
#include <map>
#include <string>

#include "kyrmodel.h"

struct kyrc_importOptions {
  bool yUp = true;          // +Y is up, as Assimp hands over every format: turn +Y into +Z
  std::string animation;    // animation name, or "" with animationIndex
  int animationIndex = 0;   // which animation when no name is given; -1: none
  int material = -1;        // scene material for every mesh, -1: the model's own materials
  int meshFlags = 0;        // flags of every mesh node made
  std::map<std::string, std::string> textures;  // the model's texture file name -> data name
  std::function<void(const std::string&)> warn;  // warnings (without the file name)
  std::function<void(const std::string&)> progress;
  // How far reading the file has come (0 to 1), called often while a large model loads.
  std::function<void(float)> reading;
};

// Imports `path` and hangs the model's root node below scene.nodes[parent]. Returns false with
// `error` (a sentence without the file name) when the file cannot be read or holds what the
// engine cannot take (a mesh above the vertex limit, non-finite numbers).
bool kyrc_importModel(const std::string& path, const kyrc_importOptions& options, kyrc_scene& scene, int parent,
                      std::string& error);

// Checks a texture name as the scene file holds it: a data-directory name (no absolute path,
// no "..", no backslash), at most 58 characters. Video names are NAME.avi. Returns "" or what
// is wrong.
std::string kyrc_textureNameProblem(const std::string& name, bool video);
// The stored name of a video texture whose file in data/ is `dvName` (NAME.dv): NAME.avi,
// which the engine turns back into NAME.dv when it prepares the scene. "" when `dvName` is not
// of that form.
std::string kyrc_videoStoredName(const std::string& dvName);
