// Scene file checks: every record and array the engine follows is placed once in a map of
// spans; a byte belongs to one kind of record, and records of one kind overlap only in step
// (a shared record), never shifted against each other. Faults are collected with their place.
#include "format/kyrcheck.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "format/container.h"
#include "format/kyr.h"

// Validates a scene file for the engine and gathers faults instead of stopping at the first one.
// kyr_checkFile rejects bad sizes and magic, copies the file into a 4-byte aligned buffer, and
// relocates the container against a fixed base. kyr_fixLists then adds that base to every entry of
// the camera, mesh and light lists. After that, a Checker walks the payload in a fixed order: the
// scene record, materials, the mesh list, the node tree from the root, and finally the camera and
// light lists. Every fault carries a dotted place that kyr_faultText puts before its text.
std::string kyr_faultText(const kyr_fault& fault) { return fault.place + ": " + fault.text; }

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // vsnprintf always terminates the buffer, so a message longer than 299 characters is cut short
  // rather than overrunning it.
  char text[300];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

// The largest of n indices read as unsigned (a negative one is huge). Every face index of a
// scene passes through here once at load, so it is built for the vector units the machine has.
__attribute__((target_clones("avx2", "sse4.1", "default"))) uint32_t maxIndex(const int32_t* p, uint32_t n) {
  uint32_t high = 0;
  // The cast turns a negative index into a value of at least 0x80000000, so one comparison against
  // a count catches both negative and too-large indices.
  for (uint32_t i = 0; i < n; ++i) high = std::max(high, static_cast<uint32_t>(p[i]));
  return high;
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  // memcpy reads four bytes in host order with no alignment requirement.
  std::memcpy(&v, p, 4);
  return v;
}

// Record kinds of the span map.
enum Kind : uint16_t {
  // Each value indexes kindNames, and K_COUNT sizes that table, so both lists must keep the same
  // order.
  K_NONE, K_SCENE, K_LISTS, K_NODE, K_NODE_PTRS, K_OBJECT_PTRS, K_MATERIAL_PTRS, K_TEXTURE_PTRS,
  K_MATERIAL, K_TEXTURE, K_OBJECT, K_FACES, K_TFACES, K_VERTS, K_FNORMALS, K_VNORMALS, K_TVERTS,
  K_TRACKS, K_TCB_KEYS, K_ROTATION_KEYS, K_LINEAR_KEYS, K_CAMERA, K_LIGHT, K_STRING, K_COUNT
};
const char* const kindNames[K_COUNT] = {
    "nothing", "the scene record", "the lists record", "a node record", "an array of node pointers",
    "an array of mesh pointers", "an array of material pointers", "an array of texture pointers",
    "a material record", "a texture record", "a mesh record", "a mesh's faces", "a mesh's texture faces",
    "a mesh's vertices", "a mesh's face normals", "a mesh's vertex normals", "a mesh's texture coordinates",
    "a track array", "TCB keys", "rotation keys", "linear keys", "a camera record", "a light record",
    "a string"};

// What a track holds, which decides its valid key types and key record.
enum Role { ROLE_VECTOR, ROLE_ROTATION, ROLE_FLOAT };
// Indexed by Role. The node and camera name tables are indexed by track position and must line up
// with the roles arrays in checkNode and checkCameraAndLightLists.
const char* const roleNames[] = {"position, target or scale", "rotation", "fov or roll"};
const char* const nodeTrackNames[NODE_TRACKS] = {"position", "rotation", "scale"};
const char* const cameraTrackNames[CAMERA_TRACKS] = {"position", "target", "fov", "roll"};

class Checker {
 public:
  // A maxFaults of 0 is treated as 1, so the first fault is always kept.
  Checker(const uint8_t* payload, uint32_t size, uint32_t base, size_t maxFaults)
      : p_(payload), size_(size), base_(base), max_(maxFaults ? maxFaults : 1) {}

