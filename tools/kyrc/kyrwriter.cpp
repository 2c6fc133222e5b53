// KYR writer: model checks, record layout by offsets, the container and file writes.
#include "kyrwriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Record sizes and field offsets of the scene file.
namespace {
// Byte sizes of the records as they are laid out in the payload; the field offsets used below are
// relative to the start of each record.
enum {
  SCENE_SIZE = 40, LISTS_SIZE = 32, NODE_SIZE = 164, TRACK_SIZE = 20, TCB_KEY_SIZE = 72, LINEAR_KEY_SIZE = 44,
  MESH_SIZE = 64, MATERIAL_SIZE = 72, TEXTURE_SIZE = 20, CAMERA_SIZE = 36, LIGHT_SIZE = 20
};
// Track slots per node: position, rotation and scale, or for cameras position, target, fov and
// roll.
enum { NODE_TRACK_COUNT = 3, CAMERA_TRACK_COUNT = 4 };

// The printf attribute lets the compiler check each call's arguments against its format string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Messages longer than 399 characters are cut off by vsnprintf rather than overflowing the buffer.
std::string format(const char* fmt, ...) {
  char text[400];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

std::string nodeName(const kyrw_scene& s, int i) {
  if (s.nodes[i].nullName || s.nodes[i].name.empty()) return format("nodes[%d]", i);
  return format("nodes[%d] \"%s\"", i, s.nodes[i].name.c_str());
}

// A track with no keys passes whatever its key type is, because the build writes it as an empty
// TCB slot; TCB keys suit any slot, and linear keys suit vector slots only.
bool validTrack(const kyrw_track& t, bool vector) {
  return t.keys.empty() || t.keyType == KYRW_KEY_TCB || (vector && t.keyType == KYRW_KEY_LINEAR);
}

// Checks run in this order: root, tree shape, node objects and tracks, meshes, texture names, then
// explicit lists. The first fault found sets `error` and ends the check.
bool checkModel(const kyrw_scene& s, std::string* error) {
  const int nn = static_cast<int>(s.nodes.size());
  if (s.root < 0 || s.root >= nn) {
    *error = format("root: node %d does not exist (%d nodes)", s.root, nn);
    return false;
  }
  // One parent per node, no cycles, bounded depth: walk from the root.
  std::vector<int> depth(nn, -1);
  std::vector<int> stack{s.root};
  depth[s.root] = 0;
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    for (size_t c = 0; c < s.nodes[i].children.size(); ++c) {
      const int k = s.nodes[i].children[c];
      if (k < 0 || k >= nn) {
        *error = format("%s: child %zu is node %d, which does not exist", nodeName(s, i).c_str(), c, k);
        return false;
      }
      // Reaching a node a second time means it has two parents or the children form a cycle.
      if (depth[k] >= 0 || k == s.root) {
        *error = format("%s: child %zu (%s) already has a parent, or the tree has a cycle", nodeName(s, i).c_str(), c,
                        nodeName(s, k).c_str());
        return false;
      }
      depth[k] = depth[i] + 1;
      // The root has depth 0, so a node at depth 64 is rejected and at most 64 levels remain, the
      // root included.
      if (depth[k] >= KYRW_MAX_DEPTH) {
        *error = format("%s lies deeper than %d levels", nodeName(s, k).c_str(), KYRW_MAX_DEPTH);
        return false;
      }
      stack.push_back(k);
    }
  }
  for (int i = 0; i < nn; ++i) {
    const kyrw_node& n = s.nodes[i];
    // A transform node's table counts as size 0, so any object index other than -1 is rejected for
    // it.
    const size_t table = n.type == KYRW_NODE_MESH ? s.meshes.size()
                         : n.type == KYRW_NODE_CAMERA ? s.cameras.size()
                         : n.type == KYRW_NODE_LIGHT ? s.lights.size() : 0;
    if (n.object < -1 || (n.object >= 0 && size_t(n.object) >= table)) {
      *error = format("%s: object %d does not exist for a node of type %d", nodeName(s, i).c_str(), n.object, n.type);
      return false;
    }
    if (n.type == KYRW_NODE_LIGHT && n.object < 0) {
      *error = format("%s: a light node needs a light", nodeName(s, i).c_str());
      return false;
    }
    const bool camera = n.type == KYRW_NODE_CAMERA;
    const size_t most = camera ? CAMERA_TRACK_COUNT : NODE_TRACK_COUNT;
    if (n.tracks.size() > most) {
      *error = format("%s: %zu tracks, at most %zu for this node type", nodeName(s, i).c_str(), n.tracks.size(), most);
      return false;
    }
    for (size_t t = 0; t < n.tracks.size(); ++t) {
      // Camera slots 0 and 1 (position, target) count as vectors. For other nodes every slot but
      // rotation does, so a linear fov or rotation track is refused.
      const bool vector = camera ? t <= 1 : t != KYRW_TRACK_ROTATION;
      if (!validTrack(n.tracks[t], vector)) {
        *error = format("%s: track %zu: key type %d is not allowed there (linear keys suit position, target and "
                        "scale tracks only)", nodeName(s, i).c_str(), t, n.tracks[t].keyType);
        return false;
      }
    }
  }
  for (size_t m = 0; m < s.meshes.size(); ++m) {
    const kyrw_mesh& x = s.meshes[m];
    // Counts of vertices and triangles; the checks below compare the arrays against them.
    const size_t nv = x.verts.size() / 3, nf = x.faces.size() / 3;
    auto fail = [&](const std::string& what) {
      *error = format("meshes[%zu]: %s", m, what.c_str());
      return false;
    };
    if (x.verts.size() % 3 || x.faces.size() % 3) return fail("verts and faces must hold whole triples");
    if (nv > KYRW_MAX_VERTS)
      return fail(format("%zu vertices are more than the engine's limit of %d per mesh", nv, KYRW_MAX_VERTS));
    // Every face index must name an existing vertex: with 4 vertices, an index of 4 or -1 fails.
    for (size_t k = 0; k < x.faces.size(); ++k)
      if (x.faces[k] < 0 || size_t(x.faces[k]) >= nv)
        return fail(format("face %zu names vertex %d of %zu", k / 3, x.faces[k], nv));
    if (!x.fnormals.empty() && x.fnormals.size() != 3 * nf) return fail("fnormals must hold one normal per face");
    if (!x.vnormals.empty() && x.vnormals.size() != 3 * nv) return fail("vnormals must hold one normal per vertex");
    // A mesh with faces needs at least one kind of normal; a mesh with no faces passes without
    // any.
    if (nf && x.fnormals.empty() && x.vnormals.empty()) return fail("needs face normals or vertex normals");
    if (!x.tfaces.empty() && x.tfaces.size() != x.faces.size()) return fail("tfaces must hold three indices per face");
    if (x.tverts.size() % 2) return fail("tverts must hold (u, v) pairs");
    if (!x.tverts.empty()) {
      // Without tfaces, the vertex indices of the faces also index the texture vertices, so they
      // must fit tverts too.
      const std::vector<int32_t>& idx = x.tfaces.empty() ? x.faces : x.tfaces;
      for (size_t k = 0; k < idx.size(); ++k)
        if (idx[k] < 0 || size_t(idx[k]) >= x.tverts.size() / 2)
          return fail(format("face %zu names texture vertex %d of %zu", k / 3, idx[k], x.tverts.size() / 2));
    }
  }
  for (size_t m = 0; m < s.materials.size(); ++m)
    for (size_t t = 0; t < s.materials[m].textures.size(); ++t) {
      const kyrw_texture& tex = s.materials[m].textures[t];
      if (tex.empty) continue;
      std::string name = tex.fileName;
      const size_t bs = name.rfind('\\');
      if (bs != std::string::npos) name = name.substr(bs + 1);
      // Only the first dot after the last backslash counts. The test matches a name ending in a
      // dot and a single 'a' (size equals dot + 2): "clip.a" is rejected, while "clip.avi" passes.
      const size_t dot = name.find('.');
      if (dot != std::string::npos && dot + 1 < name.size() && name[dot + 1] == 'a' && name.size() < dot + 3) {
        *error = format("materials[%zu].textures[%zu]: \"%s\" names a video, but its extension is too short to "
                        "become .dv", m, t, tex.fileName.c_str());
        return false;
      }
    }
  // Explicit list entries are only range-checked: objectList against meshes, and cameraList and
  // lightList against nodes, whatever those nodes' types.
  if (s.explicitLists) {
    for (int32_t i : s.objectList)
      if (i < 0 || size_t(i) >= s.meshes.size()) {
        *error = format("objectList: mesh %d does not exist", i);
        return false;
      }
    for (const std::vector<int32_t>* list : {&s.cameraList, &s.lightList})
      for (int32_t i : *list)
        if (i < 0 || i >= nn) {
          *error = format("%s: node %d does not exist", list == &s.cameraList ? "cameraList" : "lightList", i);
          return false;
        }
  }
  return true;
}

// An empty array allocates nothing and returns 0, which becomes a null pointer field; otherwise it
// allocates 4 bytes per element and copies the raw floats.
uint32_t floatArray(kyrw_image* img, const std::vector<float>& v) {
  if (v.empty()) return 0;
  const uint32_t at = img->alloc(4 * v.size());
  std::memcpy(img->bytes.data() + at, v.data(), 4 * v.size());  // little-endian host
  return at;
}
uint32_t intArray(kyrw_image* img, const std::vector<int32_t>& v) {
  if (v.empty()) return 0;
  const uint32_t at = img->alloc(4 * v.size());
  std::memcpy(img->bytes.data() + at, v.data(), 4 * v.size());
  return at;
}
// Stores n consecutive floats at 4-byte steps from `at`.
void putFloats(kyrw_image* img, uint32_t at, const float* v, int n) {
  for (int i = 0; i < n; ++i) img->putFloat(at + 4 * i, v[i]);
}

}  // namespace

