// kyrinspect: prints what a 3D scene file holds (container, scene record, materials and their
// textures, meshes, cameras, lights, the node tree with transforms and tracks) and reports
// damage by place with the same checker the engine runs before it uses a scene. Exit status 0
// for a sound file, 1 when damage was found, 2 when the file cannot be read.
//   kyrinspect [--keys] FILE
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/options.h"
#include "format/container.h"
#include "format/kyr.h"
#include "format/kyrcheck.h"

namespace {

// Relocated pointers hold BASE + payload offset, and ptr() subtracts BASE. Because BASE is
// nonzero, a stored 0 stays distinguishable as null.
const uint32_t BASE = 0x1000;                  // where the inspector's copy pretends to lie
const double FOV_DEGREES = 43.60936687437331;  // vertical degrees per unit of camerat.fov
const double PI = 3.14159265358979323846;
// main compares the file size against this value; its message spells out the same number.
const uint32_t MAX_FILE = 16777216;            // the most the engine reads of one file

// A relocated, checked payload, read by offsets. Every read is bounded, so even a fault the
// checker missed cannot make the inspector read outside its copy.
struct view {
  const uint8_t* p;
  uint32_t size;

  // Returns 0 unless all four bytes lie inside the copy. Testing off <= size first keeps size −
  // off from wrapping: with size 10 and off 8, the remainder is 2, so the read yields 0.
  uint32_t u32(uint32_t off) const {
    uint32_t v = 0;
    if (off <= size && size - off >= 4) std::memcpy(&v, p + off, 4);
    return v;
  }
  int32_t i32(uint32_t off) const { return int32_t(u32(off)); }
  // Copies the bits of the word into a float without converting them.
  float f32(uint32_t off) const {
    uint32_t v = u32(off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  // The payload offset a relocated pointer field at `off` names; 0 for null.
  uint32_t ptr(uint32_t off) const {
    uint32_t v = u32(off);
    return v >= BASE ? v - BASE : 0;
  }
  // Stops at a NUL or at the end of the payload, so an unterminated string is cut off at the
  // copy's end.
  std::string str(uint32_t off) const {
    std::string s;
    for (uint32_t i = off; i < size && p[i]; i++) s += char(p[i]);
    return s;
  }
};

std::string fmt3(const view& v, uint32_t off) {
  char b[100];
  std::snprintf(b, sizeof b, "(%g %g %g)", v.f32(off), v.f32(off + 4), v.f32(off + 8));
  return b;
}

// nameField is the offset of the name pointer field, not of the characters themselves.
std::string quotedName(const view& v, uint32_t nameField) {
  uint32_t at = v.ptr(nameField);
  return at ? "\"" + v.str(at) + "\"" : "(no name)";
}

// Known flags are listed in table order, separated by spaces. Any leftover bits follow as a single
// hex number, so flags holding only unknown bits print just that number.
std::string flagNames(int32_t flags) {
  static const std::pair<int, const char*> names[] = {{NODE_TRANSPARENT, "transparent"}, {NODE_WIREFRAME, "wireframe"},
                                                      {NODE_NOZWRITE, "noZWrite"},       {NODE_KEEPMATERIAL, "keepMaterial"},
                                                      {NODE_FLAT, "flat"},               {NODE_ENVMAP, "envmap"}};
  std::string s;
  for (const auto& n : names)
    if (flags & n.first) s += std::string(s.empty() ? "" : " ") + n.second;
  int32_t rest = flags & ~(NODE_TRANSPARENT | NODE_WIREFRAME | NODE_NOZWRITE | NODE_KEEPMATERIAL | NODE_FLAT | NODE_ENVMAP);
  if (rest) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%x", unsigned(rest));
    s += std::string(s.empty() ? "" : " ") + b;
  }
  return s;
}

// objectIndex is filled by scene() while it lists the meshes, which happens before the node walk;
// node() needs it to name each mesh node's objects[] slot.
struct printer {
  view v;
  bool keys;
  std::map<uint32_t, int> objectIndex;  // mesh record offset -> objects[] index

