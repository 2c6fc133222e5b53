// The DZN compiler: JSON source -> writer document. Bitmaps are loaded and encoded, shapes are
// rectangles filled with a bitmap, timelines are lists of events (place, move, tween, remove)
// expanded into per-frame display-list commands. Every error names the source file and the
// JSON path of the value at fault.
#include "dzncompile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "common/file.h"
#include "common/jsonsource.h"
#include "images.h"

using json = nlohmann::ordered_json;

namespace {

using tools::jsonsource::allowKeys;
using tools::jsonsource::at;
using tools::jsonsource::fail;
using tools::jsonsource::failure;
using tools::jsonsource::find;
using tools::jsonsource::inQuotes;
using tools::jsonsource::integer;
using tools::jsonsource::key;
using tools::jsonsource::number;
using tools::jsonsource::numbers;
using tools::jsonsource::object;
using tools::jsonsource::text;
using tools::jsonsource::typeName;

// Keys accepted for a pose's geometry. allowKeys checks them, and applyPose reads them. Shape
// fills use only this set; placements, moves and tween ends also take COLOUR_KEYS.
const std::set<std::string> TRANSFORM_KEYS = {"x", "y", "scale", "scaleX", "scaleY", "rotation", "pivot"};
const std::set<std::string> COLOUR_KEYS = {"alpha", "tint", "add"};

// Returns the union of `a` and `b` plus the names in `more`. `a` is taken by value, so callers'
// sets stay unchanged. Callers pass {} as `b` when they only want to add literal names.
std::set<std::string> with(std::set<std::string> a, const std::set<std::string>& b,
                           std::initializer_list<const char*> more = {}) {
  a.insert(b.begin(), b.end());
  for (const char* m : more) a.insert(m);
  return a;
}

// "#rrggbb" or [r, g, b] with components 0 to 1.
void readTint(const json& v, const std::string& path, double out[3]) {
  // String form: exactly seven characters. The trailing %c makes sscanf return 4 when anything
  // follows the six hex digits, so only an exact "#rrggbb" gives 3. For example, "#ff8000" gives
  // 1, about 0.502, and 0.
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    unsigned r, g, b;
    char extra;
    if (s.size() != 7 || std::sscanf(s.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &extra) != 3)
      fail(path, "expected \"#rrggbb\" or [r, g, b], found " + inQuotes(s));
    out[0] = r / 255.0, out[1] = g / 255.0, out[2] = b / 255.0;
    return;
  }
  // Array form: exactly three numbers, copied as they are. Unlike alpha and add, they are not
  // range-checked here.
  std::vector<double> c = numbers(v, path, 3);
  for (int i = 0; i < 3; i++) out[i] = c[size_t(i)];
}

