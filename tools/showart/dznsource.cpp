// DZN source output (see dznsource.h).
#include "dznsource.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace {

std::string num(double v) {
  if (std::fabs(v) < 5e-7) v = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// The compiler's bitmap kinds; the alpha variants follow from the pictures' own alpha.
const char* compilerKind(const std::string& encoding) {
  if (encoding == "rgb16") return "rgb565";
  if (encoding == "palette-alpha") return "palette";
  return encoding.c_str();
}

// A transform without shear as position, rotation and scales (rotation first, then the
// scales along the turned axes): the form the compiler takes.
std::string pose(const matrixt2& m) {
  double sx = std::hypot(m.xx, m.yx);
  double rot = std::atan2(m.yx, m.xx) * 180.0 / 3.14159265358979323846;
  double sy = sx > 0 ? (m.xx * m.yy - m.xy * m.yx) / sx : 0;
  return "\"x\": " + num(m.tx) + ", \"y\": " + num(m.ty) + ", \"rotation\": " + num(rot) + ", \"scaleX\": " + num(sx) +
         ", \"scaleY\": " + num(sy);
}

std::string command(const cmdt& c, const std::map<int, std::string>& names) {
  if (c.type == cmdt::REMOVE) return "\"remove\": {\"depth\": " + std::to_string(c.depth) + "}";
  std::string body = "{\"depth\": " + std::to_string(c.depth);
  if (c.first) body += std::string(", \"") + (c.type == cmdt::SPRITE ? "sprite" : "shape") + "\": \"" + names.at(c.id) + "\"";
  body += ", " + pose(c.m);
  if (c.hasCxform)
    body += ", \"alpha\": " + num(c.a) + ", \"tint\": [" + num(c.r) + ", " + num(c.g) + ", " + num(c.b) + "]";
  body += "}";
  return std::string(c.first ? "\"place\": " : "\"move\": ") + body;
}

void timeline(std::string& out, const moviedeft& m, bool isSprite, const std::map<int, std::string>& names,
              const char* indent) {
  out += std::string(indent) + "\"frames\": " + std::to_string(m.length) + ",\n";
  out += std::string(indent) + "\"timeline\": [";
  auto frames = choreo_expand(m, isSprite);
  bool firstEvent = true;
  for (size_t k = 0; k < frames.size(); k++)
    for (const cmdt& c : frames[k]) {
      out += firstEvent ? "\n" : ",\n";
      firstEvent = false;
      out += std::string(indent) + "  {\"frame\": " + std::to_string(k) + ", " + command(c, names) + "}";
    }
  out += "\n" + std::string(indent) + "]";
}

}  // namespace

std::string dznsource_write(const documentt& doc) {
  std::map<int, std::string> names;  // character ID -> name in the source
  for (const shapedeft& s : doc.shapes) names[s.id] = s.bitmap + "_" + std::to_string(s.id);
  for (size_t i = 1; i < doc.movies.size(); i++) names[doc.movies[i].id] = doc.movies[i].name;

  std::string out = "{\n  \"bitmaps\": {";
  for (size_t i = 0; i < doc.bitmaps.size(); i++) {
    const bitmapdeft& b = doc.bitmaps[i];
    out += std::string(i ? ",\n" : "\n") + "    \"" + b.name + "\": {\"file\": \"" + b.name + ".png\", \"kind\": \"" +
           compilerKind(b.encoding) + "\"}";
  }
  out += "\n  },\n  \"shapes\": {";
  for (size_t i = 0; i < doc.shapes.size(); i++) {
    const shapedeft& s = doc.shapes[i];
    // The fill as the compiler reads it: picture pixels into the shape (a bitmap unit is 32).
    matrixt2 f = choreo_fill(s);
    f.xx /= 32, f.xy /= 32, f.yx /= 32, f.yy /= 32;
    out += std::string(i ? ",\n" : "\n") + "    \"" + names[s.id] + "\": {\"bitmap\": \"" + s.bitmap + "\", \"rect\": [" +
           num(-s.ox * s.w) + ", " + num(-s.oy * s.h) + ", " + num(s.w) + ", " + num(s.h) + "], \"fill\": {" + pose(f) +
           "}}";
  }
  out += "\n  },\n  \"sprites\": {";
  for (size_t i = 1; i < doc.movies.size(); i++) {
    out += std::string(i > 1 ? ",\n" : "\n") + "    \"" + doc.movies[i].name + "\": {\n";
    timeline(out, doc.movies[i], true, names, "      ");
    out += "\n    }";
  }
  out += "\n  },\n";
  timeline(out, doc.movies[0], false, names, "  ");
  out += "\n}\n";
  return out;
}