  // Camera and light lists come after the tree so listNode can skip nodes the tree already
  // checked. The mesh list comes before the tree, so a mesh reached from both is checked once
  // under its list place.
  std::vector<kyr_fault> run() {
    if (size_ < sizeof(scenet)) {
      fault("scene", format("the payload (%u bytes) is too short for the scene record (40 bytes)", size_));
      return faults_;
    }
    mark("scene", 0, sizeof(scenet), K_SCENE, sizeof(scenet) / 4);
    checkMaterials();
    uint32_t lists;
    if (place("scene.lists", u32(offsetof(scenet, lists)), sizeof(sceneListst), true, &lists) &&
        mark("scene.lists", lists, sizeof(sceneListst), K_LISTS, sizeof(sceneListst) / 4))
      checkObjectList(lists);
    uint32_t root;
    if (place("scene.root", u32(offsetof(scenet, root)), sizeof(nodet), true, &root) && !full())
      checkNode("scene.root", root, 0);
    // lists is NONE only when place failed. If only the mark failed, the record is still in
    // bounds, so its camera and light lists are still read.
    if (lists != NONE && !full()) checkCameraAndLightLists(lists);
    return faults_;
  }

 private:
  // Offset 0 is the scene record, so an unresolved offset needs a value no real offset can take.
  static constexpr uint32_t NONE = 0xFFFFFFFFu;

  const uint8_t* p_;
  uint32_t size_, base_;
  size_t max_;
  struct Span {
    uint64_t end;
    Kind kind;
  };
  // Ends are 64-bit so that a span reaching exactly the end of a 4 GiB payload does not wrap.
  std::map<uint32_t, Span> spans_;  // start -> span of one kind, disjoint
  std::vector<kyr_fault> faults_;
  // Numbers follow visit order. Revisiting a node finds it here, which is how cycles and shared
  // children are detected.
  std::unordered_map<uint32_t, int> nodes_;        // node offset -> its number in messages
  // Offsets already checked, so a mesh or material referenced several times is walked only once.
  std::unordered_set<uint32_t> objects_, materials_;

  // Once full, fault() drops further faults and the loops stop early.
  bool full() const { return faults_.size() >= max_; }
  void fault(const std::string& place, const std::string& text) {
    if (!full()) faults_.push_back({place, text});
  }
  // No bounds check here; callers pass only offsets that place has shown to be inside the payload.
  uint32_t u32(uint32_t off) const { return load32(p_ + off); }
  int32_t i32(uint32_t off) const { return static_cast<int32_t>(u32(off)); }

  // Resolves pointer value v to the payload offset of `bytes` bytes aligned to `align`. A null
  // pointer gives NONE, a fault too when `required`. Any other failure is a fault and NONE.
  bool place(const std::string& where, uint32_t v, uint64_t bytes, bool required, uint32_t* off,
             uint32_t align = 4) {
    *off = NONE;
    if (v == 0) {
      if (required) fault(where, "is null");
      return false;
    }
    // The subtraction is unsigned, so a value below base wraps to a huge offset that the next test
    // rejects. With base 0x1000 and v 0x800, o is 0xFFFFF800.
    const uint32_t o = v - base_;
    if (o >= size_) {
      fault(where, format("points outside the payload (offset 0x%x, payload %u bytes)", o, size_));
      return false;
    }
    if (o % align) {
      fault(where, format("is not %u-byte aligned (offset 0x%x)", align, o));
      return false;
    }
    // No underflow is possible because o < size_. bytes is 64-bit, so a count times a record size
    // cannot overflow before this test.
    if (bytes > uint64_t(size_ - o)) {
      fault(where, format("needs %llu bytes at offset 0x%x, but the payload ends %u bytes later",
                          static_cast<unsigned long long>(bytes), o, size_ - o));
      return false;
    }
    *off = o;
    return true;
  }