  // Key arrays hold either bezierKeyt (linear) or tcbKeyt entries. The stride and the offset of
  // the time field follow the key type, and any type other than KEY_LINEAR is read as TCB. The
  // summary shows the first and last key's frames.
  void track(uint32_t t, const char* role, bool rotation, bool scalar, const std::string& indent) {
    int32_t type = v.i32(t + offsetof(trackt, keyType)), n = v.i32(t + offsetof(trackt, numKeys));
    uint32_t k = v.ptr(t + offsetof(trackt, keys));
    if (n <= 0) return;  // yields nothing
    size_t keySize = type == KEY_LINEAR ? sizeof(bezierKeyt) : sizeof(tcbKeyt);
    uint32_t timeAt = type == KEY_LINEAR ? offsetof(bezierKeyt, time) : offsetof(tcbKeyt, time);
    std::printf("%s%s: %s, %d key%s, frames %d to %d\n", indent.c_str(), role, type == KEY_LINEAR ? "linear" : "TCB", n,
                n == 1 ? "" : "s", v.i32(k + timeAt), v.i32(k + uint32_t((n - 1) * keySize) + timeAt));
    if (!keys) return;
    for (int32_t i = 0; i < n; i++) {
      uint32_t at = k + uint32_t(i * keySize);
      std::printf("%s  frame %d:", indent.c_str(), v.i32(at + timeAt));
      // Rotation keys are read as w x y z from offset 0, scalar keys as one float at 0, and vector
      // keys as three floats from offset 4.
      if (rotation) std::printf(" w %g x %g y %g z %g", v.f32(at), v.f32(at + 4), v.f32(at + 8), v.f32(at + 12));
      else if (scalar) std::printf(" %g", v.f32(at));
      else std::printf(" %s", fmt3(v, at + 4).c_str());
      if (type != KEY_LINEAR)
        std::printf("  t %g c %g b %g easeTo %g easeFrom %g", v.f32(at + offsetof(tcbKeyt, tension)),
                    v.f32(at + offsetof(tcbKeyt, continuity)), v.f32(at + offsetof(tcbKeyt, bias)),
                    v.f32(at + offsetof(tcbKeyt, easeTo)), v.f32(at + offsetof(tcbKeyt, easeFrom)));
      std::printf("\n");
    }
  }

  void node(uint32_t n, int depth) {
    // Indentation is two spaces per depth plus two. The depth-0 node is labelled root whatever its
    // name.
    std::string indent(size_t(depth) * 2 + 2, ' ');
    int32_t type = v.i32(n + offsetof(nodet, type));
    uint32_t object = v.ptr(n + offsetof(nodet, object));
    std::printf("%s%s", indent.c_str(), depth == 0 ? "root" : quotedName(v, n + offsetof(nodet, name)).c_str());
    switch (type) {
      case NODE_TRANSFORM: std::printf(" transform"); break;
      case NODE_MESH:
        if (objectIndex.count(object)) std::printf(" mesh objects[%d]", objectIndex[object]);
        else std::printf(" mesh %s", object ? "(not in the objects list)" : "(none)");
        break;
      case NODE_CAMERA: std::printf(" camera"); break;
      case NODE_LIGHT: std::printf(" light"); break;
      default: std::printf(" type %d", type);
    }
    if (!v.i32(n + offsetof(nodet, enabled))) std::printf(" disabled");
    int32_t flags = v.i32(n + offsetof(nodet, flags));
    if (flags) std::printf(" flags [%s]", flagNames(flags).c_str());
    std::printf("\n");
    std::string more = indent + "    ";
    // Only transform and mesh nodes have their position, rotation, scale and pivot printed.
    if (type == NODE_TRANSFORM || type == NODE_MESH) {
      uint32_t q = n + offsetof(nodet, rotation);
      std::printf("%sposition %s rotation (w %g x %g y %g z %g) scale %s pivot %s\n", more.c_str(),
                  fmt3(v, n + offsetof(nodet, position)).c_str(), v.f32(q), v.f32(q + 4), v.f32(q + 8), v.f32(q + 12),
                  fmt3(v, n + offsetof(nodet, scale)).c_str(), fmt3(v, n + offsetof(nodet, pivot)).c_str());
    } else if (type == NODE_CAMERA && object) {
      std::printf("%seye %s target %s fov %g degrees roll %g degrees\n", more.c_str(),
                  fmt3(v, object + offsetof(camerat, position)).c_str(), fmt3(v, object + offsetof(camerat, target)).c_str(),
                  v.f32(object + offsetof(camerat, fov)) * FOV_DEGREES, v.f32(object + offsetof(camerat, roll)) * 180 / PI);
    } else if (type == NODE_LIGHT && object) {
      uint32_t p = object + offsetof(lightt, position);
      // The stored (x, y, z) is shown as (x, −z, −y), with + 0.0f turning negated zeros into plain
      // zeros; stored (1 2 3) shows as (1 −3 −2).
      std::printf("%sstored %s, shown at (%g %g %g)\n", more.c_str(), fmt3(v, p).c_str(), v.f32(p), -v.f32(p + 8) + 0.0f,
                  -v.f32(p + 4) + 0.0f);
    }
    uint32_t tracks = v.ptr(n + offsetof(nodet, tracks));
    if (tracks) {
      // Camera tracks at TRACK_CAM_FOV and beyond (fov and roll) hold one float per key; for nodes
      // only the rotation track holds quaternions.
      if (type == NODE_CAMERA) {
        static const char* roles[CAMERA_TRACKS] = {"position", "target", "fov", "roll"};
        for (uint32_t i = 0; i < CAMERA_TRACKS; i++)
          track(tracks + i * uint32_t(sizeof(trackt)), roles[i], false, i >= TRACK_CAM_FOV, more);
      } else if (type == NODE_TRANSFORM || type == NODE_MESH) {
        static const char* roles[NODE_TRACKS] = {"position", "rotation", "scale"};
        for (uint32_t i = 0; i < NODE_TRACKS; i++)
          track(tracks + i * uint32_t(sizeof(trackt)), roles[i], i == TRACK_ROTATION, false, more);
      }
    }
    int32_t count = v.i32(n + offsetof(nodet, numChildren));
    uint32_t children = v.ptr(n + offsetof(nodet, children));
    // children is an array of 4-byte relocated pointers, walked depth-first.
    for (int32_t i = 0; i < count; i++) node(v.ptr(children + uint32_t(i) * 4), depth + 1);
  }

