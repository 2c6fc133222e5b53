// The scene compiler's front end: a readable JSON source (node tree, transforms, tracks,
// cameras, lights, materials, built-in primitives and imported models) into the compiler's
// scene model. docs/kyr-source.md describes the source format for authors.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "kyrmodel.h"

struct kyrc_options {
  // Progress lines ("model ship.glb: 3 mesh nodes, ..."); null for silence.
  std::function<void(const std::string&)> progress;
  // How far reading a model file has come: its name as the source gives it and 0 to 1.
  std::function<void(const std::string&, float)> reading;
};

struct kyrc_output {
  kyrc_scene scene;
  std::vector<std::string> warnings;  // "scene.json: nodes[2].model: ..." lines
};

// Compiles the source file at `path` (model files inside it are relative to its folder).
// On failure returns false with `error` = "<file>: <json path>: <message>".
bool kyrc_compileFile(const std::string& path, kyrc_output& out, std::string& error,
                      const kyrc_options& options = {});
// The same for source text; `name` is the file name used in messages and `baseDir` the folder
// that relative model paths start from.
bool kyrc_compileText(const std::string& text, const std::string& name, const std::string& baseDir,
                      kyrc_output& out, std::string& error, const kyrc_options& options = {});

// Checks the finished model against the engine's limits (vertices per mesh, tree depth,
// lights, index ranges); returns "" or what is wrong, naming the node or mesh.
std::string kyrc_checkLimits(const kyrc_scene& scene);
