// The scene compiler's front end: JSON source -> scene model. Every error names the source
// file and the JSON path of the value at fault; imported models add their own file's name.
#include "kyrcompile.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "common/file.h"
#include "common/jsonsource.h"
#include "modelimport.h"
#include "primitives.h"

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
using tools::jsonsource::object;
using tools::jsonsource::text;
using tools::jsonsource::typeName;

// A number that must also fit a float.
float single(const json& v, const std::string& path) {
  // Reads the value as a number and refuses magnitudes above 3.0e38, which keeps the float
  // conversion below the float maximum of about 3.4e38 so it cannot become infinity. Adding 0.0f
  // turns a negative zero into positive zero, so -0 and 0 store the same bits.
  double d = number(v, path);
  if (std::fabs(d) > 3.0e38) fail(path, v.dump() + " is too large for the scene file");
  return float(d) + 0.0f;
}

// Used for sizes and the loop length, which must be strictly positive and at most 1e30.
double positive(const json& v, const std::string& path) {
  double d = number(v, path);
  // The negated test fails for zero, for negatives, and for any value that does not compare as
  // greater than zero.
  if (!(d > 0)) fail(path, "expected a number above 0, found " + v.dump());
  if (d > 1e30) fail(path, v.dump() + " is too large");
  return d;
}

// Only a JSON true or false is accepted; 0, 1 and strings such as "true" are reported with their
// type name.
bool boolean(const json& v, const std::string& path) {
  if (!v.is_boolean()) fail(path, "expected true or false, found " + typeName(v));
  return v.get<bool>();
}

// A list of exactly `count` numbers that each fit a float.
std::vector<double> numbers(const json& v, const std::string& path, size_t count) {
  // Passes single to the shared list reader as the per-element reader, so each element gets the
  // float range check and an error path naming its own index.
  return tools::jsonsource::numbers(v, path, count, [](const json& e, const std::string& p) -> double { return single(e, p); });
}

// Each component has already passed single, so the float casts cannot overflow.
kyrc_vec3 vec3(const json& v, const std::string& path) {
  std::vector<double> c = numbers(v, path, 3);
  kyrc_vec3 r;
  // Adding 0.0f folds a negative zero component into positive zero, as single does.
  r.x = float(c[0]) + 0.0f;
  r.y = float(c[1]) + 0.0f;
  r.z = float(c[2]) + 0.0f;
  return r;
}

// A scale: one number for all three axes or [x, y, z].
kyrc_vec3 scale3(const json& v, const std::string& path) {
  // A bare number is a uniform scale: 2 gives {2, 2, 2}. Anything else must be a three-number
  // list.
  if (v.is_number()) {
    float s = single(v, path);
    return kyrc_vec3{s, s, s};
  }
  return vec3(v, path);
}

// "#rrggbb", [r, g, b] or [r, g, b, a] with components 0 to 1.
void colour(const json& v, const std::string& path, float out[4]) {
  // The string must be exactly 7 characters long and sscanf must report exactly 3 conversions. If
  // the hex fields stop early and a character is left over, %c takes it and the count becomes 4,
  // which fails.
  if (v.is_string()) {
    std::string s = v.get<std::string>();
    unsigned r, g, b;
    char extra;
    if (s.size() != 7 || std::sscanf(s.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &extra) != 3)
      fail(path, "expected \"#rrggbb\" or [r, g, b], found " + inQuotes(s));
    // Each byte is divided by 255: "#ff8000" gives 1.0, about 0.502 and 0.0. A hex string always
    // has full alpha.
    out[0] = r / 255.0f, out[1] = g / 255.0f, out[2] = b / 255.0f, out[3] = 1;
    return;
  }
  if (!v.is_array() || (v.size() != 3 && v.size() != 4))
    fail(path, "expected \"#rrggbb\", [r, g, b] or [r, g, b, a], found " + typeName(v));
  // Alpha defaults to 1 and is overwritten only when a fourth component is given: [0.5, 0.2, 1]
  // stores alpha 1.
  out[3] = 1;
  for (size_t i = 0; i < v.size(); i++) {
    float c = single(v[i], at(path, i));
    // The error path names the element's index, so a bad component is reported at its own position
    // in the list.
    if (c < 0 || c > 1) fail(at(path, i), "a colour component lies between 0 and 1, found " + v[i].dump());
    out[i] = c;
  }
}

// A rotation: a number (degrees about Z), {"axis": [x, y, z], "degrees": d},
// {"euler": [x, y, z]} (degrees about X, then Y, then Z) or {"quaternion": [w, x, y, z]}, all
// in the ordinary right-handed sense.
kyrc_quat rotation(const json& v, const std::string& path) {
  // A bare number becomes a rotation of that many degrees about the Z axis (0, 0, 1).
  if (v.is_number()) return kyrc_axisAngle(0, 0, 1, number(v, path));
  if (!v.is_object())
    fail(path, "expected degrees about Z or an object with axis and degrees, euler or quaternion, found " +
                   typeName(v));
  // "euler" is checked first, then "quaternion", then axis and degrees. Because allowKeys permits
  // only "euler" here, an object that mixes euler with any other key fails.
  if (const json* e = find(v, "euler")) {
    allowKeys(v, path, {"euler"});
    std::vector<double> c = numbers(*e, key(path, "euler"), 3);
    return kyrc_euler(c[0], c[1], c[2]);
  }
  // The quaternion form likewise accepts no other key in the object.
  if (const json* q = find(v, "quaternion")) {
    allowKeys(v, path, {"quaternion"});
    std::vector<double> c = numbers(*q, key(path, "quaternion"), 4);
    // The squared length of [w, x, y, z] must be at least 1e-12; [0, 0, 0, 0] and values within
    // rounding of zero are refused.
    if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3] < 1e-12)
      fail(key(path, "quaternion"), "a rotation quaternion cannot be zero");
    return kyrc_engineQuat(c[0], c[1], c[2], c[3]);
  }
  // Only the axis-and-degrees form gets this far; both keys are required.
  allowKeys(v, path, {"axis", "degrees", "euler", "quaternion"});
  const json* axis = find(v, "axis");
  const json* degrees = find(v, "degrees");
  if (!axis || !degrees) fail(path, "a rotation needs \"axis\" and \"degrees\" (or \"euler\", or \"quaternion\")");
  std::vector<double> a = numbers(*axis, key(path, "axis"), 3);
  // The axis is refused when its squared length is below 1e-12, for example [0, 0, 0].
  if (a[0] * a[0] + a[1] * a[1] + a[2] * a[2] < 1e-12) fail(key(path, "axis"), "the axis cannot be zero");
  return kyrc_axisAngle(a[0], a[1], a[2], number(*degrees, key(path, "degrees")));
}