// Sets the pose fields present in `obj` (whose other keys the caller has checked).
void applyPose(const json& obj, const std::string& path, dznc_pose& p) {
  // Each key is applied only if present, so fields absent from `obj` keep whatever `p` already
  // held. Moves and tween ends rely on this to change one field of the current pose.
  if (const json* v = find(obj, "x")) p.x = number(*v, key(path, "x"));
  if (const json* v = find(obj, "y")) p.y = number(*v, key(path, "y"));
  // "scale" sets both axes first, and the following scaleX/scaleY override them. So {"scale": 2,
  // "scaleY": 3} gives scaleX 2 and scaleY 3.
  if (const json* v = find(obj, "scale")) p.scaleX = p.scaleY = number(*v, key(path, "scale"));
  if (const json* v = find(obj, "scaleX")) p.scaleX = number(*v, key(path, "scaleX"));
  if (const json* v = find(obj, "scaleY")) p.scaleY = number(*v, key(path, "scaleY"));
  if (const json* v = find(obj, "rotation")) p.rotation = number(*v, key(path, "rotation"));
  if (const json* v = find(obj, "pivot")) {
    std::vector<double> c = numbers(*v, key(path, "pivot"), 2);
    p.pivotX = c[0], p.pivotY = c[1];
  }
  // Any of alpha, tint or add marks the pose as coloured. Only then does the timeline emit a
  // colour transform for it.
  if (const json* v = find(obj, "alpha")) {
    p.alpha = number(*v, key(path, "alpha"));
    if (p.alpha < 0 || p.alpha > 1) fail(key(path, "alpha"), "alpha must lie between 0 and 1");
    p.hasColour = true;
  }
  if (const json* v = find(obj, "tint")) {
    readTint(*v, key(path, "tint"), p.tint);
    p.hasColour = true;
  }
  if (const json* v = find(obj, "add")) {
    std::vector<double> c = numbers(*v, key(path, "add"), 4);
    for (int i = 0; i < 4; i++) {
      // Each of the four offsets is checked separately, so the error path names the failing index,
      // such as add[2].
      if (c[size_t(i)] < -255 || c[size_t(i)] > 255) fail(at(key(path, "add"), size_t(i)), "offsets lie between -255 and 255");
      p.add[i] = c[size_t(i)];
    }
    p.hasColour = true;
  }
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// ---- the compiler ---------------------------------------------------------------------------

struct bitmapDef {
  // A bitmap's ID (1-based, in its own ID space) and its pixel size. Shapes use the size to
  // default their rectangle and fill.
  int id, width, height;
};
struct shapeDef {
  // ID in the ID space shared by shapes and sprites.
  int id;
};
struct spriteDef {
  // `path` is the JSON path of the sprite's definition, used in errors. `body` points into the
  // parsed document, which must outlive the compiler run.
  std::string name, path;
  int id;
  const json* body;
  // Filled while this sprite's own timeline compiles. checkSpriteCycles then walks it.
  std::set<int> uses;  // sprites it places (indices)
};

// One depth's change in one frame.
struct action {
  // REMOVE is the default, so a value-initialised action{} means "remove this depth". KEY changes
  // the pose of what already stands there.
  enum kindt { REMOVE, PLACE, KEY } kind = REMOVE;
  bool sprite = false;
  int id = 0;
  std::optional<std::string> name;
  dznc_pose pose;
};

// What stands at one depth while a timeline is compiled.
struct layerState {
  // Rebuilt as events are replayed in frame order. It tracks what stands at the depth so moves and
  // tweens can start from the current pose and refuse empty depths.
  bool occupied = false;
  bool sprite = false;
  int id = 0;
  dznc_pose pose;
  // The half-open frame range [tweenStart, tweenEnd) in which other events at this depth are
  // refused; -1 means no tween has run. tweenPath names the tween in that error.
  int tweenStart = -1, tweenEnd = -1;
  std::string tweenPath;
};

// `order` is the event's index in the source list. It rebuilds the event's JSON path after
// sorting. `path` already ends in the action's key, and `body` is that action's object.
struct event {
  long frame;
  size_t order;
  std::string kind, path;
  const json* body;
};

// Holds the name tables and ID counters for one source file and writes directly into `out.doc`.
// Every error goes through fail(), which throws, so compileGuarded must wrap run().
struct compiler {
  std::string file, baseDir;
  dznc_output& out;
  const dznc_options& options;
  // Name -> index into the matching vector below, not the ID. Repeating a name overwrites the map
  // entry, but the earlier definition stays in the vector.
  std::map<std::string, size_t> bitmapByName, shapeByName, spriteByName;
  std::vector<bitmapDef> bitmaps;
  std::vector<shapeDef> shapes;
  std::vector<spriteDef> sprites;
  // A bitmap placed directly gets one shape, made on first use and reused after that.
  std::map<size_t, size_t> autoShape;  // bitmap index -> shape index
  // Next free ID for those shapes. It is set in run() after all sprites are counted, so auto
  // shapes come after every explicit shape and sprite ID.
  int nextAutoId = 0;
  // A sprite instance named video(...) or scene(...). These are collected during timeline
  // compilation and checked only once every sprite's movie exists.
  struct surfaceUse {
    size_t sprite;
    std::string path, name;
  };
  std::vector<surfaceUse> surfaces;

  compiler(std::string f, std::string dir, dznc_output& o, const dznc_options& opt)
      : file(std::move(f)), baseDir(std::move(dir)), out(o), options(opt) {}

  void progress(const std::string& line) {
    if (options.progress) options.progress(file + ": " + line);
  }
  void warn(const std::string& path, const std::string& message) {
    out.warnings.push_back(file + ": " + path + ": " + message);
  }
  // Absolute paths, and every path when no base folder is known, are returned unchanged. Otherwise
  // the path is joined to the source file's folder.
  std::string resolve(const std::string& p) const {
    if (p.empty() || p[0] == '/' || baseDir.empty()) return p;
    return baseDir + "/" + p;
  }

  void run(const json& root);
  void bitmap(const std::string& name, const json& v, const std::string& path);
  void shape(const std::string& name, const json& v, const std::string& path);
  size_t bitmapShape(size_t bitmapIndex);
  dznw_movie timeline(const json* list, const json* frames, const std::string& path, int owner);
  void checkSurfaces();
  void checkSpriteCycles();
};

// Definitions are read in dependency order: bitmaps, then shapes that name bitmaps, then sprite
// names. Only after that are timelines compiled, so a timeline may place any sprite, even one
// declared after it.
void compiler::run(const json& root) {
  object(root, "");
  allowKeys(root, "", {"frames", "bitmaps", "shapes", "sprites", "timeline"});
  out.doc = dznw_document();

  if (const json* b = find(root, "bitmaps")) {
    object(*b, "bitmaps");
    for (auto it = b->begin(); it != b->end(); ++it) bitmap(it.key(), it.value(), key("bitmaps", it.key()));
  }
  if (const json* s = find(root, "shapes")) {
    object(*s, "shapes");
    for (auto it = s->begin(); it != s->end(); ++it) shape(it.key(), it.value(), key("shapes", it.key()));
  }
  // Sprites and shapes share one ID space: explicit shapes, then sprites, then the shapes made
  // for bitmaps placed directly.
  if (const json* s = find(root, "sprites")) {
    object(*s, "sprites");
    for (auto it = s->begin(); it != s->end(); ++it) {
      std::string path = key("sprites", it.key());
      object(it.value(), path);
      allowKeys(it.value(), path, {"frames", "timeline"});
      // The name is registered before any timeline compiles, so sprites may place each other
      // regardless of order.
      spriteByName[it.key()] = sprites.size();
      // The ID comes after all explicit shapes. For example, with 2 shapes, the sprites get 3, 4,
      // 5 in declaration order.
      sprites.push_back({it.key(), path, int(shapes.size() + sprites.size() + 1), &it.value(), {}});
    }
  }
  // With 2 shapes and 3 sprites, the first auto shape for a bitmap gets 6.
  nextAutoId = int(shapes.size() + sprites.size() + 1);

  // Slot 0 holds the main timeline, and slot 1 + i holds sprite i.
  out.doc.movies.resize(1 + sprites.size());
  for (size_t i = 0; i < sprites.size(); i++) {
    const spriteDef& s = sprites[i];
    dznw_movie m = timeline(find(*s.body, "timeline"), find(*s.body, "frames"), s.path, int(i));
    m.id = s.id;
    out.doc.movies[1 + i] = std::move(m);
    progress("sprite " + s.name + ": id " + std::to_string(s.id) + ", " + std::to_string(out.doc.movies[1 + i].frames.size()) +
             " frames");
  }
  // The main timeline passes -1 as owner index, so its placements record no sprite uses and it
  // gets no loop cleanup.
  out.doc.movies[0] = timeline(find(root, "timeline"), find(root, "frames"), "", -1);
  progress("main timeline: " + std::to_string(out.doc.movies[0].frames.size()) + " frames");
  // These checks run last: checkSurfaces reads the first command of every sprite movie, which
  // exists only now.
  checkSpriteCycles();
  checkSurfaces();
}

// ---- bitmaps --------------------------------------------------------------------------------

void compiler::bitmap(const std::string& name, const json& v, const std::string& path) {
  std::string fileName, kind = "auto";
  int quality = -1;
  std::string alphaFile;
  // Errors about the picture file point at the value itself when the bitmap is a bare string, and
  // at its "file" key otherwise.
  const std::string filePath = v.is_string() ? path : key(path, "file");
  if (v.is_string()) {
    fileName = v.get<std::string>();
  } else {
    object(v, path);
    allowKeys(v, path, {"file", "kind", "quality", "alpha"});
    const json* f = find(v, "file");
    if (!f) fail(path, "missing \"file\"");
    fileName = text(*f, filePath);
    if (const json* k = find(v, "kind")) kind = text(*k, key(path, "kind"));
    // -1 means "no quality given". Any given quality forces a JPEG to be re-encoded.
    if (const json* q = find(v, "quality")) quality = int(integer(*q, key(path, "quality"), 1, 100));
    if (const json* a = find(v, "alpha")) alphaFile = text(*a, key(path, "alpha"));
  }
  // "auto" is resolved below. A JPEG source becomes jpeg or jpeg-alpha at once. A PNG becomes
  // palette or argb32 after decoding.
  static const std::set<std::string> kinds = {"auto", "jpeg", "jpeg-alpha", "palette", "rgb565", "argb32"};
  if (!kinds.count(kind))
    fail(key(path, "kind"), "unknown kind " + inQuotes(kind) + " (auto, jpeg, jpeg-alpha, palette, rgb565, argb32)");

  std::vector<uint8_t> bytes;
  std::string err;
  if (!tools::readFile(resolve(fileName), &bytes, &err)) fail(filePath, "cannot read " + inQuotes(fileName) + ": " + err);
  // The format is judged by its leading bytes, not by the file extension.
  const bool isJpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
  const bool isPng = bytes.size() >= 8 && !std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8);
  if (!isJpeg && !isPng) fail(filePath, inQuotes(fileName) + " is neither a PNG nor a JPEG file");

  tools::rastert pic;
  int width = 0, height = 0, components = 0;
  bool embedAsIs = false;
  if (isJpeg) {
    if (!dznw_jpegInfo(bytes.data(), bytes.size(), &width, &height, &components))
      fail(filePath, inQuotes(fileName) + ": no JPEG frame header found");
    // An alpha file makes an automatic JPEG carry an alpha plane.
    if (kind == "auto") kind = alphaFile.empty() ? "jpeg" : "jpeg-alpha";
    // The player decodes to the library's default output: only three-component pictures come
    // out as colour, so others are re-encoded. A given quality also asks for re-encoding.
    embedAsIs = (kind == "jpeg" || kind == "jpeg-alpha") && components == 3 && quality < 0;
    // When the original JPEG is embedded unchanged, it is never decoded. `pic` then stays empty,
    // and later steps test pic.samples.empty() for this case.
    if (!embedAsIs && !dznc_decodeJPEG(bytes, pic, err)) fail(filePath, inQuotes(fileName) + ": " + err);
  } else {
    if (!tools::decodePng(bytes, 4, &pic, &err)) fail(filePath, inQuotes(fileName) + ": " + err);
    width = pic.width, height = pic.height;
  }
  // Size limits hold for both formats. The JPEG size comes from its frame header, and the PNG size
  // from decoding.
  if (width < 1 || height < 1 || width > 1024 || height > 1024)
    fail(filePath, inQuotes(fileName) + " is " + std::to_string(width) + "x" + std::to_string(height) +
                       "; pictures must be 1 to 1024 pixels on each side");
  if (width == 640 && height == 480)
    fail(filePath, inQuotes(fileName) + " is exactly 640x480, a size the player skips; use another size");

  std::vector<uint8_t> alpha;  // kind 3: the alpha plane
  if (!alphaFile.empty()) {
    tools::rastert mask;
    std::string apath = key(path, "alpha");
    std::vector<uint8_t> mbytes;
    if (!tools::readFile(resolve(alphaFile), &mbytes, &err)) fail(apath, "cannot read " + inQuotes(alphaFile) + ": " + err);
    bool ok = mbytes.size() >= 2 && mbytes[0] == 0xFF && mbytes[1] == 0xD8 ? dznc_decodeJPEG(mbytes, mask, err)
                                                                          : tools::decodePng(mbytes, 4, &mask, &err);
    if (!ok) fail(apath, inQuotes(alphaFile) + ": " + err);
    if (mask.width != width || mask.height != height)
      fail(apath, inQuotes(alphaFile) + " is " + std::to_string(mask.width) + "x" + std::to_string(mask.height) +
                      ", the picture " + std::to_string(width) + "x" + std::to_string(height));
    // A mask with transparency gives its alpha; an opaque one its grey level (red).
    const int channel = dznc_hasAlpha(mask) ? 3 : 0;
    // Samples are four bytes per pixel, so pixel i's chosen byte sits at 4*i + channel.
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) alpha.push_back(mask.samples[4 * i + size_t(channel)]);
    // A decoded picture takes the mask as its own alpha, so the lossless encoders and hasAlpha
    // below see it.
    if (!pic.samples.empty())
      for (size_t i = 0; i < alpha.size(); i++) pic.samples[4 * i + 3] = alpha[i];
  } else if (!pic.samples.empty()) {
    // With no mask, the picture's own alpha is kept for a possible jpeg-alpha plane.
    for (size_t i = 0; i < size_t(width) * size_t(height); i++) alpha.push_back(pic.samples[4 * i + 3]);
  }

  // Without decoded pixels (a JPEG embedded as is), an alpha file is the only source of
  // transparency.
  const bool hasAlpha = !pic.samples.empty() ? dznc_hasAlpha(pic) : !alphaFile.empty();
  std::vector<uint8_t> data;
  int code = 0;
  std::string how;
  // Only a PNG source can still be "auto" here. A successful palette encoding leaves `data`
  // filled, so the palette branch below does not encode again.
  if (kind == "auto") {
    // Lossless unless the author asks otherwise: a palette when the colours fit, else 32-bit.
    const int k = hasAlpha ? BITMAP_LOSSLESS_ALPHA : BITMAP_LOSSLESS;
    if (dznw_encodePalette(pic.samples.data(), width, height, k, data)) {
      kind = "palette";
    } else {
      kind = "argb32";
    }
  }
  if (kind == "palette") {
    code = hasAlpha ? BITMAP_LOSSLESS_ALPHA : BITMAP_LOSSLESS;
    // Encoding happens only if `data` is still empty, that is, if the author asked for "palette"
    // directly.
    if (data.empty() && !dznw_encodePalette(pic.samples.data(), width, height, code, data))
      fail(path, inQuotes(fileName) + " has more than 128 colours; the palette kind holds at most 128");
    how = "lossless palette";
  } else if (kind == "rgb565") {
    code = BITMAP_LOSSLESS;
    // RGB565 is always stored as the opaque lossless kind, whatever the alpha.
    data = dznw_encodeRGB565(pic.samples.data(), width, height);
    if (hasAlpha) warn(path, "the 16-bit kind has no alpha; transparency is dropped");
    how = "lossless 16-bit 5-6-5";
  } else if (kind == "argb32") {
    code = hasAlpha ? BITMAP_LOSSLESS_ALPHA : BITMAP_LOSSLESS;
    data = dznw_encodeARGB32(pic.samples.data(), width, height);
    how = "lossless 32-bit";
  } else {
    std::vector<uint8_t> jpeg;
    // Only an unmodified three-component JPEG with no quality given reaches this branch, so its
    // bytes are stored untouched.
    if (embedAsIs) {
      jpeg = bytes;
      how = "JPEG as is";
    } else {
      // Without a given quality, re-encoding uses 85.
      if (!dznw_encodeJPEG(pic.samples.data(), width, height, quality < 0 ? 85 : quality, jpeg, &err))
        fail(path, "JPEG encoding failed: " + err);
      how = "JPEG quality " + std::to_string(quality < 0 ? 85 : quality);
    }
    if (kind == "jpeg-alpha") {
      code = BITMAP_JPEG_ALPHA;
      // The alpha plane comes from the mask or the PNG's own alpha. For a JPEG embedded as is with
      // no mask file, `alpha` is empty.
      data = dznw_encodeJpegAlpha(jpeg, alpha.data(), width, height);
      how += " + alpha plane";
    } else {
      code = BITMAP_JPEG;
      data = std::move(jpeg);
      if (hasAlpha) warn(path, "the jpeg kind has no alpha; transparency is dropped (use jpeg-alpha)");
    }
  }
  // Bitmap IDs run from 1 in declaration order and match the order of out.doc.bitmaps.
  bitmapByName[name] = bitmaps.size();
  bitmaps.push_back({int(bitmaps.size() + 1), width, height});
  out.doc.bitmaps.push_back({bitmaps.back().id, code, data});
  progress("bitmap " + name + ": " + fileName + " " + std::to_string(width) + "x" + std::to_string(height) + " -> " +
           how + " (kind " + std::to_string(code) + "), " + std::to_string(data.size()) + " bytes");
}