  // Places [off, off + bytes) as `kind`: it may overlap only places of the same kind, and
  // records (recordWords > 0) only in step with them, so one byte always has one meaning.
  // Overlapping places of one kind are merged; the map holds disjoint spans.
  bool mark(const std::string& where, uint32_t off, uint64_t bytes, Kind kind, uint32_t recordWords) {
    // An empty place occupies nothing and always succeeds.
    if (bytes == 0) return true;
    const uint64_t start = off, end = off + bytes;
    const uint32_t period = 4 * recordWords;
    auto first = spans_.upper_bound(off);
    // upper_bound gives the first span starting after off, so the span before it is also included
    // when it reaches past off. For example, a span [0x100, 0x140) and off 0x120 step back to that
    // span.
    if (first != spans_.begin() && std::prev(first)->second.end > start) --first;
    auto it = first;
    // Spans ending exactly at start are not visited, so adjacent spans stay separate and are not
    // merged.
    for (; it != spans_.end() && it->first < end; ++it) {
      const Span& span = it->second;
      const uint32_t at = std::max(off, it->first);
      if (span.kind != kind) return overlap(where, at, kind, span.kind, false);
      // Merged spans keep the phase of their first record, so comparing starts is enough. With
      // 40-byte records, a span at 0x128 against off 0x100 differs by 40 and passes, while 0x120
      // differs by 32 and counts as shifted. With period 0 (arrays), any same-kind overlap merges.
      if (period && (int64_t(it->first) - int64_t(off)) % period != 0) return overlap(where, at, kind, kind, true);
    }
    // On any failure above, the map is left untouched. On success, every overlapped span is
    // replaced by one union, e.g. [0x100, 0x128) plus [0x110, 0x138) becomes [0x100, 0x138).
    uint64_t newStart = start, newEnd = end;
    if (first != it) {
      newStart = std::min<uint64_t>(newStart, first->first);
      newEnd = std::max<uint64_t>(newEnd, std::prev(it)->second.end);
      spans_.erase(first, it);
    }
    spans_.emplace(static_cast<uint32_t>(newStart), Span{newEnd, kind});
    return true;
  }
  bool overlap(const std::string& where, uint32_t at, Kind kind, Kind other, bool shifted) {
    if (shifted)
      fault(where, format("overlaps another %s at offset 0x%x, shifted against it", kindNames[kind] + 2, at));
    else
      fault(where, format("%s overlaps %s at offset 0x%x", kindNames[kind], kindNames[other], at));
    // It always returns false, so callers can return its result directly.
    return false;
  }

  // A zero-terminated string inside the payload; returns its length or -1.
  int64_t string(const std::string& where, uint32_t v, bool required, uint32_t* off) {
    // Strings need no alignment, so align is 1.
    if (!place(where, v, 1, required, off, 1)) return -1;
    // The search is bounded by the payload end, so an unterminated string is reported here and
    // never read past.
    const void* end = std::memchr(p_ + *off, 0, size_ - *off);
    if (!end) {
      fault(where, format("the string at offset 0x%x does not end inside the payload", *off));
      return -1;
    }
    const int64_t len = static_cast<const uint8_t*>(end) - (p_ + *off);
    // The terminator is marked too. Strings have period 0, so two pointers into the same bytes,
    // even one into the middle of another, merge quietly.
    if (!mark(where, *off, uint64_t(len) + 1, K_STRING, 0)) return -1;
    return len;
  }

  // An array of `count` pointers at pointer value v; count must not be negative.
  bool pointerArray(const std::string& where, uint32_t v, int32_t count, const char* countName, Kind kind,
                    uint32_t* off) {
    *off = NONE;
    if (count < 0) {
      fault(where, format("%s is negative (%d)", countName, count));
      return false;
    }
    // With zero entries the pointer is not examined at all, even when it is invalid. The false
    // return and NONE just tell callers to skip their loop.
    if (count == 0) return false;
    // The count is cast to unsigned before multiplying, so the size is computed in 64 bits. The
    // largest count gives about 8 GiB, which place rejects.
    return place(where, v, 4ull * uint32_t(count), true, off) && mark(where, *off, 4ull * uint32_t(count), kind, 0);
  }

  // ---- materials and textures ----