// std::map keeps its entries ordered by name, so the list in the unknown-flag error comes out in
// alphabetical order.
const std::map<std::string, int> FLAG_NAMES = {
    {"transparent", KYRC_FLAG_TRANSPARENT}, {"wireframe", KYRC_FLAG_WIREFRAME},
    {"noZWrite", KYRC_FLAG_NOZWRITE},       {"keepMaterial", KYRC_FLAG_KEEPMATERIAL},
    {"flat", KYRC_FLAG_FLAT},               {"envmap", KYRC_FLAG_ENVMAP},
};

// ORs the bit of each listed name into one mask. An empty list gives 0, and a name repeated in the
// list sets the same bit again without harm.
int flags(const json& v, const std::string& path) {
  if (!v.is_array()) fail(path, "expected a list of flag names, found " + typeName(v));
  int out = 0;
  for (size_t i = 0; i < v.size(); i++) {
    std::string name = text(v[i], at(path, i));
    auto f = FLAG_NAMES.find(name);
    if (f == FLAG_NAMES.end()) {
      std::string list;
      // Builds the comma-separated list of every accepted name, for the error message.
      for (const auto& n : FLAG_NAMES) list += (list.empty() ? "" : ", ") + n.first;
      fail(at(path, i), "unknown flag " + inQuotes(name) + " (expected one of: " + list + ")");
    }
    out |= f->second;
  }
  return out;
}

// What kind of value a track's keys carry.
enum trackKind { TRACK_VECTOR, TRACK_SCALE, TRACK_ROTATION, TRACK_FOV, TRACK_ROLL };

// Holds the state of one compile. It writes into out.scene as it walks the JSON, and warnings go
// to out.warnings. materials maps each material name to its index in out.scene.materials. lights
// counts light nodes across the whole scene. anyKey and lastKey record whether any key frame
// exists and the highest key frame seen, which run uses for the default loop length.
struct compiler {
  std::string file, baseDir;
  kyrc_output& out;
  const kyrc_options& options;
  std::map<std::string, int> materials;
  std::map<std::string, std::string> cameras;  // name -> JSON path
  int lights = 0;
  std::string firstLight9;
  bool anyKey = false;
  int32_t lastKey = 0;

  compiler(const std::string& f, const std::string& d, kyrc_output& o, const kyrc_options& opt)
      : file(f), baseDir(d), out(o), options(opt) {}

  // Formats the warning as "file: path: message", leaving out the path part when the path is
  // empty.
  void warn(const std::string& path, const std::string& message) {
    out.warnings.push_back(file + ": " + (path.empty() ? "" : path + ": ") + message);
  }

  // Accepts either a bare file name or an object with exactly one of "image" or "video". It
  // returns the name to store in the material, and a video name is replaced by what
  // kyrc_videoStoredName returns.
  std::string textureSlot(const json& v, const std::string& path) {
    std::string name;
    bool video = false;
    if (v.is_string()) {
      name = v.get<std::string>();
    } else if (v.is_object()) {
      allowKeys(v, path, {"image", "video"});
      const json* image = find(v, "image");
      const json* clip = find(v, "video");
      // The comparison is true when both keys are present or both are missing, so exactly one must
      // be given.
      if ((image != nullptr) == (clip != nullptr)) fail(path, "give either \"image\" or \"video\"");
      video = clip != nullptr;
      name = text(video ? *clip : *image, key(path, video ? "video" : "image"));
    } else {
      fail(path, "expected a file name or {\"image\": ...} / {\"video\": ...}, found " + typeName(v));
    }
    // Picks the JSON path where errors are reported: the "video" or "image" key for the object
    // form, or the slot itself for a bare string.
    std::string where = video ? key(path, "video") : (v.is_object() ? key(path, "image") : path);
    if (video) {
      // An empty result means the video name was not accepted. Otherwise the stored name is
      // checked as a video texture name.
      std::string stored = kyrc_videoStoredName(name);
      if (stored.empty())
        fail(where, inQuotes(name) + ": a video texture is named NAME.dv with no other dot (the engine finds it "
                                   "by rewriting the first extension)");
      std::string problem = kyrc_textureNameProblem(stored, true);
      if (!problem.empty()) fail(where, inQuotes(name) + " " + problem);
      return stored;
    }
    std::string problem = kyrc_textureNameProblem(name, false);
    if (!problem.empty()) fail(where, inQuotes(name) + " " + problem);
    // Takes the text after the last dot and lowercases it: "Wall.JPG" gives "jpg" and passes. A
    // name with no dot gives an empty extension and draws the warning.
    size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    // An unsupported picture type is only a warning, and its name is still returned and stored.
    if (ext != "jpg" && ext != "jpeg" && ext != "tga")
      warn(where, "the engine loads JPEG and TGA pictures only; " + inQuotes(name) + " will not load");
    return name;
  }