// ---- shapes ---------------------------------------------------------------------------------

// A rectangle filled with a bitmap. The fill maps picture pixels into the shape; the record's
// fill transform works in bitmap units of 32 pixels.
static dznw_shape rectangleShape(int id, int bitmapId, double x, double y, double w, double h, const dznc_pose& fill) {
  dznw_shape s;
  s.id = id;
  s.bitmap = bitmapId;
  // Min and max allow a negative width or height. For example, x 10 and w -4 gives xMin 6 and xMax
  // 10.
  s.xMin = float(std::min(x, x + w));
  s.yMin = float(std::min(y, y + h));
  s.xMax = float(std::max(x, x + w));
  s.yMax = float(std::max(y, y + h));
  // Five points trace the rectangle's outline and return to the start.
  s.points = {float(x), float(y), float(x + w), float(y), float(x + w), float(y + h), float(x), float(y + h),
              float(x), float(y)};
  dznw_matrix m = dznc_poseMatrix(fill);
  // Only the linear part is scaled by 32; the offset stays in pixels. For example, a
  // 100-pixel-wide bitmap stretched over 200 has scaleX 2, stored as xx 64.
  s.fill = dznw_matrix{m.xx * 32, m.xy * 32, m.yx * 32, m.yy * 32, m.tx, m.ty};
  return s;
}