  void scene() {
    int32_t length = v.i32(offsetof(scenet, length));
    int32_t numMaterials = v.i32(offsetof(scenet, numMaterials));
    uint32_t lists = v.ptr(offsetof(scenet, lists));
    int32_t numObjects = v.i32(lists + offsetof(sceneListst, numObjects));
    int32_t numCameras = v.i32(lists + offsetof(sceneListst, numCameras));
    int32_t numLights = v.i32(lists + offsetof(sceneListst, numLights));
    // length counts ticks, 160 to a frame: 1600 ticks prints as a 10-frame loop.
    std::printf("scene: loop %g frames (%d ticks), %d materials, %d meshes, %d cameras, %d lights\n", length / 160.0,
                length, numMaterials, numObjects, numCameras, numLights);

    uint32_t materials = v.ptr(offsetof(scenet, materials));
    if (numMaterials > 0) std::printf("materials:\n");
    for (int32_t i = 0; i < numMaterials; i++) {
      uint32_t m = v.ptr(materials + uint32_t(i) * 4);
      if (!m) {
        std::printf("  [%d] (none)\n", i);
        continue;
      }
      std::printf("  [%d] ambient %s diffuse %s specular %s", i, fmt3(v, m + offsetof(materialt, ambient)).c_str(),
                  fmt3(v, m + offsetof(materialt, diffuse)).c_str(), fmt3(v, m + offsetof(materialt, specular)).c_str());
      int32_t nt = v.i32(m + offsetof(materialt, numTextures));
      uint32_t textures = v.ptr(m + offsetof(materialt, textures));
      for (int32_t t = 0; t < nt; t++) {
        uint32_t tex = v.ptr(textures + uint32_t(t) * 4);
        uint32_t name = tex ? v.ptr(tex + offsetof(texturet, fileName)) : 0;
        // Slot 0 is printed as the colour map, slot 1 as the opacity map, and any later slot as
        // unused.
        std::printf("%s", t == 0 ? "\n      colour map " : t == 1 ? "\n      opacity map " : "\n      unused texture ");
        if (!name) {
          std::printf("(empty)");
          continue;
        }
        std::string file = v.str(name);
        // The engine's rule: after the last backslash, the first extension starting with 'a'
        // names a video, read as NAME.dv.
        std::string base = file.substr(file.find_last_of('\\') == std::string::npos ? 0 : file.find_last_of('\\') + 1);
        size_t dot = base.find('.');
        if (dot != std::string::npos && dot + 1 < base.size() && base[dot + 1] == 'a')
          std::printf("video \"%s\" (reads %s.dv)", file.c_str(), base.substr(0, dot).c_str());
        else
          std::printf("picture \"%s\"", file.c_str());
      }
      std::printf("\n");
    }

    uint32_t objects = v.ptr(lists + offsetof(sceneListst, objects));
    if (numObjects > 0) std::printf("meshes:\n");
    for (int32_t i = 0; i < numObjects; i++) {
      uint32_t o = v.ptr(objects + uint32_t(i) * 4);
      objectIndex[o] = i;
      int32_t material = v.i32(o + offsetof(objectt, material));
      std::printf("  objects[%d]: %d vertices, %d triangles, %s, %s", i, v.i32(o + offsetof(objectt, numVerts)),
                  v.i32(o + offsetof(objectt, numFaces)),
                  v.ptr(o + offsetof(objectt, fnormals)) ? "face normals" : "no face normals",
                  v.ptr(o + offsetof(objectt, vnormals)) ? "vertex normals" : "vertex normals made at preparation");
      if (!v.ptr(o + offsetof(objectt, tverts))) std::printf(", no texture coordinates");
      else std::printf(", texture coordinates through %s", v.ptr(o + offsetof(objectt, tfaces)) ? "texture faces" : "faces");
      // A material index outside 0 … numMaterials − 1 prints as no material.
      if (material >= 0 && material < numMaterials) std::printf(", material %d\n", material);
      else std::printf(", no material\n");
    }

    uint32_t root = v.ptr(offsetof(scenet, root));
    std::printf("nodes:\n");
    if (root) node(root, 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool keys = false;
  const tools::tooldeft tool = {
      "kyrinspect",
      "FILE.kyr",
      "Prints what a 3D scene file holds (container, materials and textures, meshes, the node\n"
      "tree with transforms, cameras, lights and tracks) and reports damage by place, with the\n"
      "checks the engine makes before it uses a scene. Exit status: 0 for a sound file, 1 when\n"
      "damage was found, 2 when the file cannot be read or for bad arguments.",
      {{"keys", 'k', nullptr, "print every animation key", [&](const char*) { return keys = true, std::string(); }}},
      1,
      1,
  };
  std::vector<std::string> operands;
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  const char* path = operands[0].c_str();
  std::vector<uint8_t> bytes;
  std::string why;
  if (!tools::readFile(path, &bytes, &why)) {
    std::fprintf(stderr, "%s: cannot read: %s\n", path, why.c_str());
    return 2;
  }
  std::printf("%s: %zu bytes\n", path, bytes.size());
  std::vector<kyr_fault> faults;
  // Faults are collected by place. The engine's size limit is checked separately, so an oversize
  // file counts as damaged even when the checker passes it.
  bool sound = kyr_checkFile(bytes.data(), bytes.size(), &faults);
  if (bytes.size() > MAX_FILE) {
    faults.push_back({"file", "larger than the 16777216 bytes the engine reads of one file"});
    sound = false;
  }
  if (!sound) {
    std::printf("damage (%zu):\n", faults.size());
    for (const kyr_fault& f : faults) std::printf("  %s\n", kyr_faultText(f).c_str());
    return 1;
  }
  // The checker passed: relocate a copy as the engine would and walk it.
  std::vector<uint32_t> words((bytes.size() + 3) / 4);
  uint8_t* copy = reinterpret_cast<uint8_t*>(words.data());
  std::memcpy(copy, bytes.data(), bytes.size());
  uint32_t payloadSize = 0;
  char text[200];
  // Pointers are rewritten to BASE + offset first, then kyr_fixLists adjusts the lists as the
  // engine would; payloadSize comes from the relocation step.
  if (!container_relocate(copy, uint32_t(bytes.size()), BASE, &payloadSize, text, sizeof text) ||
      !kyr_fixLists(copy + CONTAINER_PAYLOAD, payloadSize, BASE, &faults)) {
    std::printf("damage:\n  container: %s\n", text);  // the checker passed it: not expected
    return 1;
  }
  uint32_t count = 0;
  // The word that follows the payload in the file as read is printed as the entry count, and count
  // − 1 is reported as applied.
  std::memcpy(&count, bytes.data() + CONTAINER_PAYLOAD + payloadSize, 4);
  std::printf("container: \"KYR!\", payload %u bytes, %u relocation entries (%u applied)\n", payloadSize, count,
              count > 1 ? count - 1 : 0);
  // The view starts at the payload inside the relocated copy, so offsets match what ptr() yields.
  printer p{view{copy + CONTAINER_PAYLOAD, payloadSize}, keys, {}};
  p.scene();
  return 0;
}