  void checkMaterials() {
    const int32_t n = i32(offsetof(scenet, numMaterials));
    uint32_t arr;
    if (!pointerArray("scene.materials", u32(offsetof(scenet, materials)), n, "numMaterials", K_MATERIAL_PTRS, &arr))
      return;
    for (int32_t i = 0; i < n && !full(); ++i) {
      const uint32_t v = u32(arr + 4 * i);
      // Null entries in the material list are allowed and skipped without a fault.
      if (v) checkMaterial(format("materials[%d]", i), v);
    }
  }

  void checkMaterial(const std::string& where, uint32_t v) {
    uint32_t m;
    // A material offset seen before returns silently, so shared materials are checked and marked
    // only once.
    if (!place(where, v, sizeof(materialt), true, &m) || !materials_.insert(m).second) return;
    if (!mark(where, m, sizeof(materialt), K_MATERIAL, sizeof(materialt) / 4)) return;
    const int32_t n = i32(m + offsetof(materialt, numTextures));
    uint32_t arr;
    if (!pointerArray(where + ".textures", u32(m + offsetof(materialt, textures)), n, "numTextures", K_TEXTURE_PTRS,
                      &arr))
      return;
    for (int32_t j = 0; j < n && !full(); ++j) {
      const uint32_t tv = u32(arr + 4 * j);
      // Null texture entries are skipped without a fault, as in the material list.
      if (!tv) continue;
      const std::string tw = format("%s.textures[%d]", where.c_str(), j);
      uint32_t t;
      if (!place(tw, tv, sizeof(texturet), true, &t) || !mark(tw, t, sizeof(texturet), K_TEXTURE, sizeof(texturet) / 4))
        continue;
      uint32_t s;
      const int64_t len = string(tw + ".fileName", u32(t + offsetof(texturet, fileName)), false, &s);
      if (len < 0) continue;
      // A name whose first extension begins with 'a' is a video: preparation rewrites the two
      // characters after that 'a' into "v" and a terminator, so they must belong to the string.
      const char* path = reinterpret_cast<const char*>(p_ + s);
      const char* name = std::strrchr(path, '\\');
      name = name ? name + 1 : path;
      const char* dot = std::strchr(name, '.');
      // dot + 2 must not lie past the terminator. For "clip.a", the dot is at 4 and len is 6; 4 +
      // 3 > 6 is a fault. For "clip.av", 7 > 7 is false, so the rewrite stays inside the string.
      // Only the part after the last backslash is searched, so dots in folder names are ignored.
      if (dot && dot[1] == 'a' && (dot + 3) - path > len)
        fault(tw + ".fileName", format("\"%s\" names a video, but its extension is too short to become .dv", path));
    }
  }

  // ---- meshes ----

  void checkObjectList(uint32_t lists) {
    const int32_t n = i32(lists + offsetof(sceneListst, numObjects));
    uint32_t arr;
    if (!pointerArray("lists.objects", u32(lists + offsetof(sceneListst, objects)), n, "numObjects", K_OBJECT_PTRS, &arr))
      return;
    // Unlike material entries, a null mesh entry is a fault here.
    for (int32_t i = 0; i < n && !full(); ++i) checkObject(format("objects[%d]", i), u32(arr + 4 * i), true);
  }