void compiler::shape(const std::string& name, const json& v, const std::string& path) {
  object(v, path);
  allowKeys(v, path, {"bitmap", "rect", "fill"});
  const json* b = find(v, "bitmap");
  if (!b) fail(path, "missing \"bitmap\"");
  std::string bname = text(*b, key(path, "bitmap"));
  auto it = bitmapByName.find(bname);
  if (it == bitmapByName.end()) fail(key(path, "bitmap"), "unknown bitmap " + inQuotes(bname));
  const bitmapDef& bm = bitmaps[it->second];
  // Without "rect", the shape is the bitmap's own size placed at the origin.
  double x = 0, y = 0, w = bm.width, h = bm.height;
  if (const json* r = find(v, "rect")) {
    std::vector<double> c = numbers(*r, key(path, "rect"), 4);
    x = c[0], y = c[1], w = c[2], h = c[3];
    // Zero is refused; negative sizes pass, and the shape flips.
    if (w == 0 || h == 0) fail(key(path, "rect"), "the rectangle has no area");
  }
  // Default: the picture stretched over the rectangle.
  dznc_pose fill;
  // Stretch maps the bitmap's corner to the rectangle's corner and scales it to fill. A 50x20
  // bitmap over rect [0, 0, 100, 10] gives scale 2 by 0.5.
  fill.x = x, fill.y = y, fill.scaleX = w / bm.width, fill.scaleY = h / bm.height;
  if (const json* f = find(v, "fill")) {
    std::string fpath = key(path, "fill");
    if (f->is_string()) {
      std::string mode = f->get<std::string>();
      // "pixels" keeps the origin at the rectangle's corner but shows the picture at one pixel per
      // unit.
      if (mode == "pixels") fill.scaleX = fill.scaleY = 1;
      else if (mode != "stretch") fail(fpath, "expected \"stretch\", \"pixels\" or a transform, found " + inQuotes(mode));
    } else {
      object(*f, fpath);
      allowKeys(*f, fpath, TRANSFORM_KEYS);
      // An explicit transform starts from a default pose, not from the stretch, so x and y default
      // to the pose's own defaults rather than the rectangle corner.
      fill = dznc_pose();
      applyPose(*f, fpath, fill);
      if (fill.scaleX == 0 || fill.scaleY == 0) fail(fpath, "a fill with scale 0 shows nothing");
    }
  }
  shapeByName[name] = shapes.size();
  shapes.push_back({int(shapes.size() + 1)});
  out.doc.shapes.push_back(rectangleShape(shapes.back().id, bm.id, x, y, w, h, fill));
}

