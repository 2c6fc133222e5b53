// The DZN compiler: a readable JSON source (bitmaps, shapes, sprites, the main timeline, with
// friendly transforms and tweens) into a document for the writer. docs/dzn-source.md
// describes the source format.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "dznwriter.h"

// A friendly transform and colour, as authors write them. The registration point `pivot`
// (in the character's own units) lands on (x, y) after scaling and rotating about it.
struct dznc_pose {
  double x = 0, y = 0;
  double scaleX = 1, scaleY = 1;
  double rotation = 0;  // degrees, clockwise on screen (y points down)
  double pivotX = 0, pivotY = 0;
  bool hasColour = false;  // false: no colour transform is written
  double alpha = 1;
  double tint[3] = {1, 1, 1};  // r, g, b multipliers
  double add[4] = {0, 0, 0, 0};  // r, g, b, a offsets in 1/255 units
};

dznw_matrix dznc_poseMatrix(const dznc_pose& p);
dznw_cxform dznc_poseCxform(const dznc_pose& p);
// The pose a fraction `t` (0 to 1, already eased) of the way from `a` to `b`.
dznc_pose dznc_poseLerp(const dznc_pose& a, const dznc_pose& b, double t);
// Easing by name ("linear", "in", "out", "inOut", "inCubic", "outCubic", "inOutCubic",
// "sine"); false for an unknown name.
bool dznc_ease(const std::string& name, double t, double* out);

struct dznc_options {
  // Progress lines ("bitmap sky: 256x256 palette, 1234 bytes"); null for silence.
  std::function<void(const std::string&)> progress;
};

struct dznc_output {
  dznw_document doc;
  std::vector<std::string> warnings;  // "scene1.json: bitmaps.sky: ..." lines
};

// Compiles the source file at `path` (paths inside it are relative to its directory).
// On failure returns false with `error` = "<file>: <json path>: <message>".
bool dznc_compileFile(const std::string& path, dznc_output& out, std::string& error,
                      const dznc_options& options = {});
// The same for source text; `name` is the file name used in messages and `baseDir` the
// directory that relative paths start from.
bool dznc_compileText(const std::string& text, const std::string& name, const std::string& baseDir,
                      dznc_output& out, std::string& error, const dznc_options& options = {});