  void checkObject(const std::string& where, uint32_t v, bool required) {
    uint32_t o;
    // Mesh pointers are required from the list but optional from a node. Either way, each mesh
    // offset is walked only once.
    if (!place(where, v, sizeof(objectt), required, &o) || !objects_.insert(o).second) return;
    if (!mark(where, o, sizeof(objectt), K_OBJECT, sizeof(objectt) / 4)) return;
    const int32_t nf = i32(o + offsetof(objectt, numFaces));
    const int32_t nv = i32(o + offsetof(objectt, numVerts));
    if (nf < 0) fault(where + ".numFaces", format("is negative (%d)", nf));
    if (nv < 0) fault(where + ".numVerts", format("is negative (%d)", nv));
    if (nv > KYR_MAX_VERTS)
      fault(where + ".numVerts", format("%d vertices are more than the engine's limit of %d", nv, KYR_MAX_VERTS));
    // All three count faults are reported before giving up on this mesh.
    if (nf < 0 || nv < 0 || nv > KYR_MAX_VERTS) return;
    // Faces and vertices are 12 bytes each (three 32-bit values). These extents are reused for the
    // normals and the texture faces.
    const uint64_t faceBytes = 12ull * uint32_t(nf), vertBytes = 12ull * uint32_t(nv);

    uint32_t faces = NONE;
    if (nf > 0 && (!place(where + ".faces", u32(o + offsetof(objectt, faces)), faceBytes, true, &faces) ||
                   !mark(where + ".faces", faces, faceBytes, K_FACES, 0)))
      faces = NONE;
    uint32_t a;
    if (nv > 0 && place(where + ".verts", u32(o + offsetof(objectt, verts)), vertBytes, true, &a))
      mark(where + ".verts", a, vertBytes, K_VERTS, 0);
    const uint32_t vn = u32(o + offsetof(objectt, vnormals));
    if (nv > 0 && place(where + ".vnormals", vn, vertBytes, false, &a)) mark(where + ".vnormals", a, vertBytes, K_VNORMALS, 0);
    const uint32_t fn = u32(o + offsetof(objectt, fnormals));
    if (nf > 0 && place(where + ".fnormals", fn, faceBytes, false, &a)) mark(where + ".fnormals", a, faceBytes, K_FNORMALS, 0);
    if (nf > 0 && !fn && !vn)
      fault(where + ".fnormals", "is null and so are the vertex normals: preparation builds these from the face normals");
    if (nf == 0 || faces == NONE) return;
    const int32_t* f = reinterpret_cast<const int32_t*>(p_ + faces);
    const uint32_t count = 3u * uint32_t(nf);
    // The quick maximum handles the common case. Only when it fails does the scan run to report
    // the first bad index. With numVerts 8, an index of -1 reads as 0xFFFFFFFF and is caught.
    uint32_t high = maxIndex(f, count);
    if (high >= uint32_t(nv)) {
      for (uint32_t i = 0; i < count; ++i)
        if (static_cast<uint32_t>(f[i]) >= uint32_t(nv)) {
          fault(format("%s.faces[%u]", where.c_str(), i), format("vertex index %d is not below numVerts %d", f[i], nv));
          break;
        }
      return;
    }

    // Texture coordinates: the array's extent is what the largest index asks for.
    uint32_t tfaces;
    // Without texture faces, the face indices themselves select texture coordinates, so high stays
    // the faces' maximum.
    const int32_t* tf = f;
    if (place(where + ".tfaces", u32(o + offsetof(objectt, tfaces)), faceBytes, false, &tfaces)) {
      if (!mark(where + ".tfaces", tfaces, faceBytes, K_TFACES, 0)) return;
      tf = reinterpret_cast<const int32_t*>(p_ + tfaces);
      high = maxIndex(tf, count);
      // Texture indices have no upper limit of their own. Only negative ones, which read above
      // 0x7FFFFFFF, are faults; the largest one sizes the coordinate array instead.
      if (high > 0x7FFFFFFFu) {
        for (uint32_t i = 0; i < count; ++i)
          if (tf[i] < 0) {
            fault(format("%s.tfaces[%u]", where.c_str(), i), format("texture vertex index %d is negative", tf[i]));
            break;
          }
        return;
      }
    } else if (tfaces == NONE && u32(o + offsetof(objectt, tfaces)) != 0) {
      // A non-null texture-face pointer that place rejected already has a fault. The coordinate
      // extent is then unknown, so the coordinates are not checked.
      return;
    }
    // Each coordinate is 8 bytes: a largest index of 5 needs 6 coordinates, 48 bytes. 64-bit math
    // keeps 0x7FFFFFFF + 1 from wrapping.
    const uint64_t uvBytes = 8ull * (uint64_t(high) + 1);
    if (place(where + ".tverts", u32(o + offsetof(objectt, tverts)), uvBytes, false, &a))
      mark(where + ".tverts", a, uvBytes, K_TVERTS, 0);
  }

  // ---- nodes ----

