// DZN source output (see dznsource.h).
#include "dznsource.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace showart {

namespace {

using json = nlohmann::ordered_json;

// A number as the source holds it: seven significant digits (and a tiny value as 0) keep the
// sources short and the compiled documents stable; whole numbers are written as integers.
json num(double v) {
  if (std::fabs(v) < 5e-7) v = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  double rounded = std::strtod(buf, nullptr);
  if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e15) return json(int64_t(rounded));
  return json(rounded);
}

// The compiler's bitmap kinds; the alpha variants follow from the pictures' own alpha.
const char* compilerKind(const std::string& encoding) {
  if (encoding == "rgb16") return "rgb565";
  if (encoding == "palette-alpha") return "palette";
  return encoding.c_str();
}

// A transform without shear as position, rotation and scales (rotation first, then the
// scales along the turned axes): the form the compiler takes.
void pose(json& out, const transform2dt& m) {
  double sx = std::hypot(m.xx, m.yx);
  double rot = std::atan2(m.yx, m.xx) * 180.0 / 3.14159265358979323846;
  double sy = sx > 0 ? (m.xx * m.yy - m.xy * m.yx) / sx : 0;
  out["x"] = num(m.tx);
  out["y"] = num(m.ty);
  out["rotation"] = num(rot);
  out["scaleX"] = num(sx);
  out["scaleY"] = num(sy);
}

json event(int frame, const framecommandt& c, const std::map<int, std::string>& names) {
  json e = json::object();
  e["frame"] = frame;
  if (c.type == framecommandt::REMOVE) {
    e["remove"] = json{{"depth", c.depth}};
    return e;
  }
  json body = json::object();
  body["depth"] = c.depth;
  if (c.first) body[c.type == framecommandt::SPRITE ? "sprite" : "shape"] = names.at(c.id);
  if (!c.name.empty()) body["name"] = c.name;
  pose(body, c.m);
  if (c.hasCxform) {
    body["alpha"] = num(c.a);
    body["tint"] = json::array({num(c.r), num(c.g), num(c.b)});
  }
  e[c.first ? "place" : "move"] = body;
  return e;
}

void timeline(json& out, const moviedeft& m, bool isSprite, const std::map<int, std::string>& names) {
  out["frames"] = m.length;
  json events = json::array();
  auto frames = choreo_expand(m, isSprite);
  for (size_t k = 0; k < frames.size(); k++)
    for (const framecommandt& c : frames[k]) events.push_back(event(int(k), c, names));
  out["timeline"] = events;
}

}  // namespace

std::string dznsource_write(const choreographyt& doc) {
  std::map<int, std::string> names;  // character ID -> name in the source
  for (const shapedeft& s : doc.shapes) names[s.id] = s.bitmap + "_" + std::to_string(s.id);
  for (size_t i = 1; i < doc.movies.size(); i++) names[doc.movies[i].id] = doc.movies[i].name;

  json out = json::object();
  json bitmaps = json::object();
  for (const bitmapdeft& b : doc.bitmaps) bitmaps[b.name] = json{{"file", b.name + ".png"}, {"kind", compilerKind(b.encoding)}};
  out["bitmaps"] = bitmaps;
  json shapes = json::object();
  for (const shapedeft& s : doc.shapes) {
    // The fill as the compiler reads it: picture pixels into the shape (a bitmap unit is 32).
    transform2dt f = choreo_fill(s);
    f.xx /= 32, f.xy /= 32, f.yx /= 32, f.yy /= 32;
    json fill = json::object();
    pose(fill, f);
    shapes[names[s.id]] = json{{"bitmap", s.bitmap},
                               {"rect", json::array({num(-s.ox * s.w), num(-s.oy * s.h), num(s.w), num(s.h)})},
                               {"fill", fill}};
  }
  out["shapes"] = shapes;
  json sprites = json::object();
  for (size_t i = 1; i < doc.movies.size(); i++) {
    json sprite = json::object();
    timeline(sprite, doc.movies[i], true, names);
    sprites[doc.movies[i].name] = sprite;
  }
  out["sprites"] = sprites;
  timeline(out, doc.movies[0], false, names);
  return out.dump(2) + "\n";
}

}  // namespace showart