// Returns the shape index, not the ID, for bitmap index `b`. The first call appends a full-size
// shape with a default fill pose, and later calls return the same index.
size_t compiler::bitmapShape(size_t b) {
  auto it = autoShape.find(b);
  if (it != autoShape.end()) return it->second;
  const bitmapDef& bm = bitmaps[b];
  dznc_pose fill;
  size_t index = shapes.size();
  shapes.push_back({nextAutoId++});
  out.doc.shapes.push_back(rectangleShape(shapes.back().id, bm.id, 0, 0, bm.width, bm.height, fill));
  autoShape[b] = index;
  return index;
}

// ---- timelines ------------------------------------------------------------------------------

dznw_movie compiler::timeline(const json* list, const json* framesKey, const std::string& owner, int spriteIndex) {
  // Turns an event list into one movie. Events are validated and replayed in frame order against
  // `layers`, which yields a map frame -> depth -> action. That map is then written out as
  // commands per frame.
  const std::string base = key(owner, "timeline");
  const std::string framesPath = key(owner, "frames");
  // -1 means no declared length. The length then follows the last frame that holds an action.
  long declared = framesKey ? integer(*framesKey, framesPath, 1, 1000000) : -1;
  std::vector<event> events;
  if (list) {
    if (!list->is_array()) fail(base, "expected a list of events, found " + typeName(*list));
    for (size_t i = 0; i < list->size(); i++) {
      const std::string path = at(base, i);
      const json& e = object((*list)[i], path);
      allowKeys(e, path, {"frame", "place", "move", "tween", "remove"});
      const json* f = find(e, "frame");
      if (!f) fail(path, "missing \"frame\"");
      long frame = integer(*f, key(path, "frame"), 0, 1000000);
      std::string kind;
      // The loop finds which action key the event holds and refuses a second one. The frame key is
      // separate and always required.
      for (const char* k : {"place", "move", "tween", "remove"}) {
        if (!find(e, k)) continue;
        if (!kind.empty()) fail(path, "one event holds both \"" + kind + "\" and \"" + k + "\"; write two events");
        kind = k;
      }
      if (kind.empty()) fail(path, "missing an action (place, move, tween or remove)");
      events.push_back({frame, i, kind, key(path, kind), &e[kind]});
    }
  }
  // A stable sort keeps events of the same frame in source order. Later events at a depth in one
  // frame therefore see the state left by earlier ones.
  std::stable_sort(events.begin(), events.end(), [](const event& a, const event& b) { return a.frame < b.frame; });

  // Ordered maps make frames and depths come out in ascending order when writing commands.
  std::map<long, std::map<int, action>> actions;
  // One state per allowed depth, 0 to 99.
  std::vector<layerState> layers(100);
  long lastFrame = 0;
  // A KEY landing where the same frame already places something updates only the placement's pose,
  // so the placement is kept. Any other combination replaces what was there. For example, a remove
  // after a place in the same frame leaves only the remove.
  auto setAction = [&](long frame, int depth, const action& a) {
    auto& slot = actions[frame];
    auto it = slot.find(depth);
    if (it != slot.end() && a.kind == action::KEY && it->second.kind == action::PLACE) {
      it->second.pose = a.pose;
    } else {
      slot[depth] = a;
    }
    lastFrame = std::max(lastFrame, frame);
  };
  // With a declared length N, frames 0 to N-1 are valid.
  auto checkFrame = [&](long frame, const std::string& path) {
    if (declared >= 0 && frame >= declared)
      fail(path, "frame " + std::to_string(frame) + " lies beyond the timeline's " + std::to_string(declared) +
                     " frames (" + (owner.empty() ? "frames" : framesPath) + ")");
  };

  // Body validation is deferred to here, so errors follow frame order rather than list order.
  for (const event& e : events) {
    const json& body = object(*e.body, e.path);
    checkFrame(e.frame, key(at(base, e.order), "frame"));
    const json* d = find(body, "depth");
    if (!d) fail(e.path, "missing \"depth\"");
    const int depth = int(integer(*d, key(e.path, "depth"), 0, 99));
    layerState& L = layers[size_t(depth)];
    // Any event at this depth is refused strictly inside the tween's range. An event at tweenEnd
    // is allowed, and its setAction replaces the tween's last key at that depth.
    if (L.tweenEnd >= 0 && e.frame >= L.tweenStart && e.frame < L.tweenEnd)
      fail(e.path, "depth " + std::to_string(depth) + " is tweening from frame " + std::to_string(L.tweenStart) +
                       " to " + std::to_string(L.tweenEnd) + " (" + L.tweenPath + ") at frame " +
                       std::to_string(e.frame));
    auto needOccupied = [&]() {
      if (!L.occupied)
        fail(e.path, "nothing stands at depth " + std::to_string(depth) + " at frame " + std::to_string(e.frame));
    };

    if (e.kind == "place") {
      // The pose starts from defaults, because a placement does not inherit what stood at the
      // depth before.
      allowKeys(body, e.path, with(with(TRANSFORM_KEYS, COLOUR_KEYS), {}, {"depth", "shape", "sprite", "bitmap", "name"}));
      action a;
      a.kind = action::PLACE;
      int given = 0;
      if (const json* s = find(body, "shape")) {
        given++;
        std::string n = text(*s, key(e.path, "shape"));
        auto it = shapeByName.find(n);
        if (it == shapeByName.end()) fail(key(e.path, "shape"), "unknown shape " + inQuotes(n));
        a.id = shapes[it->second].id;
      }
      if (const json* b = find(body, "bitmap")) {
        given++;
        std::string n = text(*b, key(e.path, "bitmap"));
        auto it = bitmapByName.find(n);
        if (it == bitmapByName.end()) fail(key(e.path, "bitmap"), "unknown bitmap " + inQuotes(n));
        a.id = shapes[bitmapShape(it->second)].id;
      }
      if (const json* s = find(body, "sprite")) {
        given++;
        std::string n = text(*s, key(e.path, "sprite"));
        auto it = spriteByName.find(n);
        if (it == spriteByName.end()) fail(key(e.path, "sprite"), "unknown sprite " + inQuotes(n));
        a.sprite = true;
        a.id = sprites[it->second].id;
        // Only sprite timelines record uses; the main timeline cannot form a cycle.
        if (spriteIndex >= 0) sprites[size_t(spriteIndex)].uses.insert(it->second);
        if (const json* nm = find(body, "name")) {
          std::string inst = text(*nm, key(e.path, "name"));
          a.name = inst;
          // The surface check for this name is deferred until all movies are built.
          if (startsWith(inst, "video(") || startsWith(inst, "scene("))
            surfaces.push_back({it->second, key(e.path, "name"), inst});
        }
      }
      // Each branch above counts itself, so zero or several sources are refused together here.
      if (given != 1) fail(e.path, "a placement names exactly one of \"shape\", \"sprite\" or \"bitmap\"");
      if (!a.sprite && find(body, "name")) fail(key(e.path, "name"), "only sprites have instance names");
      applyPose(body, e.path, a.pose);
      // Replaces the whole layer state, which also clears any finished tween's range.
      L = layerState();
      L.occupied = true;
      L.sprite = a.sprite;
      L.id = a.id;
      L.pose = a.pose;
      setAction(e.frame, depth, a);
    } else if (e.kind == "move") {
      allowKeys(body, e.path, with(with(TRANSFORM_KEYS, COLOUR_KEYS), {}, {"depth"}));
      needOccupied();
      // The move applies to the layer's current pose, so unnamed fields keep their values.
      applyPose(body, e.path, L.pose);
      // The move's action carries the full pose after the move, not just the changed fields.
      setAction(e.frame, depth, action{action::KEY, L.sprite, L.id, {}, L.pose});
    } else if (e.kind == "remove") {
      allowKeys(body, e.path, {"depth"});
      needOccupied();
      // Clears the layer, so a later move or tween at this depth fails until something is placed
      // again.
      L = layerState();
      setAction(e.frame, depth, action{});
    } else {  // tween
      allowKeys(body, e.path, {"depth", "duration", "ease", "from", "to"});
      needOccupied();
      const json* du = find(body, "duration");
      if (!du) fail(e.path, "missing \"duration\" (frames)");
      long duration = integer(*du, key(e.path, "duration"), 1, 1000000);
      // The tween's last key falls at frame + duration, so that frame must also fit in the
      // declared length.
      checkFrame(e.frame + duration, key(e.path, "duration"));
      std::string ease = "linear";
      if (const json* es = find(body, "ease")) ease = text(*es, key(e.path, "ease"));
      double probe;
      // The ease is evaluated once here only to reject an unknown name before any keys are
      // written.
      if (!dznc_ease(ease, 0.5, &probe))
        fail(key(e.path, "ease"), "unknown easing " + inQuotes(ease) +
                                      " (linear, in, out, inOut, inCubic, outCubic, inOutCubic, sine)");
      // "from" overrides fields of the current pose. Without it, the tween starts where the layer
      // stands.
      dznc_pose from = L.pose;
      if (const json* f = find(body, "from")) {
        object(*f, key(e.path, "from"));
        allowKeys(*f, key(e.path, "from"), with(TRANSFORM_KEYS, COLOUR_KEYS));
        applyPose(*f, key(e.path, "from"), from);
      }
      const json* t = find(body, "to");
      if (!t) fail(e.path, "missing \"to\"");
      object(*t, key(e.path, "to"));
      allowKeys(*t, key(e.path, "to"), with(TRANSFORM_KEYS, COLOUR_KEYS));
      // "to" starts from "from", so fields named only in "from" hold still through the tween.
      dznc_pose to = from;
      applyPose(*t, key(e.path, "to"), to);
      // A colour appearing at either end is carried through the whole tween.
      from.hasColour = to.hasColour = from.hasColour || to.hasColour;
      // One keyframe per frame: the player blends only between a frame and the next one, so
      // sparser keys would hold still and then jump in the frame before each key.
      for (long k = 0; k <= duration; k++) {
        double eased;
        dznc_ease(ease, double(k) / double(duration), &eased);
        // This emits duration + 1 keys. For example, a linear tween from x 0 to x 100 with
        // duration 4 at frame 10 gives x 0, 25, 50, 75, 100 at frames 10 to 14.
        setAction(e.frame + k, depth, action{action::KEY, L.sprite, L.id, {}, dznc_poseLerp(from, to, eased)});
      }
      // The layer ends at the "to" pose, so later moves and tweens start from it.
      L.pose = to;
      L.tweenStart = int(e.frame);
      L.tweenEnd = int(e.frame + duration);
      L.tweenPath = at(base, e.order);
    }
  }

  // Without a declared length, events at frames 0 and 9 give 10 frames.
  long numFrames = declared >= 0 ? declared : lastFrame + 1;
  // A sprite loops: what stands at its end but is not placed again in frame 0 is removed there,
  // so every pass through the loop starts from the same display list.
  if (spriteIndex >= 0 && numFrames > 1) {
    for (int depth = 0; depth < 100; depth++) {
      // An existing frame-0 action at a depth, whether a place or a key, is left as it is.
      if (layers[size_t(depth)].occupied && !actions[0].count(depth)) actions[0][depth] = action{};
    }
  }

  dznw_movie m;
  // Every frame with actions lies inside this range: checkFrame enforces it for a declared length,
  // and otherwise numFrames follows lastFrame.
  m.frames.resize(size_t(numFrames));
  for (auto& [frame, depths] : actions) {
    std::vector<dznw_command>& cmds = m.frames[size_t(frame)].commands;
    // Shape placements first, then sprites, then removes: the order within a frame changes
    // nothing for different depths, and a surface sprite must begin with a shape placement.
    for (int pass = 0; pass < 3; pass++) {
      // Depths come out in ascending order within each pass.
      for (auto& [depth, a] : depths) {
        if (a.kind == action::REMOVE) {
          if (pass == 2) cmds.push_back(dznw_remove(depth));
          continue;
        }
        // Pass 0 writes shape actions and pass 1 writes sprite actions. Removes were handled
        // above.
        if (pass != (a.sprite ? 1 : 0)) continue;
        std::optional<dznw_cxform> cx;
        // The colour transform is written only for poses marked coloured. Otherwise the optional
        // stays empty.
        if (a.pose.hasColour) cx = dznc_poseCxform(a.pose);
        if (!a.sprite)
          cmds.push_back(dznw_placeShape(a.id, depth, dznc_poseMatrix(a.pose), cx));
        else if (a.kind == action::PLACE)
          cmds.push_back(dznw_placeSprite(a.id, depth, a.name, dznc_poseMatrix(a.pose), cx));
        else
          cmds.push_back(dznw_placeSprite(-1, depth, {}, dznc_poseMatrix(a.pose), cx));
      }
    }
  }
  return m;
}