  void checkNode(const std::string& where, uint32_t n, int depth) {
    const int number = static_cast<int>(nodes_.size());
    // The number is recorded before marking, so a node whose record fails is still recognized when
    // reached again. Faults on the record itself use the pointer's place; later faults use the
    // node's number.
    nodes_.emplace(n, number);
    const std::string me = format("nodes[%d]", number);
    if (!mark(where, n, sizeof(nodet), K_NODE, sizeof(nodet) / 4)) return;
    uint32_t s;
    // The name is optional. Its faults are recorded, and the length is not needed.
    string(me + ".name", u32(n + offsetof(nodet, name)), false, &s);
    const int32_t type = i32(n + offsetof(nodet, type));
    if (type == NODE_MESH) checkObject(me + ".object", u32(n + offsetof(nodet, object)), false);
    // Only transform and mesh nodes have their three node tracks read here. Camera tracks are read
    // through the camera list.
    if (type == NODE_TRANSFORM || type == NODE_MESH) {
      static const Role roles[NODE_TRACKS] = {ROLE_VECTOR, ROLE_ROTATION, ROLE_VECTOR};
      checkTracks(me, u32(n + offsetof(nodet, tracks)), NODE_TRACKS, roles, nodeTrackNames);
    }
    const int32_t count = i32(n + offsetof(nodet, numChildren));
    uint32_t arr;
    if (!pointerArray(me + ".children", u32(n + offsetof(nodet, children)), count, "numChildren", K_NODE_PTRS, &arr))
      return;
    for (int32_t i = 0; i < count && !full(); ++i) {
      const std::string cw = format("%s.children[%d]", me.c_str(), i);
      uint32_t c;
      if (!place(cw, u32(arr + 4 * i), sizeof(nodet), true, &c)) continue;
      auto seen = nodes_.find(c);
      // nodes_ holds every node reached so far from anywhere, so this catches a child shared
      // between branches as well as a cycle.
      if (seen != nodes_.end()) {
        fault(cw, format("is nodes[%d] again: the tree has a cycle or a node with two parents", seen->second));
        continue;
      }
      // The root has depth 0, so accepted nodes have depths 0 through KYR_MAX_DEPTH - 1.
      if (depth + 1 >= KYR_MAX_DEPTH) {
        fault(cw, format("lies deeper than %d levels", KYR_MAX_DEPTH));
        continue;
      }
      checkNode(cw, c, depth + 1);
    }
  }

  void checkTracks(const std::string& node, uint32_t v, int count, const Role* roles, const char* const* names) {
    uint32_t tracks;
    const std::string where = node + ".tracks";
    // Tracks are 20-byte records marked in step (period 5 words). If a camera node was already
    // read as a transform node, the same array is marked again at four records; both marks start
    // together, so they merge.
    if (!place(where, v, 20ull * count, false, &tracks) || !mark(where, tracks, 20ull * count, K_TRACKS, 5)) return;
    for (int i = 0; i < count && !full(); ++i) {
      const uint32_t t = tracks + 20 * i;
      const std::string tw = format("%s[%d]", where.c_str(), i);
      const int32_t n = i32(t + offsetof(trackt, numKeys));
      const int32_t type = i32(t + offsetof(trackt, keyType));
      if (n < 0) {
        fault(tw + ".numKeys", format("is negative (%d)", n));
        continue;
      }
      if (n == 0) continue;
      const bool linear = type == KEY_LINEAR;
      // TCB keys fit every role, and linear keys fit only vector roles. So a rotation, fov or roll
      // track with KEY_LINEAR is a fault.
      if (type != KEY_TCB && !(linear && roles[i] == ROLE_VECTOR)) {
        fault(tw + ".keyType", format("%d is not a key type for a %s track (%s)", type, names[i], roleNames[roles[i]]));
        continue;
      }
      const uint32_t size = linear ? sizeof(bezierKeyt) : sizeof(tcbKeyt);
      // The key size sets both the byte count and the record period. Rotation TCB keys get their
      // own kind, so they never share bytes with vector or float TCB keys.
      const Kind kind = linear ? K_LINEAR_KEYS : roles[i] == ROLE_ROTATION ? K_ROTATION_KEYS : K_TCB_KEYS;
      uint32_t keys;
      // Once a track has keys, its key pointer is required.
      if (place(tw + ".keys", u32(t + offsetof(trackt, keys)), uint64_t(size) * uint32_t(n), true, &keys))
        mark(tw + ".keys", keys, uint64_t(size) * uint32_t(n), kind, size / 4);
    }
  }