  // Reads an object keyed by material name. ordered_json keeps the source order, so material
  // indices follow the order in the file.
  void readMaterials(const json& v, const std::string& path) {
    object(v, path);
    // Each material is appended to out.scene.materials, and its name is then mapped to the index
    // it landed at.
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string p = key(path, it.key());
      const json& m = it.value();
      object(m, p);
      allowKeys(m, p, {"ambient", "diffuse", "specular", "texture", "opacity"});
      kyrc_material mat;
      mat.name = it.key();
      if (const json* c = find(m, "ambient")) colour(*c, key(p, "ambient"), mat.ambient);
      if (const json* c = find(m, "diffuse")) colour(*c, key(p, "diffuse"), mat.diffuse);
      if (const json* c = find(m, "specular")) colour(*c, key(p, "specular"), mat.specular);
      // Because an opacity map without a texture is refused, textures[0] is always the texture and
      // textures[1], when present, is the opacity map.
      const json* t0 = find(m, "texture");
      const json* t1 = find(m, "opacity");
      if (t1 && !t0) fail(key(p, "opacity"), "an opacity map needs a \"texture\" beside it");
      if (t0) mat.textures.push_back(textureSlot(*t0, key(p, "texture")));
      if (t1) mat.textures.push_back(textureSlot(*t1, key(p, "opacity")));
      out.scene.materials.push_back(mat);
      // The index is the size after push_back minus one: with two materials already stored, the
      // new one gets index 2.
      materials[it.key()] = int(out.scene.materials.size() - 1);
    }
  }

  // Resolves a material name to its scene index. This needs readMaterials to have run first, which
  // run does before it reads any node.
  int materialNamed(const json& v, const std::string& path) {
    std::string name = text(v, path);
    auto m = materials.find(name);
    if (m == materials.end()) fail(path, "no material named " + inQuotes(name) + " under \"materials\"");
    return m->second;
  }

  // Accepts either a bare list of keys or an object with optional "type" and required "keys".
  // "tcb" leaves keyType at the kyrc_track default, and only "linear" changes it.
  kyrc_track track(const json& v, const std::string& path, trackKind kind) {
    kyrc_track t;
    const json* keys = &v;
    std::string keysPath = path;
    // In the object form, errors about the keys name the "keys" entry; in the bare form they name
    // the track itself.
    if (v.is_object()) {
      allowKeys(v, path, {"type", "keys"});
      if (const json* type = find(v, "type")) {
        std::string name = text(*type, key(path, "type"));
        if (name == "linear") t.keyType = KYRC_KEYS_LINEAR;
        else if (name != "tcb") fail(key(path, "type"), "expected \"tcb\" or \"linear\", found " + inQuotes(name));
      }
      keys = find(v, "keys");
      keysPath = key(path, "keys");
      if (!keys) fail(path, "a track needs \"keys\"");
    }
    if (!keys->is_array()) fail(keysPath, "expected a list of keys, found " + typeName(*keys));
    if (keys->empty()) fail(keysPath, "a track needs at least one key");
    // Linear keys are allowed only for vector and scale tracks. The error path points at "type",
    // which can only be set in the object form.
    if (t.keyType == KYRC_KEYS_LINEAR && (kind == TRACK_ROTATION || kind == TRACK_FOV || kind == TRACK_ROLL))
      fail(key(path, "type"), "the engine reads linear keys only for position, target and scale tracks");
    for (size_t i = 0; i < keys->size(); i++) {
      std::string kp = at(keysPath, i);
      const json& k = (*keys)[i];
      object(k, kp);
      // Linear keys take only frame and value, so TCB parameters on them are refused as unknown
      // keys.
      if (t.keyType == KYRC_KEYS_LINEAR) allowKeys(k, kp, {"frame", "value"});
      else allowKeys(k, kp, {"frame", "value", "tension", "continuity", "bias", "easeTo", "easeFrom"});
      kyrc_key key1;
      const json* frame = find(k, "frame");
      const json* value = find(k, "value");
      if (!frame) fail(kp, "a key needs \"frame\"");
      if (!value) fail(kp, "a key needs \"value\"");
      // The frame must be a whole number from -2147483647 to 2147483647.
      key1.time = int32_t(integer(*frame, key(kp, "frame"), -2147483647L, 2147483647L));
      // Frames must strictly increase: frames 0, 10, 10 fail at the third key. This also keeps
      // duplicate frames out.
      if (!t.keys.empty() && key1.time <= t.keys.back().time)
        fail(key(kp, "frame"), "key frames must ascend; frame " + std::to_string(key1.time) + " follows frame " +
                                   std::to_string(t.keys.back().time));
      std::string vp = key(kp, "value");
      switch (kind) {
        case TRACK_VECTOR:
        case TRACK_SCALE: {
          kyrc_vec3 p = kind == TRACK_SCALE ? scale3(*value, vp) : vec3(*value, vp);
          // Vector and scale keys use value[1..3] for x, y and z. value[0] keeps its default and
          // is used only by rotation, fov and roll keys.
          key1.value[1] = p.x, key1.value[2] = p.y, key1.value[3] = p.z;
          break;
        }
        case TRACK_ROTATION: {
          kyrc_quat q = rotation(*value, vp);
          // Neighbouring keys on the same side of the quaternion sphere: the same rotations, and
          // the tangents are computed between close values.
          if (!t.keys.empty()) {
            const float* p = t.keys.back().value;
            // When the dot product with the previous stored key is negative, all four components
            // are negated; q and -q describe the same rotation. For example, a previous key (1, 0,
            // 0, 0) and a new key (-0.9, 0, 0, 0.44) have a dot product of -0.9, so the key is
            // stored as (0.9, 0, 0, -0.44). The comparison is with the already flipped key, so
            // flips carry along the track.
            if (p[0] * q.w + p[1] * q.x + p[2] * q.y + p[3] * q.z < 0) q.w = -q.w, q.x = -q.x, q.y = -q.y, q.z = -q.z;
          }
          key1.value[0] = q.w, key1.value[1] = q.x, key1.value[2] = q.y, key1.value[3] = q.z;
          break;
        }
        case TRACK_FOV: {
          double deg = number(*value, vp);
          if (!(deg > 0 && deg < 180)) fail(vp, "a field of view lies between 0 and 180 degrees, found " + value->dump());
          // The stored value is the angle in degrees divided by KYRC_FOV_DEGREES, the same
          // conversion readNode applies to a camera's fixed fov.
          key1.value[0] = float(deg / KYRC_FOV_DEGREES);
          break;
        }
        case TRACK_ROLL:
          // Roll is given in degrees and stored in radians: 90 gives about 1.5708.
          key1.value[0] = float(number(*value, vp) * 3.14159265358979323846 / 180.0) + 0.0f;
          break;
      }
      if (const json* x = find(k, "tension")) key1.tension = single(*x, key(kp, "tension"));
      if (const json* x = find(k, "continuity")) key1.continuity = single(*x, key(kp, "continuity"));
      if (const json* x = find(k, "bias")) key1.bias = single(*x, key(kp, "bias"));
      if (const json* x = find(k, "easeTo")) key1.easeTo = single(*x, key(kp, "easeTo"));
      if (const json* x = find(k, "easeFrom")) key1.easeFrom = single(*x, key(kp, "easeFrom"));
      // The eases are checked after they are read, and only for sign; tension, continuity and bias
      // take any value that fits a float.
      if (key1.easeTo < 0 || key1.easeFrom < 0) fail(kp, "eases cannot be negative");
      t.keys.push_back(key1);
      // lastKey starts at 0, so tracks whose frames are all negative never raise it.
      anyKey = true;
      lastKey = std::max(lastKey, key1.time);
    }
    return t;
  }

  // Camera nodes get four track slots and other nodes three, indexed by the KYRC_TRACK_ constants.
  // Tracks that are not given stay default-constructed, with no keys.
  void readTracks(const json& v, const std::string& path, kyrc_node& n, bool camera) {
    object(v, path);
    if (camera) {
      allowKeys(v, path, {"position", "target", "fov", "roll"});
      // The slots are sized before any track is assigned, so each index constant has a slot to
      // fill.
      n.tracks.resize(4);
      if (const json* t = find(v, "position")) n.tracks[KYRC_TRACK_CAMERA_POSITION] = track(*t, key(path, "position"), TRACK_VECTOR);
      if (const json* t = find(v, "target")) n.tracks[KYRC_TRACK_TARGET] = track(*t, key(path, "target"), TRACK_VECTOR);
      if (const json* t = find(v, "fov")) n.tracks[KYRC_TRACK_FOV] = track(*t, key(path, "fov"), TRACK_FOV);
      if (const json* t = find(v, "roll")) n.tracks[KYRC_TRACK_ROLL] = track(*t, key(path, "roll"), TRACK_ROLL);
    } else {
      allowKeys(v, path, {"position", "rotation", "scale"});
      n.tracks.resize(3);
      if (const json* t = find(v, "position")) n.tracks[KYRC_TRACK_POSITION] = track(*t, key(path, "position"), TRACK_VECTOR);
      if (const json* t = find(v, "rotation")) n.tracks[KYRC_TRACK_ROTATION] = track(*t, key(path, "rotation"), TRACK_ROTATION);
      if (const json* t = find(v, "scale")) n.tracks[KYRC_TRACK_SCALE] = track(*t, key(path, "scale"), TRACK_SCALE);
    }
  }

  // A missing key gives the fallback. A given key must be a whole number from lo to 4096.
  int primitiveSegments(const json& m, const std::string& path, const char* name, long fallback, long lo) {
    const json* v = find(m, name);
    return v ? int(integer(*v, key(path, name), lo, 4096)) : int(fallback);
  }

  double primitiveSize(const json& m, const std::string& path, const char* name, double fallback) {
    const json* v = find(m, name);
    return v ? positive(*v, key(path, name)) : fallback;
  }

  // Builds a generated mesh from the "primitive" name. Each kind allows only its own keys, applies
  // its defaults, and refuses sizes that would exceed KYRC_MAX_VERTS before the mesh is built.
  kyrc_mesh primitive(const json& m, const std::string& path) {
    object(m, path);
    const json* kind = find(m, "primitive");
    if (!kind) fail(path, "a mesh needs \"primitive\" (plane, cube, sphere, torus or cylinder)");
    std::string name = text(*kind, key(path, "primitive"));
    if (name == "plane") {
      allowKeys(m, path, {"primitive", "size", "segments"});
      std::vector<double> size = {1, 1};
      if (const json* s = find(m, "size")) {
        size = numbers(*s, key(path, "size"), 2);
        // numbers has already checked the float range; positive is called only for its check that
        // each side is above 0, and its result is not used.
        for (size_t i = 0; i < 2; i++) positive((*s)[i], at(key(path, "size"), i));
      }
      long nx = 1, ny = 1;
      if (const json* s = find(m, "segments")) {
        if (!s->is_array() || s->size() != 2) fail(key(path, "segments"), "expected [columns, rows]");
        nx = integer((*s)[0], at(key(path, "segments"), 0), 1, 4096);
        ny = integer((*s)[1], at(key(path, "segments"), 1), 1, 4096);
      }
      // A plane of nx by ny segments has (nx + 1) * (ny + 1) vertices: 10 by 10 gives 121. Even
      // 4096 by 4096 (about 16.8 million) fits in a long.
      if ((nx + 1) * (ny + 1) > KYRC_MAX_VERTS) fail(key(path, "segments"), tooMany((nx + 1) * (ny + 1)));
      return kyrc_plane(size[0], size[1], int(nx), int(ny));
    }
    if (name == "cube") {
      allowKeys(m, path, {"primitive", "size", "shared"});
      kyrc_vec3 s{1, 1, 1};
      if (const json* v = find(m, "size")) {
        s = scale3(*v, key(path, "size"));
        if (!(s.x > 0 && s.y > 0 && s.z > 0)) fail(key(path, "size"), "the sides must be above 0");
      }
      bool shared = false;
      if (const json* v = find(m, "shared")) shared = boolean(*v, key(path, "shared"));
      return kyrc_cube(s.x, s.y, s.z, shared);
    }
    if (name == "sphere") {
      allowKeys(m, path, {"primitive", "radius", "segments", "rings"});
      double r = primitiveSize(m, path, "radius", 1);
      long seg = primitiveSegments(m, path, "segments", 24, 3), rings = primitiveSegments(m, path, "rings", 12, 2);
      // The default 24 segments and 12 rings give 25 * 13 = 325 vertices. The torus defaults of 32
      // and 16 give 33 * 17 = 561.
      if ((seg + 1) * (rings + 1) > KYRC_MAX_VERTS) fail(path, tooMany((seg + 1) * (rings + 1)));
      return kyrc_sphere(r, int(seg), int(rings));
    }
    if (name == "torus") {
      allowKeys(m, path, {"primitive", "radius", "tube", "segments", "sides"});
      double r = primitiveSize(m, path, "radius", 1), tube = primitiveSize(m, path, "tube", 0.25);
      long seg = primitiveSegments(m, path, "segments", 32, 3), sides = primitiveSegments(m, path, "sides", 16, 3);
      if ((seg + 1) * (sides + 1) > KYRC_MAX_VERTS) fail(path, tooMany((seg + 1) * (sides + 1)));
      return kyrc_torus(r, tube, int(seg), int(sides));
    }
    if (name == "cylinder") {
      allowKeys(m, path, {"primitive", "radius", "height", "segments", "caps"});
      double r = primitiveSize(m, path, "radius", 0.5), h = primitiveSize(m, path, "height", 1);
      long seg = primitiveSegments(m, path, "segments", 24, 3);
      bool caps = true;
      if (const json* v = find(m, "caps")) caps = boolean(*v, key(path, "caps"));
      // Each side ring has seg + 1 vertices, and caps add two more rings: the default 24 segments
      // give 50 vertices without caps and 100 with them.
      long verts = 2 * (seg + 1) + (caps ? 2 * (seg + 1) : 0);
      if (verts > KYRC_MAX_VERTS) fail(path, tooMany(verts));
      return kyrc_cylinder(r, h, int(seg), caps);
    }
    fail(key(path, "primitive"), "unknown primitive " + inQuotes(name) + " (expected plane, cube, sphere, torus or cylinder)");
    // Gives every path a value; the unknown primitive name has already been reported by fail.
    return kyrc_mesh{};
  }

  static std::string tooMany(long verts) {
    return "this mesh would have " + std::to_string(verts) + " vertices; the engine takes at most " +
           std::to_string(KYRC_MAX_VERTS) + " per mesh";
  }

  // Imports an external model file beneath the node at index `node`. It collects import options
  // from the model object and from the node's own "material" and "flags", then hands everything to
  // kyrc_importModel, which adds to out.scene.
  void model(const json& m, const std::string& path, int node, const json& nodeJson, const std::string& nodePath) {
    object(m, path);
    allowKeys(m, path, {"file", "up", "animation", "textures"});
    const json* f = find(m, "file");
    if (!f) fail(path, "a model needs \"file\"");
    std::string rel = text(*f, key(path, "file"));
    // A relative path is joined to baseDir: baseDir "scenes" and "ship.obj" give
    // "scenes/ship.obj". Only a leading '/' marks a path as absolute, and an empty baseDir leaves
    // the path unchanged.
    std::string full = rel.empty() || rel[0] == '/' || baseDir.empty() ? rel : baseDir + "/" + rel;
    kyrc_importOptions o;
    if (const json* up = find(m, "up")) {
      std::string u = text(*up, key(path, "up"));
      if (u != "y" && u != "z") fail(key(path, "up"), "expected \"y\" or \"z\", found " + inQuotes(u));
      o.yUp = u == "y";
    }
    // A string picks an animation by name, false sets the index to -1, and any other value must be
    // an integer from 0 to 1000000.
    if (const json* a = find(m, "animation")) {
      if (a->is_string()) o.animation = a->get<std::string>();
      else if (a->is_boolean() && !a->get<bool>()) o.animationIndex = -1;
      else o.animationIndex = int(integer(*a, key(path, "animation"), 0, 1000000));
    }
    // Each entry maps a texture name to the name to use instead, and each replacement must pass
    // the same name check as a material texture.
    if (const json* t = find(m, "textures")) {
      object(*t, key(path, "textures"));
      for (auto it = t->begin(); it != t->end(); ++it) {
        std::string to = text(it.value(), key(key(path, "textures"), it.key()));
        std::string problem = kyrc_textureNameProblem(to, false);
        if (!problem.empty()) fail(key(key(path, "textures"), it.key()), inQuotes(to) + " " + problem);
        o.textures[it.key()] = to;
      }
    }
    // The material and flags are read from the node, because readNode skips "flags" for model
    // nodes and leaves them to the importer.
    if (const json* mat = find(nodeJson, "material")) o.material = materialNamed(*mat, key(nodePath, "material"));
    if (const json* fl = find(nodeJson, "flags")) o.meshFlags = flags(*fl, key(nodePath, "flags"));
    std::string filePath = key(path, "file");
    // Importer warnings are reported at the model's "file" path, prefixed with the file name as
    // written in the scene.
    o.warn = [this, filePath, rel](const std::string& w) { warn(filePath, rel + ": " + w); };
    o.progress = options.progress;
    // The reading callback is wrapped only when the caller supplied one, and the wrapper adds the
    // model's file name.
    if (options.reading) o.reading = [this, rel](float f) { options.reading(rel, f); };
    std::string error;
    // An import failure becomes a failure at the "file" path. The scan that follows covers every
    // node now in the scene, imported ones included, and updates anyKey and lastKey from their key
    // frames.
    if (!kyrc_importModel(full, o, out.scene, node, error)) fail(filePath, rel + ": " + error);
    // Key times of imported animations count towards the default loop length.
    for (const kyrc_node& n : out.scene.nodes)
      for (const kyrc_track& t : n.tracks)
        for (const kyrc_key& k : t.keys) anyKey = true, lastKey = std::max(lastKey, k.time);
  }

  // Reads one node and its subtree, appending to out.scene.nodes in pre-order. Top-level nodes
  // come in at depth 1 because the root is depth 0, so the depth check counts the root.
  void readNode(const json& v, const std::string& path, int parent, int depth) {
    object(v, path);
    // The check runs before anything is stored, so a tree that is too deep fails at the first node
    // past the limit.
    if (depth >= KYRC_MAX_DEPTH)
      fail(path, "the node tree would be deeper than " + std::to_string(KYRC_MAX_DEPTH) +
                     " levels (the scene's root included), which the engine refuses");
    const json* mesh = find(v, "mesh");
    const json* mod = find(v, "model");
    const json* cam = find(v, "camera");
    const json* light = find(v, "light");
    // The counts of the four kinds are summed as 0 or 1 each; more than one kind on a node is an
    // error, and none makes a plain node.
    if ((mesh != nullptr) + (mod != nullptr) + (cam != nullptr) + (light != nullptr) > 1)
      fail(path, "a node is at most one of mesh, model, camera and light");
    if (cam || light)
      allowKeys(v, path, {"name", "camera", "light", "tracks"});
    else
      allowKeys(v, path, {"name", "enabled", "flags", "position", "rotation", "scale", "pivot", "tracks",
                          "children", "mesh", "model", "material"});

    kyrc_node n;
    if (const json* name = find(v, "name")) n.name = text(*name, key(path, "name"));
    if (const json* e = find(v, "enabled")) n.enabled = boolean(*e, key(path, "enabled"));
    if (const json* p = find(v, "position")) n.position = vec3(*p, key(path, "position"));
    if (const json* r = find(v, "rotation")) n.rotation = rotation(*r, key(path, "rotation"));
    if (const json* s = find(v, "scale")) n.scale = scale3(*s, key(path, "scale"));
    if (const json* p = find(v, "pivot")) n.pivot = vec3(*p, key(path, "pivot"));
    // A model node's flags are left for model() to pass to the importer rather than set on the
    // node.
    if (!mod)
      if (const json* f = find(v, "flags")) n.flags = flags(*f, key(path, "flags"));
    if (find(v, "material") && !mesh && !mod) fail(key(path, "material"), "only mesh and model nodes have a material");

    if (mesh) {
      kyrc_mesh m = primitive(*mesh, key(path, "mesh"));
      // An unnamed mesh takes the node's JSON path as its name, so limit errors can still point to
      // it.
      m.name = (n.name.empty() ? path : n.name);
      if (const json* mat = find(v, "material")) m.material = materialNamed(*mat, key(path, "material"));
      out.scene.meshes.push_back(std::move(m));
      n.type = KYRC_NODE_MESH;
      n.mesh = int(out.scene.meshes.size() - 1);
    } else if (cam) {
      std::string cp = key(path, "camera");
      object(*cam, cp);
      allowKeys(*cam, cp, {"position", "target", "fov", "roll"});
      // Camera names must be present, at most 79 characters long, and unique. The cameras map
      // keeps the first path so a duplicate can name both places.
      if (n.name.empty()) fail(path, "a camera needs a \"name\": the show picks cameras by name");
      if (n.name.size() > 79) fail(key(path, "name"), "a camera name has at most 79 characters");
      auto dup = cameras.find(n.name);
      if (dup != cameras.end()) fail(key(path, "name"), "a camera named " + inQuotes(n.name) + " is already at " + dup->second);
      cameras[n.name] = path;
      n.type = KYRC_NODE_CAMERA;
      // Defaults: position (0, -10, 0), the target at the kyrc default, and a 45 degree field of
      // view.
      n.camera.position = kyrc_vec3{0, -10, 0};
      if (const json* p = find(*cam, "position")) n.camera.position = vec3(*p, key(cp, "position"));
      if (const json* p = find(*cam, "target")) n.camera.target = vec3(*p, key(cp, "target"));
      double fov = 45;
      if (const json* f = find(*cam, "fov")) {
        fov = number(*f, key(cp, "fov"));
        if (!(fov > 0 && fov < 180)) fail(key(cp, "fov"), "a field of view lies between 0 and 180 degrees, found " + f->dump());
      }
      n.camera.fov = float(fov / KYRC_FOV_DEGREES);
      if (const json* r = find(*cam, "roll")) n.camera.roll = float(number(*r, key(cp, "roll")) * 3.14159265358979323846 / 180.0) + 0.0f;
      // Matching position and target are allowed only when the node has tracks, which may move
      // them apart.
      if (n.camera.position.x == n.camera.target.x && n.camera.position.y == n.camera.target.y &&
          n.camera.position.z == n.camera.target.z && !find(v, "tracks"))
        fail(cp, "the camera's position and target are the same point");
    } else if (light) {
      std::string lp = key(path, "light");
      object(*light, lp);
      allowKeys(*light, lp, {"position"});
      if (find(v, "tracks")) fail(key(path, "tracks"), "lights do not move in the engine; they have no tracks");
      // The counter goes up before the comparison, so the light after KYRC_MAX_LIGHTS lights is
      // the first to fail.
      if (++lights > KYRC_MAX_LIGHTS)
        fail(path, "a scene has at most " + std::to_string(KYRC_MAX_LIGHTS) + " lights (the renderers' light numbers 0 to 7)");
      n.type = KYRC_NODE_LIGHT;
      if (const json* p = find(*light, "position")) n.lightPosition = vec3(*p, key(lp, "position"));
    }
    // Tracks are read after the node kind is known, so a camera gets the camera track layout.
    if (const json* t = find(v, "tracks")) readTracks(*t, key(path, "tracks"), n, cam != nullptr);

    // The node is stored first so that it has an index. The parent is then reached by index,
    // because push_back may reallocate the vector.
    out.scene.nodes.push_back(n);
    int index = int(out.scene.nodes.size() - 1);
    out.scene.nodes[size_t(parent)].children.push_back(index);
    // The model is imported after its node is stored, since the importer needs the node's index.
    // The node's JSON children are read after the import.
    if (mod) model(*mod, key(path, "model"), index, v, path);
    if (const json* c = find(v, "children")) {
      std::string cp = key(path, "children");
      if (!c->is_array()) fail(cp, "expected a list of nodes, found " + typeName(*c));
      for (size_t i = 0; i < c->size(); i++) readNode((*c)[i], at(cp, i), index, depth + 1);
    }
  }

  void run(const json& root) {
    object(root, "");
    allowKeys(root, "", {"length", "materials", "nodes"});
    // Clears any earlier scene in out before the root node is pushed at index 0, the parent of
    // every top-level node.
    out.scene = kyrc_scene{};
    out.scene.nodes.push_back(kyrc_node{});  // the root
    // Materials are read before nodes so that materialNamed can resolve the names nodes use.
    if (const json* m = find(root, "materials")) readMaterials(*m, "materials");
    const json* nodes = find(root, "nodes");
    if (!nodes) fail("", "a scene needs \"nodes\"");
    if (!nodes->is_array()) fail("nodes", "expected a list of nodes, found " + typeName(*nodes));
    for (size_t i = 0; i < nodes->size(); i++) readNode((*nodes)[i], at("nodes", i), 0, 1);
    if (const json* l = find(root, "length")) {
      double frames = positive(*l, "length");
      // A length in frames becomes ticks at 160 per frame: 30 frames give 4800. Without a length,
      // a last key at frame 90 gives 14400. The bound 13421772 keeps lastKey * 160 within int32_t.
      double ticks = std::round(frames * 160.0);
      if (ticks < 1 || ticks > 2147483647.0) fail("length", "the loop length must lie between 1/160 and 13421772 frames");
      out.scene.length = int32_t(ticks);
    } else {
      // Without a length the scene loops after its last key, or every second when nothing moves.
      out.scene.length = anyKey && lastKey > 0 && lastKey <= 13421772 ? lastKey * 160 : 4800;
    }
    // The full limit check also covers meshes and nodes the model importer added.
    std::string problem = kyrc_checkLimits(out.scene);
    if (!problem.empty()) fail("", problem);
    // Too many mesh nodes, or no camera at all, is only a warning; the scene still compiles.
    size_t meshNodes = 0;
    for (const kyrc_node& n : out.scene.nodes) meshNodes += n.type == KYRC_NODE_MESH;
    if (meshNodes > KYRC_MAX_DRAWN)
      warn("", "the scene has " + std::to_string(meshNodes) + " mesh nodes; the engine draws at most " +
                   std::to_string(KYRC_MAX_DRAWN) + " per frame and leaves the rest out");
    size_t cameraNodes = 0;
    for (const kyrc_node& n : out.scene.nodes) cameraNodes += n.type == KYRC_NODE_CAMERA;
    if (!cameraNodes) warn("", "the scene has no camera; the show draws nothing of it");
  }
};