// value[0] stays 0, since vector tracks keep x, y, z in value[1..3].
kyrw_key kyrw_vectorKey(int32_t time, float x, float y, float z) {
  kyrw_key k;
  k.time = time;
  k.value[1] = x;
  k.value[2] = y;
  k.value[3] = z;
  return k;
}
kyrw_key kyrw_floatKey(int32_t time, float v) {
  kyrw_key k;
  k.time = time;
  k.value[0] = v;
  return k;
}
kyrw_key kyrw_rotationKey(int32_t time, float w, float x, float y, float z) {
  kyrw_key k;
  k.time = time;
  k.value[0] = w;
  k.value[1] = x;
  k.value[2] = y;
  k.value[3] = z;
  return k;
}

// ---- layout ---------------------------------------------------------------------------------

bool kyrw_build(const kyrw_scene& s, kyrw_image* out, std::string* error, kyrw_layout* layout) {
  // Validation comes first, so the layout below can index layout tables by node, mesh, camera and
  // light indices without bounds checks.
  if (!checkModel(s, error)) return false;
  kyrw_image img;
  kyrw_layout lay;
  // The scene record is allocated first and the lists record right after it, so both sit at fixed
  // offsets at the start of the payload.
  lay.scene = img.alloc(SCENE_SIZE);
  lay.lists = img.alloc(LISTS_SIZE);
  img.put32(lay.scene + 36, uint32_t(s.length));

  // Materials and their textures.
  lay.materials.assign(s.materials.size(), 0);
  lay.textureArrays.assign(s.materials.size(), 0);
  lay.textures.resize(s.materials.size());
  lay.fileNames.resize(s.materials.size());
  if (!s.materials.empty()) lay.materialArray = img.alloc(4 * s.materials.size());
  for (size_t m = 0; m < s.materials.size(); ++m) {
    const kyrw_material& mat = s.materials[m];
    // A null material leaves its slot in the material array unwritten and gets no record.
    if (mat.null) continue;
    const uint32_t at = lay.materials[m] = img.alloc(MATERIAL_SIZE);
    img.putPtr(lay.materialArray + 4 * m, at);
    putFloats(&img, at + 12, mat.ambient, 4);
    putFloats(&img, at + 28, mat.diffuse, 4);
    putFloats(&img, at + 44, mat.specular, 4);
    img.put32(at + 68, uint32_t(mat.textures.size()));
    if (mat.textures.empty()) continue;
    lay.textureArrays[m] = img.alloc(4 * mat.textures.size());
    img.putPtr(at + 64, lay.textureArrays[m]);
    for (size_t t = 0; t < mat.textures.size(); ++t) {
      const uint32_t tex = img.alloc(TEXTURE_SIZE);
      lay.textures[m].push_back(tex);
      img.putPtr(lay.textureArrays[m] + 4 * t, tex);
      const uint32_t name = mat.textures[t].empty ? 0 : img.addString(mat.textures[t].fileName);
      lay.fileNames[m].push_back(name);
      img.putPtr(tex + 8, name);
    }
  }
  // The scene record holds the material array at +4 and the material count at +12; with no
  // materials the array pointer is 0.
  img.putPtr(lay.scene + 4, lay.materialArray);
  img.put32(lay.scene + 12, uint32_t(s.materials.size()));

  // Meshes.
  for (const kyrw_mesh& x : s.meshes) {
    const uint32_t at = img.alloc(MESH_SIZE);
    lay.meshes.push_back(at);
    // A material of -1 is stored as 0xFFFFFFFF, which lies outside any material table.
    img.put32(at + 48, uint32_t(x.material));
    // Counts are stored as triangles and vertices, not array lengths: 12 face indices store 4.
    img.put32(at + 56, uint32_t(x.faces.size() / 3));
    img.put32(at + 60, uint32_t(x.verts.size() / 3));
    lay.faces.push_back(intArray(&img, x.faces));
    lay.verts.push_back(floatArray(&img, x.verts));
    lay.fnormals.push_back(floatArray(&img, x.fnormals));
    lay.vnormals.push_back(floatArray(&img, x.vnormals));
    lay.tfaces.push_back(intArray(&img, x.tfaces));
    lay.tverts.push_back(floatArray(&img, x.tverts));
    img.putPtr(at + 0, lay.faces.back());
    img.putPtr(at + 4, lay.verts.back());
    img.putPtr(at + 8, lay.fnormals.back());
    img.putPtr(at + 12, lay.vnormals.back());
    img.putPtr(at + 16, lay.tfaces.back());
    img.putPtr(at + 32, lay.tverts.back());
  }
  for (const kyrw_camera& c : s.cameras) {
    const uint32_t at = img.alloc(CAMERA_SIZE);
    lay.cameras.push_back(at);
    putFloats(&img, at + 4, c.position, 3);
    putFloats(&img, at + 16, c.target, 3);
    img.putFloat(at + 28, c.roll);
    img.putFloat(at + 32, c.fov);
  }
  for (const kyrw_light& l : s.lights) {
    const uint32_t at = img.alloc(LIGHT_SIZE);
    lay.lights.push_back(at);
    putFloats(&img, at + 8, l.position, 3);
  }

  // Nodes: records first, so that children arrays can point at them.
  for (size_t i = 0; i < s.nodes.size(); ++i) lay.nodes.push_back(img.alloc(NODE_SIZE));
  lay.keys.resize(s.nodes.size());
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    const kyrw_node& n = s.nodes[i];
    const uint32_t at = lay.nodes[i];
    img.put32(at + 0, uint32_t(n.enabled));
    img.put32(at + 4, uint32_t(n.flags));
    const uint32_t name = n.nullName ? 0 : img.addString(n.name);
    lay.names.push_back(name);
    img.putPtr(at + 8, name);
    img.put32(at + 12, uint32_t(n.type));
    // The object pointer is the payload offset of the mesh, camera or light record that the index
    // names; -1 leaves it null.
    uint32_t object = 0;
    if (n.object >= 0) {
      if (n.type == KYRW_NODE_MESH) object = lay.meshes[n.object];
      if (n.type == KYRW_NODE_CAMERA) object = lay.cameras[n.object];
      if (n.type == KYRW_NODE_LIGHT) object = lay.lights[n.object];
    }
    img.putPtr(at + 16, object);
    putFloats(&img, at + 28, n.rotation, 4);
    putFloats(&img, at + 44, n.scale, 3);
    putFloats(&img, at + 56, n.position, 3);
    putFloats(&img, at + 68, n.pivot, 3);
    // Offsets 92, 112, 132 and 152 are the diagonal of a 4 by 4 float matrix starting at +92 (a
    // step of 5 floats), which ends just before the children count at +156.
    for (int k = 0; k < 4; ++k) img.putFloat(at + 92 + 4 * (5 * k), 1.0f);  // identity matrix

    uint32_t tracks = 0;
    if (!n.tracks.empty()) {
      // The array always has at least the type's slot count, so a mesh node with one position
      // track still gets three 20-byte slots.
      const size_t count = std::max(n.tracks.size(), size_t(n.type == KYRW_NODE_CAMERA ? CAMERA_TRACK_COUNT
                                                                                        : NODE_TRACK_COUNT));
      tracks = img.alloc(TRACK_SIZE * count);
      for (size_t t = 0; t < count; ++t) {
        const uint32_t tr = tracks + TRACK_SIZE * uint32_t(t);
        // A missing or keyless slot stores only the TCB key type, and lay.keys records 0 for it.
        if (t >= n.tracks.size() || n.tracks[t].keys.empty()) {
          img.put32(tr + 8, KYRW_KEY_TCB);
          lay.keys[i].push_back(0);
          continue;
        }
        const kyrw_track& track = n.tracks[t];
        const bool linear = track.keyType == KYRW_KEY_LINEAR;
        const uint32_t size = linear ? LINEAR_KEY_SIZE : TCB_KEY_SIZE;
        const uint32_t keys = img.alloc(size_t(size) * track.keys.size());
        lay.keys[i].push_back(keys);
        for (size_t k = 0; k < track.keys.size(); ++k) {
          const kyrw_key& key = track.keys[k];
          const uint32_t ka = keys + size * uint32_t(k);
          // All keys start with the four values; linear keys put the time at +40, while TCB keys
          // put tension, continuity, bias and the two eases at +48 to +64 and the time at +68.
          putFloats(&img, ka, key.value, 4);
          if (linear) {
            img.put32(ka + 40, uint32_t(key.time));
          } else {
            img.putFloat(ka + 48, key.tension);
            img.putFloat(ka + 52, key.continuity);
            img.putFloat(ka + 56, key.bias);
            img.putFloat(ka + 60, key.easeTo);
            img.putFloat(ka + 64, key.easeFrom);
            img.put32(ka + 68, uint32_t(key.time));
          }
        }
        img.put32(tr + 8, uint32_t(track.keyType));
        img.putPtr(tr + 12, keys);
        img.put32(tr + 16, uint32_t(track.keys.size()));
      }
    }
    lay.trackArrays.push_back(tracks);
    img.putPtr(at + 20, tracks);

    uint32_t children = 0;
    if (!n.children.empty()) {
      children = img.alloc(4 * n.children.size());
      // Children arrays hold pointers to the child node records, so each entry gets a relocation
      // entry.
      for (size_t c = 0; c < n.children.size(); ++c) img.putPtr(children + 4 * uint32_t(c), lay.nodes[n.children[c]]);
    }
    lay.childArrays.push_back(children);
    img.put32(at + 156, uint32_t(n.children.size()));
    img.putPtr(at + 160, children);
  }
  // The scene record's first field points at the root node.
  img.putPtr(lay.scene + 0, lay.nodes[s.root]);

  // Lists: their elements are payload offsets that the loader relocates itself, so they get no
  // relocation entries; the array pointers do.
  std::vector<int32_t> objects = s.objectList, cameras = s.cameraList, lights = s.lightList;
  // Default lists hold every mesh index in order, plus camera and light node indices in node
  // order.
  if (!s.explicitLists) {
    objects.clear();
    for (size_t m = 0; m < s.meshes.size(); ++m) objects.push_back(int32_t(m));
    for (size_t i = 0; i < s.nodes.size(); ++i) {
      if (s.nodes[i].type == KYRW_NODE_CAMERA) cameras.push_back(int32_t(i));
      if (s.nodes[i].type == KYRW_NODE_LIGHT) lights.push_back(int32_t(i));
    }
  }
  auto list = [&](const std::vector<int32_t>& items, const std::vector<uint32_t>& targets, uint32_t arrayField,
                  uint32_t countField, uint32_t* arrayAt) {
    *arrayAt = items.empty() ? 0 : img.alloc(4 * items.size());
    // Each index is turned into a payload offset through `targets`: a camera list {3} stores
    // lay.nodes[3].
    for (size_t k = 0; k < items.size(); ++k) img.put32(*arrayAt + 4 * uint32_t(k), targets[items[k]]);
    img.putPtr(lay.lists + arrayField, *arrayAt);
    img.put32(lay.lists + countField, uint32_t(items.size()));
  };
  // The lists record holds the object, camera and light arrays at +0, +8 and +12, and their counts
  // at +16, +24 and +28.
  list(objects, lay.meshes, 0, 16, &lay.objectArray);
  list(cameras, lay.nodes, 8, 24, &lay.cameraArray);
  list(lights, lay.nodes, 12, 28, &lay.lightArray);
  img.putPtr(lay.scene + 16, lay.lists);

  *out = std::move(img);
  if (layout) *layout = std::move(lay);
  return true;
}