  // Nodes reached through the lists: the camera list's nodes are read as cameras (camerat and
  // four tracks), the light list's as lights. A list node outside the tree is checked as a node.
  uint32_t listNode(const std::string& where, uint32_t v) {
    uint32_t n;
    if (!place(where, v, sizeof(nodet), true, &n)) return NONE;
    // A node outside the tree is walked as a new root at depth 0 and gets the next number.
    if (!nodes_.count(n)) checkNode(where, n, 0);
    return n;
  }

  void checkCameraAndLightLists(uint32_t lists) {
    const int32_t nc = i32(lists + offsetof(sceneListst, numCameras));
    uint32_t arr;
    // List arrays share the kind of children arrays, so a list may overlap a children array
    // without a fault.
    if (pointerArray("lists.cameras", u32(lists + offsetof(sceneListst, cameras)), nc, "numCameras", K_NODE_PTRS, &arr)) {
      for (int32_t i = 0; i < nc && !full(); ++i) {
        const std::string where = format("lists.cameras[%d]", i);
        const uint32_t n = listNode(where, u32(arr + 4 * i));
        if (n == NONE) continue;
        uint32_t c;
        // The object is read as a camera record whatever the node's type. It is optional here,
        // while a light's object is required.
        if (place(where + ".object", u32(n + offsetof(nodet, object)), sizeof(camerat), false, &c))
          mark(where + ".object", c, sizeof(camerat), K_CAMERA, sizeof(camerat) / 4);
        static const Role roles[CAMERA_TRACKS] = {ROLE_VECTOR, ROLE_VECTOR, ROLE_FLOAT, ROLE_FLOAT};
        checkTracks(where, u32(n + offsetof(nodet, tracks)), CAMERA_TRACKS, roles, cameraTrackNames);
      }
    }
    const int32_t nl = i32(lists + offsetof(sceneListst, numLights));
    if (pointerArray("lists.lights", u32(lists + offsetof(sceneListst, lights)), nl, "numLights", K_NODE_PTRS, &arr)) {
      for (int32_t i = 0; i < nl && !full(); ++i) {
        const std::string where = format("lists.lights[%d]", i);
        const uint32_t n = listNode(where, u32(arr + 4 * i));
        if (n == NONE) continue;
        uint32_t l;
        if (place(where + ".object", u32(n + offsetof(nodet, object)), sizeof(lightt), true, &l))
          mark(where + ".object", l, sizeof(lightt), K_LIGHT, sizeof(lightt) / 4);
      }
    }
  }
};

}  // namespace

