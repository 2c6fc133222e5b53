// Model import through Assimp. Assimp's transforms are T·R·S on column vectors (scale first,
// then rotate); the engine rotates first and scales along the rotated axes. The two agree for
// a uniform scale; a node whose scale is not uniform and whose rotation is not the identity
// becomes two engine nodes, an outer one with position and rotation and an inner one with
// the scale, which holds the meshes and the children.
#include "modelimport.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <cmath>
#include <cstdio>
#include <set>

#include "primitives.h"

namespace {

// Rate that frameOf converts Assimp tick times into scene frames; with 25 ticks per second, a key
// at tick 50 lies at 2 seconds and becomes frame 60.
const double FRAMES_PER_SECOND = 30.0;

// Carries the message from fail; kyrc_importModel catches it around the node walk and the channels
// and returns it as the error, so any check deep inside mesh, material or node stops the whole
// import.
struct failure {
  std::string message;
};
[[noreturn]] void fail(const std::string& m) { throw failure{m}; }

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

bool finite3(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Adding 0.0f turns a negative zero into positive zero under IEEE rounding, so values such as -0
// never reach the scene; every other value passes through unchanged.
kyrc_vec3 vec(const aiVector3D& v) {
  kyrc_vec3 r;
  r.x = v.x + 0.0f;
  r.y = v.y + 0.0f;
  r.z = v.z + 0.0f;
  return r;
}

// The tolerance is relative to the largest magnitude: for (2, 2, 2.00001) it is 2e-5, the
// differences are at most 1e-5, so the scale counts as uniform. An all-zero scale gives a
// tolerance of 0 and equal components, so it counts as uniform too.
bool uniform(const aiVector3D& s) {
  const float e = 1e-5f * std::max(std::fabs(s.x), std::max(std::fabs(s.y), std::fabs(s.z)));
  return std::fabs(s.x - s.y) <= e && std::fabs(s.y - s.z) <= e;
}

// Only |w| is tested because q and -q give the same rotation, so w = -1 is the identity as well;
// for a unit quaternion |w| near 1 forces x, y and z near 0.
bool identityRotation(const aiQuaternion& q) {
  return std::fabs(std::fabs(q.w) - 1.0f) < 1e-6f;
}

// Holds the state of one import: material and mesh caches so that an Assimp item used by several
// nodes becomes one scene entry, and nodeOf, filled by the node walk. The animation must be set
// before node runs because needsSplit reads it, and channels must run after node because it looks
// targets up in nodeOf.
struct importer {
  const kyrc_importOptions& options;
  kyrc_scene& scene;
  const aiScene* ai = nullptr;
  std::string modelName;  // the file's base name, for generated names
  std::map<unsigned, int> materialOf;   // Assimp material -> scene material
  std::map<unsigned, int> meshOf;       // Assimp mesh -> scene mesh (-1: skipped)
  // Per Assimp node name: the engine node that takes position and rotation, and the one that
  // takes the scale.
  std::map<std::string, std::pair<int, int>> nodeOf;
  const aiAnimation* animation = nullptr;
  std::set<std::string> splitNodes;     // nodes whose scale needs a node of its own
  // Totals for the closing progress line; mesh counts each kept mesh once, because later uses
  // return the cached index.
  size_t verts = 0, faces = 0, meshNodes = 0;

  importer(const kyrc_importOptions& o, kyrc_scene& s) : options(o), scene(s) {}

  void warn(const std::string& m) const {
    if (options.warn) options.warn(m);
  }

  // The parent must already be a valid index. push_back can move every node, so a kyrc_node
  // reference taken before this call must not be used after it; callers fetch nodes again by
  // index.
  int newNode(int parent, const std::string& name, int type) {
    kyrc_node n;
    n.name = name;
    n.type = type;
    scene.nodes.push_back(n);
    int index = int(scene.nodes.size() - 1);
    scene.nodes[size_t(parent)].children.push_back(index);
    return index;
  }

  // Returns an empty string when the material has no texture of this type, when it is embedded, or
  // when the name fails kyrc_textureNameProblem. The folder part is cut at the last / or \, and
  // the base name can be renamed through options.textures: "C:\tex\wood.png" becomes "wood.png",
  // which is returned but warned about because of its extension.
  std::string textureName(const aiMaterial* m, aiTextureType type, const std::string& what) {
    aiString path;
    if (m->GetTexture(type, 0, &path) != AI_SUCCESS) return "";
    std::string p = path.C_Str();
    if (p.empty()) return "";
    // A name starting with '*' is Assimp's reference to a texture stored inside the model file.
    if (p[0] == '*') {
      warn("material " + inQuotes(m->GetName().C_Str()) + ": its " + what +
           " is embedded in the model file; the engine reads textures from data/ only, so it is left out");
      return "";
    }
    size_t cut = p.find_last_of("/\\");
    std::string base = cut == std::string::npos ? p : p.substr(cut + 1);
    auto mapped = options.textures.find(base);
    std::string name = mapped != options.textures.end() ? mapped->second : base;
    std::string problem = kyrc_textureNameProblem(name, false);
    if (!problem.empty()) {
      warn("material " + inQuotes(m->GetName().C_Str()) + ": " + what + " " + inQuotes(name) + " " + problem +
           "; left out (map it to another name with \"textures\")");
      return "";
    }
    size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Lower-cased so that "WOOD.JPG" passes the extension test.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "jpg" && ext != "jpeg" && ext != "tga")
      warn("material " + inQuotes(m->GetName().C_Str()) + ": the engine loads JPEG and TGA textures only; " +
           inQuotes(name) + " will not load (convert it and map the name with \"textures\")");
    return name;
  }

  // A non-negative options.material replaces every model material and nothing is added to the
  // scene. Otherwise each Assimp material is converted once, named "model-file:material", and its
  // index is cached.
  int material(unsigned index) {
    if (options.material >= 0) return options.material;
    auto found = materialOf.find(index);
    if (found != materialOf.end()) return found->second;
    const aiMaterial* m = ai->mMaterials[index];
    kyrc_material out;
    out.name = modelName + ":" + m->GetName().C_Str();
    aiColor4D c;
    if (m->Get(AI_MATKEY_COLOR_AMBIENT, c) == AI_SUCCESS) out.ambient[0] = c.r, out.ambient[1] = c.g, out.ambient[2] = c.b;
    if (m->Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) out.diffuse[0] = c.r, out.diffuse[1] = c.g, out.diffuse[2] = c.b;
    if (m->Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS)
      out.specular[0] = c.r, out.specular[1] = c.g, out.specular[2] = c.b;
    // Colour components that are not finite become 0, or 1 for alpha, so no NaN or infinity is
    // written into the scene.
    for (float* col : {out.ambient, out.diffuse, out.specular})
      for (int k = 0; k < 4; k++)
        if (!std::isfinite(col[k])) col[k] = k == 3 ? 1.0f : 0.0f;
    std::string colour = textureName(m, aiTextureType_DIFFUSE, "colour texture");
#ifdef AI_MATKEY_BASE_COLOR_TEXTURE
    // Used only where the Assimp headers define the base-colour key, and only when no diffuse
    // texture was found.
    if (colour.empty()) colour = textureName(m, aiTextureType_BASE_COLOR, "base colour texture");
#endif
    std::string opacity = textureName(m, aiTextureType_OPACITY, "opacity texture");
    // An opacity texture is kept only as the second entry, after a colour texture.
    if (!colour.empty()) {
      out.textures.push_back(colour);
      if (!opacity.empty()) out.textures.push_back(opacity);
    } else if (!opacity.empty()) {
      warn("material " + inQuotes(m->GetName().C_Str()) + ": an opacity texture without a colour texture is left out");
    }
    scene.materials.push_back(out);
    int at = int(scene.materials.size() - 1);
    materialOf[index] = at;
    return at;
  }

  // Returns the scene mesh index, or -1 for a mesh left out; both results are cached, so a skipped
  // mesh warns only once. The vertex limit is checked first, and non-triangle faces are skipped
  // because only triangles are drawn.
  int mesh(unsigned index) {
    auto found = meshOf.find(index);
    if (found != meshOf.end()) return found->second;
    const aiMesh* am = ai->mMeshes[index];
    // An unnamed mesh is named by its Assimp index, as "#3".
    std::string name = am->mName.length ? am->mName.C_Str() : "#" + std::to_string(index);
    kyrc_mesh m;
    m.name = name;
    if (am->mNumVertices > KYRC_MAX_VERTS)
      fail("mesh " + inQuotes(name) + " has " + std::to_string(am->mNumVertices) +
           " vertices; the engine takes at most " + std::to_string(KYRC_MAX_VERTS) + " per mesh");
    for (unsigned f = 0; f < am->mNumFaces; f++) {
      const aiFace& face = am->mFaces[f];
      if (face.mNumIndices != 3) continue;  // points and lines: not drawable
      for (unsigned k = 0; k < 3; k++) m.faces.push_back(int32_t(face.mIndices[k]));
    }
    // A mesh with no triangles or no vertices is left out with a warning rather than failing the
    // import.
    if (m.faces.empty() || am->mNumVertices == 0) {
      warn("mesh " + inQuotes(name) + " has no triangles; left out");
      meshOf[index] = -1;
      return -1;
    }
    if (am->HasBones())
      warn("mesh " + inQuotes(name) + " is skinned; the engine has no bones, so it stays in its rest pose");
    for (unsigned v = 0; v < am->mNumVertices; v++) {
      if (!finite3(am->mVertices[v]))
        fail("mesh " + inQuotes(name) + ": vertex " + std::to_string(v) + " is not a finite number");
      m.verts.push_back(vec(am->mVertices[v]));
    }
    if (am->HasNormals()) {
      for (unsigned v = 0; v < am->mNumVertices; v++) {
        aiVector3D n = am->mNormals[v];
        if (!finite3(n)) n = aiVector3D(0, 0, 0);  // Assimp marks normals it could not make so
        m.vnormals.push_back(vec(n));
      }
    }
    // Only the first UV set is taken, stored flat as u, v per vertex; non-finite coordinates
    // become 0.
    if (am->HasTextureCoords(0)) {
      for (unsigned v = 0; v < am->mNumVertices; v++) {
        const aiVector3D& t = am->mTextureCoords[0][v];
        m.tverts.push_back(std::isfinite(t.x) ? t.x : 0.0f);
        m.tverts.push_back(std::isfinite(t.y) ? t.y : 0.0f);
      }
    }
    kyrc_faceNormals(m);
    // A material index outside the file's range falls back to options.material, which may be
    // negative.
    m.material = am->mMaterialIndex < ai->mNumMaterials ? material(am->mMaterialIndex) : options.material;
    verts += m.verts.size();
    faces += m.faces.size() / 3;
    scene.meshes.push_back(std::move(m));
    int at = int(scene.meshes.size() - 1);
    meshOf[index] = at;
    return at;
  }

  // Whether a node's scale (static or animated) is not uniform while its rotation (static or
  // animated) is not the identity.
  bool needsSplit(const aiNode* n, const aiVector3D& s, const aiQuaternion& r) const {
    // Any single non-uniform scaling key or non-rotation-free rotation key in the node's channels
    // counts. For example, a static scale of (1, 2, 1) with an identity static rotation still
    // splits when a channel rotates the node by 90 degrees.
    bool scaled = !uniform(s), rotated = !identityRotation(r);
    if (animation) {
      for (unsigned c = 0; c < animation->mNumChannels; c++) {
        const aiNodeAnim* ch = animation->mChannels[c];
        if (std::string(ch->mNodeName.C_Str()) != n->mName.C_Str()) continue;
        for (unsigned k = 0; k < ch->mNumScalingKeys; k++) scaled = scaled || !uniform(ch->mScalingKeys[k].mValue);
        for (unsigned k = 0; k < ch->mNumRotationKeys; k++)
          rotated = rotated || !identityRotation(ch->mRotationKeys[k].mValue);
      }
    }
    return scaled && rotated;
  }

  // Adds one Assimp node, and recursively its children, under parent; the children hang on the
  // holder, so they inherit the scale whether it sits on the outer node or the inner one.
  void node(const aiNode* n, int parent) {
    aiVector3D s, t;
    aiQuaternion r;
    n->mTransformation.Decompose(s, r, t);
    if (!finite3(s) || !finite3(t) || !std::isfinite(r.w) || !std::isfinite(r.x) || !std::isfinite(r.y) ||
        !std::isfinite(r.z))
      fail("node " + inQuotes(n->mName.C_Str()) + ": its transform is not made of finite numbers");
    // A transform with a shear does not come apart into position, rotation and scale.
    aiMatrix4x4 back(s, r, t);
    float worst = 0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 4; j++) worst = std::max(worst, std::fabs(back[i][j] - n->mTransformation[i][j]));
    if (worst > 1e-3f * std::max(1.0f, std::max(std::fabs(s.x), std::max(std::fabs(s.y), std::fabs(s.z)))))
      warn("node " + inQuotes(n->mName.C_Str()) + ": its transform has a shear, which the engine cannot show; it is left out");

    // An unnamed node takes the current node count, which is the index its outer node is about to
    // get.
    std::string name = n->mName.length ? n->mName.C_Str() : modelName + "#" + std::to_string(scene.nodes.size());
    bool split = needsSplit(n, s, r);
    int outer = newNode(parent, name, KYRC_NODE_TRANSFORM);
    {
      kyrc_node& e = scene.nodes[size_t(outer)];
      e.position = vec(t);
      e.rotation = kyrc_engineQuat(r.w, r.x, r.y, r.z);
    }
    int holder = outer;
    if (split) {
      holder = newNode(outer, name + "#scale", KYRC_NODE_TRANSFORM);
      scene.nodes[size_t(holder)].scale = vec(s);
    } else {
      scene.nodes[size_t(outer)].scale = vec(s);
    }
    // Keyed by name, so when two Assimp nodes share a name, the later one takes the entry and the
    // channels for that name.
    nodeOf[n->mName.C_Str()] = {outer, holder};

    std::vector<int> meshes;
    for (unsigned i = 0; i < n->mNumMeshes; i++) {
      // The mesh index is checked against the file before mesh() reads the array.
      if (n->mMeshes[i] >= ai->mNumMeshes) fail("node " + inQuotes(n->mName.C_Str()) + " names a mesh the file lacks");
      int m = mesh(n->mMeshes[i]);
      if (m >= 0) meshes.push_back(m);
    }
    // A single mesh turns the holder itself into the mesh node; several meshes get one child each,
    // named "#0", "#1" and so on. With none, the holder stays a plain transform.
    if (meshes.size() == 1) {
      kyrc_node& h = scene.nodes[size_t(holder)];
      h.type = KYRC_NODE_MESH;
      h.mesh = meshes[0];
      h.flags = options.meshFlags;
      meshNodes++;
    } else {
      for (size_t i = 0; i < meshes.size(); i++) {
        int c = newNode(holder, name + "#" + std::to_string(i), KYRC_NODE_MESH);
        scene.nodes[size_t(c)].mesh = meshes[i];
        scene.nodes[size_t(c)].flags = options.meshFlags;
        meshNodes++;
      }
    }
    for (unsigned i = 0; i < n->mNumChildren; i++) node(n->mChildren[i], holder);
  }