// A sprite that places itself, directly or through others, would nest without end.
void compiler::checkSpriteCycles() {
  // A depth-first walk over `uses` from each sprite. Reaching the start sprite again means a
  // cycle. `seen` stops the walk from revisiting sprites in shared or cyclic branches that do not
  // lead back to start.
  for (size_t start = 0; start < sprites.size(); start++) {
    std::vector<size_t> stack(sprites[start].uses.begin(), sprites[start].uses.end());
    std::set<size_t> seen;
    while (!stack.empty()) {
      size_t s = stack.back();
      stack.pop_back();
      if (s == start)
        fail(key(sprites[start].path, "timeline"), "sprite " + inQuotes(sprites[start].name) +
                                                       " contains itself (directly or through other sprites)");
      // The start sprite is never added to `seen`, so reaching it is always caught by the test
      // above.
      if (!seen.insert(s).second) continue;
      stack.insert(stack.end(), sprites[s].uses.begin(), sprites[s].uses.end());
    }
  }
}

// A video or scene instance turns the shape placed by the sprite's first command into the
// surface; the player refuses a sprite whose first command is anything else. The name's
// arguments are checked for the form the player parses.
void compiler::checkSurfaces() {
  // Each collected instance name is checked: first its argument count and shape, then the target
  // sprite's first frame.
  for (const surfaceUse& u : surfaces) {
    const bool video = startsWith(u.name, "video(");
    const size_t commas = size_t(std::count(u.name.begin(), u.name.end(), ','));
    const size_t open = u.name.find('(');
    const size_t close = u.name.find(')', open);
    // Commas are counted across the whole name: 1 for video (2 arguments) and 3 for scene (4
    // arguments). The first ')' after '(' must be the last character.
    if (commas != (video ? 1u : 3u) || close == std::string::npos || close != u.name.size() - 1)
      fail(u.path, inQuotes(u.name) + ": expected " +
                       (video ? "video(file,speed)" : "scene(file,camera,start,speed)") + " without spaces");
    std::vector<std::string> args;
    size_t from = open + 1;
    // Splits the text between the parentheses at commas. The closing parenthesis ends the last
    // argument. For example, "video(clip,128)" gives "clip" and "128".
    for (size_t i = from; i <= close; i++) {
      if (u.name[i] == ',' || i == close) {
        args.push_back(u.name.substr(from, i - from));
        from = i + 1;
      }
    }
    auto digits = [](const std::string& s) {
      return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // The file name is checked for both forms; the speed is always the last argument.
    if (args[0].empty() || args[0].size() > 79) fail(u.path, inQuotes(u.name) + ": the file name must have 1 to 79 characters");
    if (!digits(args.back())) fail(u.path, inQuotes(u.name) + ": the speed (128 = normal) must be decimal digits");
    if (!video && !digits(args[2])) fail(u.path, inQuotes(u.name) + ": the start frame must be decimal digits");
    if (!video && args[1].size() > 79) fail(u.path, inQuotes(u.name) + ": the camera name has more than 79 characters");
    // A surface is valid only if the sprite's frame 0 starts with a CMD_PLACE command. The pass
    // order in timeline() puts shape placements first.
    const dznw_movie& m = out.doc.movies[1 + u.sprite];
    if (m.frames.empty() || m.frames[0].commands.empty() || m.frames[0].commands[0].type != CMD_PLACE)
      fail(u.path, inQuotes(u.name) + " makes sprite " + inQuotes(sprites[u.sprite].name) + " a " +
                       (video ? "video" : "3D scene") + " surface, but the sprite's frame 0 places no shape");
  }
}

// Turns any exception from `body` into one message prefixed with the source file name. A
// jsonsource failure adds its path as well. Returns false when an error was caught.
bool compileGuarded(compiler& c, const std::function<void()>& body, std::string& error) {
  try {
    body();
    return true;
  } catch (const failure& f) {
    error = c.file + ": " + (f.path.empty() ? "" : f.path + ": ") + f.message;
  } catch (const json::parse_error& e) {
    std::string m = e.what();
    // The text up to "] " is dropped, keeping the library's description of the parse error.
    size_t cut = m.find("] ");
    error = c.file + ": " + (cut == std::string::npos ? m : m.substr(cut + 2));
  } catch (const std::exception& e) {
    error = c.file + ": " + e.what();
  }
  return false;
}

}  // namespace