// Parses and compiles the text, turning each kind of exception into an error message prefixed with
// the file name. It returns true only when run finishes.
bool compileGuarded(compiler& c, const std::string& source, std::string& error) {
  try {
    c.run(json::parse(source));
    return true;
  } catch (const failure& f) {
    error = c.file + ": " + (f.path.empty() ? "" : f.path + ": ") + f.message;
  } catch (const json::parse_error& e) {
    // Where the syntax fails, as line and column.
    size_t line = 1, column = 1;
    for (size_t i = 0; i + 1 < e.byte && i < source.size(); i++) {
      if (source[i] == '\n') line++, column = 1;
      else column++;
    }
    std::string m = e.what();
    // Keeps the text after the first ": " that follows "] ", dropping the library's prefix. When
    // no such text is found, the whole message is used.
    size_t cut = m.find(": ", m.find("] "));
    error = c.file + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
            (cut == std::string::npos ? m : m.substr(cut + 2));
  } catch (const std::exception& e) {
    error = c.file + ": " + e.what();
  }
  return false;
}

}  // namespace

// Returns the first problem found, or an empty string. It checks each mesh's arrays for matching
// sizes and in-range indices, then walks the node tree from the root, then checks per-node rules
// and the counts that cover the whole scene.
std::string kyrc_checkLimits(const kyrc_scene& s) {
  auto meshName = [](const kyrc_mesh& m) { return "mesh " + inQuotes(m.name); };
  for (const kyrc_mesh& m : s.meshes) {
    // faces holds three indices per triangle, so nf counts triangles, and fnormals must hold one
    // entry per triangle.
    size_t nv = m.verts.size(), nf = m.faces.size() / 3;
    if (nv > KYRC_MAX_VERTS)
      return meshName(m) + " has " + std::to_string(nv) + " vertices; the engine takes at most " +
             std::to_string(KYRC_MAX_VERTS) + " per mesh";
    // A face list that is empty or not a multiple of 3 fails. vnormals may be empty, but if
    // present it needs one entry per vertex.
    if (m.faces.size() % 3 || nf == 0) return meshName(m) + " has no whole triangles";
    if (m.fnormals.size() != nf) return meshName(m) + " lacks face normals";
    if (!m.vnormals.empty() && m.vnormals.size() != nv) return meshName(m) + " has a vertex normal count unlike its vertex count";
    for (int32_t f : m.faces)
      if (f < 0 || size_t(f) >= nv) return meshName(m) + " has a face index " + std::to_string(f) + " outside its vertices";
    if (m.tverts.size() % 2) return meshName(m) + " has half a texture coordinate";
    if (!m.tfaces.empty()) {
      if (m.tfaces.size() != m.faces.size()) return meshName(m) + " has texture faces unlike its faces";
      for (int32_t t : m.tfaces)
        if (t < 0 || size_t(t) >= m.tverts.size() / 2)
          return meshName(m) + " has a texture face index outside its texture coordinates";
    } else if (!m.tverts.empty() && m.tverts.size() / 2 < nv) {
      return meshName(m) + " has fewer texture coordinates than vertices";
    }
    // Texture coordinates are u, v pairs. tfaces, when present, must run parallel to faces.
    // Without tfaces there must be at least one pair per vertex.
    if (m.material >= int(s.materials.size())) return meshName(m) + " names a material that does not exist";
  }
  // Depth and shape of the tree: every node reached once, from the root.
  std::vector<int> depth(s.nodes.size(), -1);
  // A depth-first walk from node 0. A child index that is 0, out of range or already visited
  // fails, so no node is shared by two parents and no cycle is allowed.
  std::vector<int> stack = {0};
  depth[0] = 0;
  while (!stack.empty()) {
    int i = stack.back();
    stack.pop_back();
    for (int c : s.nodes[size_t(i)].children) {
      // depth doubles as the visited mark, since it starts at -1 for every node.
      if (c <= 0 || size_t(c) >= s.nodes.size() || depth[size_t(c)] >= 0) return "the node tree is not a tree";
      depth[size_t(c)] = depth[size_t(i)] + 1;
      const kyrc_node& n = s.nodes[size_t(c)];
      if (depth[size_t(c)] >= KYRC_MAX_DEPTH)
        return "node " + inQuotes(n.name) + " lies deeper than " + std::to_string(KYRC_MAX_DEPTH) +
               " levels (the scene's root included), which the engine refuses";
      stack.push_back(c);
    }
  }
  // Camera names must be unique, mesh nodes need a valid mesh index, and cameras and lights must
  // not have children.
  int lights = 0;
  std::set<std::string> cameraNames;
  for (const kyrc_node& n : s.nodes) {
    if (n.type == KYRC_NODE_CAMERA && !cameraNames.insert(n.name).second)
      return "two cameras are named " + inQuotes(n.name) + "; the show picks cameras by name";
    if (n.type == KYRC_NODE_MESH && (n.mesh < 0 || size_t(n.mesh) >= s.meshes.size()))
      return "node " + inQuotes(n.name) + " has no mesh";
    if (n.type == KYRC_NODE_LIGHT) lights++;
    if ((n.type == KYRC_NODE_CAMERA || n.type == KYRC_NODE_LIGHT) && !n.children.empty())
      return "node " + inQuotes(n.name) + ": cameras and lights have no children";
  }
  // This check applies to scenes built by any route, not only those counted by readNode.
  if (lights > KYRC_MAX_LIGHTS) return "the scene has " + std::to_string(lights) + " lights; the renderers take at most 8";
  if (s.length <= 0) return "the loop length must be above 0";
  return "";
}

// A new compiler is built on every call, so the material, camera and light tallies start fresh;
// baseDir resolves relative model paths.
bool kyrc_compileText(const std::string& text, const std::string& name, const std::string& baseDir, kyrc_output& out,
                      std::string& error, const kyrc_options& options) {
  compiler c(name, baseDir, out, options);
  return compileGuarded(c, text, error);
}

bool kyrc_compileFile(const std::string& path, kyrc_output& out, std::string& error, const kyrc_options& options) {
  std::string text, why;
  // A read failure is reported with the path and the reason from readTextFile, before any parsing.
  if (!tools::readTextFile(path, &text, &why)) {
    error = path + ": cannot read: " + why;
    return false;
  }
  // The file's folder becomes the base for relative model paths, and the full path names the file
  // in every message.
  std::string dir = tools::folderOf(path);
  return kyrc_compileText(text, path, dir, out, error, options);
}