  // With 25 ticks per second, tick 100 is 4 seconds, so frame 120. The range test keeps the
  // conversion to int32_t defined.
  int32_t frameOf(double ticks, double ticksPerSecond, const std::string& channel) const {
    double f = std::round(ticks / ticksPerSecond * FRAMES_PER_SECOND);
    if (!std::isfinite(f) || f < -2147483647.0 || f > 2147483647.0)
      fail("animation channel " + inQuotes(channel) + ": a key time lies beyond what a scene file can hold");
    return int32_t(f);
  }

  // Keys in ascending time; keys that round to the same frame keep the last one.
  static void pushKey(kyrc_track& t, const kyrc_key& k) {
    if (!t.keys.empty() && t.keys.back().time >= k.time) {
      if (t.keys.back().time == k.time) t.keys.back() = k;
      return;  // Assimp keeps keys ordered; an out-of-order key is dropped rather than reordered
    }
    t.keys.push_back(k);
  }

  void channels() {
    if (!animation) return;
    // A file that gives no positive rate is read at 25 ticks per second.
    double tps = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
    size_t used = 0;
    for (unsigned c = 0; c < animation->mNumChannels; c++) {
      const aiNodeAnim* ch = animation->mChannels[c];
      std::string target = ch->mNodeName.C_Str();
      auto found = nodeOf.find(target);
      if (found == nodeOf.end()) {
        warn("animation channel " + inQuotes(target) + " names no node of the model; left out");
        continue;
      }
      used++;
      kyrc_node& outer = scene.nodes[size_t(found->second.first)];
      kyrc_node& holder = scene.nodes[size_t(found->second.second)];
      // The three tracks are created on first use only, so a second channel naming the same node
      // adds to the tracks already there.
      if (outer.tracks.empty()) outer.tracks.resize(3);
      if (holder.tracks.empty()) holder.tracks.resize(3);
      kyrc_track& pos = outer.tracks[KYRC_TRACK_POSITION];
      kyrc_track& rot = outer.tracks[KYRC_TRACK_ROTATION];
      kyrc_track& scl = holder.tracks[KYRC_TRACK_SCALE];
      pos.keyType = KYRC_KEYS_LINEAR;
      rot.keyType = KYRC_KEYS_TCB;
      scl.keyType = KYRC_KEYS_LINEAR;
      for (unsigned k = 0; k < ch->mNumPositionKeys; k++) {
        const aiVectorKey& ak = ch->mPositionKeys[k];
        if (!finite3(ak.mValue)) fail("animation channel " + inQuotes(target) + ": a position key is not finite");
        kyrc_key key;
        key.time = frameOf(ak.mTime, tps, target);
        // Position and scale keys fill slots 1 to 3 with x, y and z; rotation keys use all four
        // slots as w, x, y, z.
        key.value[1] = ak.mValue.x, key.value[2] = ak.mValue.y, key.value[3] = ak.mValue.z;
        pushKey(pos, key);
      }
      for (unsigned k = 0; k < ch->mNumRotationKeys; k++) {
        const aiQuatKey& ak = ch->mRotationKeys[k];
        const aiQuaternion& q = ak.mValue;
        if (!std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
          fail("animation channel " + inQuotes(target) + ": a rotation key is not finite");
        kyrc_key key;
        key.time = frameOf(ak.mTime, tps, target);
        kyrc_quat e = kyrc_engineQuat(q.w, q.x, q.y, q.z);
        // Neighbouring keys on the same side of the quaternion sphere: q and -q are the same
        // rotation, and the tangents are then computed between close values.
        if (!rot.keys.empty()) {
          const float* p = rot.keys.back().value;
          // The dot product with the previous stored key decides the sign. Previous (1, 0, 0, 0)
          // and new (-0.99, 0, 0.1, 0) give -0.99, so the new key is stored as (0.99, 0, -0.1, 0).
          if (p[0] * e.w + p[1] * e.x + p[2] * e.y + p[3] * e.z < 0) e.w = -e.w, e.x = -e.x, e.y = -e.y, e.z = -e.z;
        }
        key.value[0] = e.w, key.value[1] = e.x, key.value[2] = e.y, key.value[3] = e.z;
        pushKey(rot, key);
      }
      for (unsigned k = 0; k < ch->mNumScalingKeys; k++) {
        const aiVectorKey& ak = ch->mScalingKeys[k];
        if (!finite3(ak.mValue)) fail("animation channel " + inQuotes(target) + ": a scaling key is not finite");
        kyrc_key key;
        key.time = frameOf(ak.mTime, tps, target);
        key.value[1] = ak.mValue.x, key.value[2] = ak.mValue.y, key.value[3] = ak.mValue.z;
        pushKey(scl, key);
      }
    }
    if (animation->mNumMeshChannels || animation->mNumMorphMeshChannels)
      warn("animation " + inQuotes(animation->mName.C_Str()) +
           ": mesh and morph channels are not supported by the engine; left out");
    // used counts the channels whose target node exists, so "3 of 5" means two channels named no
    // node.
    if (options.progress)
      options.progress("animation " + inQuotes(animation->mName.C_Str()) + ": " + std::to_string(used) + " of " +
                       std::to_string(animation->mNumChannels) + " channels");
  }
};

// Forwards Assimp's reading progress.
class readingProgress : public Assimp::ProgressHandler {
 public:
  explicit readingProgress(std::function<void(float)> f) : f_(std::move(f)) {}
  // Values outside 0 to 1 are not passed on; returning true lets Assimp go on reading.
  bool Update(float fraction) override {
    if (fraction >= 0 && fraction <= 1) f_(fraction);
    return true;  // never cancel
  }