// ---- transforms -----------------------------------------------------------------------------

dznw_matrix dznc_poseMatrix(const dznc_pose& p) {
  // The scale is applied first, then the rotation by the angle in degrees. The translation is
  // chosen so the pivot point lands at (x, y).
  const double r = p.rotation * 3.14159265358979323846 / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  const double xx = c * p.scaleX, xy = -s * p.scaleY, yx = s * p.scaleX, yy = c * p.scaleY;
  // Adding 0 turns a negative zero (from -sin 0) into +0: the file then holds plain zeros.
  dznw_matrix m;
  m.xx = float(xx) + 0.0f;
  m.xy = float(xy) + 0.0f;
  m.yx = float(yx) + 0.0f;
  m.yy = float(yy) + 0.0f;
  // For example, with scale 2, no rotation, pivot (10, 0) and x 100: tx = 100 - 20 = 80, and the
  // pivot maps to 2*10 + 80 = 100.
  m.tx = float(p.x - (xx * p.pivotX + xy * p.pivotY)) + 0.0f;
  m.ty = float(p.y - (yx * p.pivotX + yy * p.pivotY)) + 0.0f;
  return m;
}

dznw_cxform dznc_poseCxform(const dznc_pose& p) {
  dznw_cxform c;
  // Alpha and tint are multipliers from 0 to 1. The add offsets become whole numbers.
  c.aMul = float(p.alpha);
  c.rMul = float(p.tint[0]);
  c.gMul = float(p.tint[1]);
  c.bMul = float(p.tint[2]);
  // lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
  c.rAdd = int32_t(std::lround(p.add[0]));
  c.gAdd = int32_t(std::lround(p.add[1]));
  c.bAdd = int32_t(std::lround(p.add[2]));
  c.aAdd = int32_t(std::lround(p.add[3]));
  return c;
}