// ---- container and files --------------------------------------------------------------------

static void append32(std::vector<uint8_t>& out, uint32_t v) {
  // Writes the word least significant byte first, whatever the host's byte order.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> kyrw_container(const kyrw_image& image, const kyrw_containerOptions& o) {
  std::vector<uint32_t> entries = image.relocs;
  if (o.sort) std::sort(entries.begin(), entries.end());
  std::vector<uint8_t> out;
  out.reserve(16 + image.bytes.size() + 4 * entries.size());
  append32(out, o.magic);
  // By default R is the payload size, the payload offset where the relocation table starts.
  append32(out, uint32_t(o.relocOffset >= 0 ? o.relocOffset : int64_t(image.bytes.size())));
  out.insert(out.end(), image.bytes.begin(), image.bytes.end());
  // By default N counts the listed entries plus the unused first entry, so 5 relocations give N =
  // 6.
  const int64_t n = o.count >= 0 ? o.count : int64_t(entries.size()) + 1;
  append32(out, uint32_t(n));
  if (n >= 1) {
    append32(out, o.firstEntry);
    // The entries written are capped at both N - 1 and the entries available: N = 10 with 3
    // relocations writes N, the first entry and 3 entries.
    const size_t listed = std::min<size_t>(size_t(n - 1), entries.size());
    for (size_t i = 0; i < listed; i++) append32(out, entries[i]);
  }
  return out;
}

bool kyrw_serialize(const kyrw_scene& scene, std::vector<uint8_t>* bytes, std::string* error) {
  kyrw_image img;
  if (!kyrw_build(scene, &img, error)) return false;
  *bytes = kyrw_container(img);
  return true;
}

bool kyrw_writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failing close also counts, since buffered
  // data may only fail there; the message comes from errno.
  if (std::fclose(f) != 0 || !ok) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}