 private:
  std::function<void(float)> f_;
};

}  // namespace

// Checks in a fixed order and returns the first problem as a phrase that fits after the name, or
// an empty string when the name is acceptable.
std::string kyrc_textureNameProblem(const std::string& name, bool video) {
  if (name.empty()) return "is empty";
  if (name.size() > KYRC_MAX_NAME) return "is longer than " + std::to_string(KYRC_MAX_NAME) + " characters";
  if (name[0] == '/') return "is an absolute path; texture names are names in the data directory";
  if (name.find('\\') != std::string::npos) return "holds a backslash; write folders with /";
  size_t start = 0;
  // Walks the segments between slashes; "a/../b" yields "a", "..", "b", and the ".." is caught.
  // The test start <= size also visits the empty last segment of a name ending in '/'.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return "leaves the data directory (..)";
    start = end + 1;
  }
  if (name.back() == '/') return "names a folder";
  // The engine takes the first dot of the name and treats an extension starting with 'a' as a
  // video; a still image must not look like one.
  size_t dot = name.find('.');
  // Only the first dot counts: "photo.a1.jpg" is flagged because its first extension begins with
  // 'a', while a name given with video set is not checked this way.
  if (!video && dot != std::string::npos && dot + 1 < name.size() && name[dot + 1] == 'a')
    return "would be taken for a video by the engine (its first extension begins with \"a\")";
  return "";
}