// Each field is interpolated linearly, so t = 0 gives `a` and t = 1 gives `b`. Rotation mixes as a
// plain number, so 0 to 350 turns through 350 degrees.
dznc_pose dznc_poseLerp(const dznc_pose& a, const dznc_pose& b, double t) {
  auto mix = [t](double u, double v) { return u + (v - u) * t; };
  dznc_pose p;
  p.x = mix(a.x, b.x);
  p.y = mix(a.y, b.y);
  p.scaleX = mix(a.scaleX, b.scaleX);
  p.scaleY = mix(a.scaleY, b.scaleY);
  p.rotation = mix(a.rotation, b.rotation);
  p.pivotX = mix(a.pivotX, b.pivotX);
  p.pivotY = mix(a.pivotY, b.pivotY);
  // The result is coloured if either end is coloured, matching how a tween marks both ends.
  p.hasColour = a.hasColour || b.hasColour;
  p.alpha = mix(a.alpha, b.alpha);
  for (int i = 0; i < 3; i++) p.tint[i] = mix(a.tint[i], b.tint[i]);
  for (int i = 0; i < 4; i++) p.add[i] = mix(a.add[i], b.add[i]);
  return p;
}

// Maps progress t in 0 to 1 to eased progress. Every curve here gives 0 at t = 0 and 1 at t = 1.
// Returns false for an unknown name and leaves *out untouched.
bool dznc_ease(const std::string& name, double t, double* out) {
  const double pi = 3.14159265358979323846;
  // u is the remaining progress. For example, "out" at t = 0.5 gives 1 - 0.25 = 0.75, and "in"
  // gives 0.25.
  double u = 1 - t;
  if (name == "linear") *out = t;
  else if (name == "in") *out = t * t;
  else if (name == "out") *out = 1 - u * u;
  else if (name == "inOut") *out = t < 0.5 ? 2 * t * t : 1 - 2 * u * u;
  else if (name == "inCubic") *out = t * t * t;
  else if (name == "outCubic") *out = 1 - u * u * u;
  else if (name == "inOutCubic") *out = t < 0.5 ? 4 * t * t * t : 1 - 4 * u * u * u;
  else if (name == "sine") *out = (1 - std::cos(pi * t)) / 2;
  else return false;
  return true;
}

// ---- entry points ---------------------------------------------------------------------------

bool dznc_compileText(const std::string& textIn, const std::string& name, const std::string& baseDir,
                      dznc_output& out, std::string& error, const dznc_options& options) {
  // JSON syntax errors thrown by parse are caught by compileGuarded, like compiler failures.
  compiler c(name, baseDir, out, options);
  return compileGuarded(c, [&]() { c.run(json::parse(textIn)); }, error);
}

bool dznc_compileFile(const std::string& path, dznc_output& out, std::string& error, const dznc_options& options) {
  std::string text, err;
  // A read failure is reported here directly, with the path, before any compiler exists.
  if (!tools::readTextFile(path, &text, &err)) {
    error = path + ": cannot read: " + err;
    return false;
  }
  // Relative bitmap and alpha file names resolve against the source file's own folder.
  std::string dir = tools::folderOf(path);
  return dznc_compileText(text, path, dir, out, error, options);
}