bool kyr_fixLists(uint8_t* payload, uint32_t size, uint32_t base, std::vector<kyr_fault>* faults) {
  // Only faults added during this call decide the result; earlier entries in the vector do not
  // count.
  const size_t before = faults->size();
  auto fault = [&](const char* place, const std::string& text) { faults->push_back({place, text}); };
  if (size < sizeof(scenet)) {
    fault("scene", format("the payload (%u bytes) is too short for the scene record (40 bytes)", size));
    return false;
  }
  const uint32_t v = load32(payload + offsetof(scenet, lists));
  // As in place, a value below base wraps to a huge offset that the bounds test rejects.
  const uint32_t lists = v - base;
  if (v == 0) {
    fault("scene.lists", "is null");
    return false;
  }
  if (lists >= size || lists % 4 || size - lists < sizeof(sceneListst)) {
    fault("scene.lists", format("does not hold a lists record inside the payload (offset 0x%x, payload %u bytes)",
                                lists, size));
    return false;
  }
  // Read every extent before writing anything: an array may overlap the lists record itself.
  struct arrayt {
    const char* name;
    uint32_t arrayField, countField, off;
    int32_t count;
  } arrays[3] = {{"lists.cameras", offsetof(sceneListst, cameras), offsetof(sceneListst, numCameras), 0, 0},
                 {"lists.objects", offsetof(sceneListst, objects), offsetof(sceneListst, numObjects), 0, 0},
                 {"lists.lights", offsetof(sceneListst, lights), offsetof(sceneListst, numLights), 0, 0}};
  for (arrayt& a : arrays) {
    // off is derived even for empty or negative counts, but it is only used below for arrays whose
    // count passed every test.
    a.count = static_cast<int32_t>(load32(payload + lists + a.countField));
    const uint32_t p = load32(payload + lists + a.arrayField);
    a.off = p - base;
    if (a.count < 0) {
      fault(a.name, format("count is negative (%d)", a.count));
    } else if (a.count > 0) {
      if (p == 0)
        fault(a.name, format("is null but holds %d entries", a.count));
      else if (a.off >= size || a.off % 4 || uint64_t(size - a.off) < 4ull * uint32_t(a.count))
        fault(a.name, format("the array of %d entries does not fit inside the payload (offset 0x%x, payload %u bytes)",
                             a.count, a.off, size));
    }
  }
  // Any fault means nothing is written, so the payload is left as it was.
  if (faults->size() != before) return false;
  for (const arrayt& a : arrays)
    for (int32_t i = 0; i < a.count; ++i) {
      uint8_t* e = payload + a.off + 4 * uint32_t(i);
      // Each entry gets base added, so an entry of 0x200 becomes 0x1200 when base is 0x1000. The
      // Checker later subtracts base again.
      const uint32_t fixed = load32(e) + base;
      std::memcpy(e, &fixed, 4);
    }
  return true;
}

std::vector<kyr_fault> kyr_checkScene(const uint8_t* payload, uint32_t size, uint32_t base, size_t maxFaults) {
  // The payload must already hold pointer values relative to base, as kyr_fixLists leaves them.
  return Checker(payload, size, base, maxFaults).run();
}

bool kyr_checkFile(const uint8_t* file, size_t size, std::vector<kyr_fault>* faults, size_t maxFaults) {
  const size_t before = faults->size();
  // The upper limit keeps the size within 32 bits for the cast passed to container_relocate.
  if (size < CONTAINER_MINIMUM || size > 0xFFFFFFF0u) {
    faults->push_back({"container", format("%zu bytes are not a scene file", size)});
    return false;
  }
  if (load32(file) != KYR_MAGIC) {
    faults->push_back({"container", "the file does not start with \"KYR!\""});
    return false;
  }
  // The vector zero-fills the rounding bytes. The aligned copy is what lets checkObject read face
  // indices as int32_t arrays.
  std::vector<uint32_t> words((size + 3) / 4);  // 4-byte aligned copy
  uint8_t* copy = reinterpret_cast<uint8_t*>(words.data());
  std::memcpy(copy, file, size);
  // Any base that is a multiple of 4 and not 0 gives the same verdict; the engine uses the
  // payload's arena offset.
  const uint32_t base = 0x1000;
  uint32_t payloadSize = 0;
  char why[200];
  if (!container_relocate(copy, static_cast<uint32_t>(size), base, &payloadSize, why, sizeof why)) {
    // The text container_relocate leaves in why becomes the fault.
    faults->push_back({"container", why});
    return false;
  }
  // The list entries must be rebased before the Checker follows them.
  if (!kyr_fixLists(copy + CONTAINER_PAYLOAD, payloadSize, base, faults)) return false;
  // maxFaults limits only the Checker's faults; the earlier stages return after one fault each.
  std::vector<kyr_fault> found = kyr_checkScene(copy + CONTAINER_PAYLOAD, payloadSize, base, maxFaults);
  faults->insert(faults->end(), found.begin(), found.end());
  // The result is true only when this call added no fault.
  return faults->size() == before;
}