// "intro.dv" becomes "intro.avi". The part from the first dot must be exactly ".dv", so "a.b.dv",
// ".dv" and names without a dot give an empty string.
std::string kyrc_videoStoredName(const std::string& dvName) {
  size_t dot = dvName.find('.');
  if (dot == std::string::npos || dot == 0 || dvName.compare(dot, std::string::npos, ".dv") != 0) return "";
  return dvName.substr(0, dot) + ".avi";
}

// Adds the model's nodes under parent, which must be a valid node index. On false the error holds
// the reason, and nodes, meshes and materials added before a failure remain in scene.
bool kyrc_importModel(const std::string& path, const kyrc_importOptions& options, kyrc_scene& scene, int parent,
                      std::string& error) {
  Assimp::Importer imp;
  // Points and lines are dropped: only triangles are drawn.
  imp.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  if (options.reading) imp.SetProgressHandler(new readingProgress(options.reading));  // the importer owns it
  // Faces are triangulated, identical vertices merged, smooth normals generated where missing,
  // primitives sorted by type so that the removal set above applies, and the data structure
  // validated.
  const aiScene* ai = imp.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                             aiProcess_GenSmoothNormals | aiProcess_SortByPType |
                                             aiProcess_ValidateDataStructure);
  if (!ai || !ai->mRootNode) {
    error = std::string("cannot import: ") + imp.GetErrorString();
    return false;
  }
  // Assimp marks a file without meshes incomplete (and may stand a placeholder mesh in).
  if (ai->mFlags & AI_SCENE_FLAGS_INCOMPLETE) {
    error = "the model file holds no meshes";
    return false;
  }
  // Importers disagree on where a model's cameras and lights lie and how wide a camera sees,
  // so they are not taken: the source places its own.
  if ((ai->mNumCameras || ai->mNumLights) && options.warn)
    options.warn("its " + std::to_string(ai->mNumCameras) + " cameras and " + std::to_string(ai->mNumLights) +
                 " lights are not imported; give the scene its own in the source");
  importer im(options, scene);
  im.ai = ai;
  size_t slash = path.find_last_of('/');
  // Only '/' separates folders here, so the model name is the part after the last one.
  im.modelName = slash == std::string::npos ? path : path.substr(slash + 1);
  // A name takes precedence over an index, and with several animations of that name the last one
  // is used. An index of 0 on a file without animations, or a negative index, means no animation
  // and no error; an index above 0 that is out of range is an error.
  if (!options.animation.empty()) {
    for (unsigned a = 0; a < ai->mNumAnimations; a++)
      if (options.animation == ai->mAnimations[a]->mName.C_Str()) im.animation = ai->mAnimations[a];
    if (!im.animation) {
      std::string names;
      for (unsigned a = 0; a < ai->mNumAnimations; a++)
        names += std::string(names.empty() ? "" : ", ") + inQuotes(ai->mAnimations[a]->mName.C_Str());
      error = "has no animation named " + inQuotes(options.animation) +
              (names.empty() ? " (it has none)" : " (it has " + names + ")");
      return false;
    }
  } else if (options.animationIndex >= 0 && unsigned(options.animationIndex) < ai->mNumAnimations) {
    im.animation = ai->mAnimations[options.animationIndex];
  } else if (options.animationIndex > 0) {
    error = "has no animation " + std::to_string(options.animationIndex) + " (it has " +
            std::to_string(ai->mNumAnimations) + ")";
    return false;
  }
  try {
    if (options.yUp) {
      // A node of its own turns the model +90° about X (+Y becomes +Z), so that the model's
      // own root keeps its transform and its animation.
      parent = im.newNode(parent, im.modelName + "#up", KYRC_NODE_TRANSFORM);
      scene.nodes[size_t(parent)].rotation = kyrc_axisAngle(1, 0, 0, 90);
    }
    // The node walk must come first: channels looks its targets up in nodeOf, which only the walk
    // fills.
    im.node(ai->mRootNode, parent);
    im.channels();
  } catch (const failure& f) {
    error = f.message;
    return false;
  }
  if (options.progress)
    options.progress("model " + im.modelName + ": " + std::to_string(im.meshNodes) + " mesh nodes, " +
                     std::to_string(im.verts) + " vertices, " + std::to_string(im.faces) + " triangles");
  return true;
}
