// The 3D scene file ("KYR!" in the relocatable container): every record of its payload at its
// byte offsets, with the value records they hold (points, quaternions, matrices, animation
// keys). The scene engine uses a loaded file in place; the renderers read the parts that
// render/renderer.h names. Pointer fields are ptr32 (arena offsets once loaded).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/arena.h"

struct imaget;  // image record (image library)
struct dvt;     // a loaded video (digital video library)

// ---- value records ----------------------------------------------------------------------------

// A 3D point or vector.
struct pointt {
  float x, y, z;
};
static_assert(sizeof(pointt) == 12, "pointt is three floats");

// A 4x4 matrix, element (row r, column c) at m[4r + c]. Points are row vectors multiplied on
// the left (p' = p.M); rows 0 to 2 are the images of the axes, m[12..14] the translation.
// This is the memory order OpenGL takes, so a matrixt goes to the renderer unchanged.
struct matrixt {
  float m[16];
};
static_assert(sizeof(matrixt) == 64, "matrixt is sixteen floats");

// A quaternion, scalar part first.
struct quatert {
  float w, x, y, z;
};
static_assert(sizeof(quatert) == 16, "quatert is four floats");

// A float TCB key of up to four components. `tangents` holds, for component k, the incoming
// tangent at 2k and the outgoing one at 2k + 1 (written by math_TCBSplineCalcDiff). Both eases
// of a segment come from the key at its start.
struct tcbKeyt {
  float value[4];
  float tangents[8];
  float tension;
  float continuity;
  float bias;
  float easeTo;    // ease at the end of the segment starting at this key
  float easeFrom;  // ease at the start of the segment starting at this key
  int32_t time;
};
static_assert(sizeof(tcbKeyt) == 72, "tcbKeyt is a 72-byte file record");
static_assert(offsetof(tcbKeyt, tangents) == 16 && offsetof(tcbKeyt, tension) == 48 &&
                  offsetof(tcbKeyt, easeTo) == 60 && offsetof(tcbKeyt, easeFrom) == 64 &&
                  offsetof(tcbKeyt, time) == 68,
              "tcbKeyt field offsets");

// A rotation TCB key; inControl/outControl are the inner control quaternions written by
// math_qtTCBSplineCalcDiff.
struct qtTcbKeyt {
  quatert q;
  quatert inControl;
  quatert outControl;
  float tension;
  float continuity;
  float bias;
  float easeTo;
  float easeFrom;
  int32_t time;
};
static_assert(sizeof(qtTcbKeyt) == 72, "qtTcbKeyt is a 72-byte file record");
static_assert(offsetof(qtTcbKeyt, inControl) == 16 && offsetof(qtTcbKeyt, outControl) == 32 &&
                  offsetof(qtTcbKeyt, tension) == 48 && offsetof(qtTcbKeyt, time) == 68,
              "qtTcbKeyt field offsets");

// A key of a linearly interpolated track stored with Bezier handles (which are not read).
struct bezierKeyt {
  float value[4];
  float handles[6];
  int32_t time;
};
static_assert(sizeof(bezierKeyt) == 44, "bezierKeyt is a 44-byte file record");
static_assert(offsetof(bezierKeyt, time) == 40, "bezierKeyt time offset");

// ---- scene records ----------------------------------------------------------------------------

// Drawing options in the low byte of nodet.flags.
enum {
  NODE_TRANSPARENT = 0x01,   // blend src-alpha / one-minus-src-alpha, no culling, no lighting
  NODE_WIREFRAME = 0x02,     // polygons as lines
  NODE_NOZWRITE = 0x08,      // depth test without depth writes
  NODE_KEEPMATERIAL = 0x10,  // no material or texture set-up
  NODE_FLAT = 0x40,          // face normals instead of vertex normals
  NODE_ENVMAP = 0x80         // environment-mapped texture
};

// nodet.type: what the node is. Any other value (cameras, lights) gets no transform and is not
// drawn; the writer uses NODE_CAMERA and NODE_LIGHT.
enum { NODE_TRANSFORM = 0, NODE_MESH = 1, NODE_CAMERA = 2, NODE_LIGHT = 3 };

// texturet.flags: the slot shows a video.
enum { TEXTURE_VIDEO = 0x01 };

// trackt.keyType.
enum {
  KEY_TCB = 1,    // tcbKeyt (qtTcbKeyt on a rotation track)
  KEY_LINEAR = 2  // bezierKeyt; position, target and scale tracks only
};

// Track roles: mesh and transform nodes hold [position, rotation, scale], cameras
// [position, target, fov, roll].
enum { TRACK_POSITION = 0, TRACK_ROTATION = 1, TRACK_SCALE = 2 };
enum { TRACK_CAM_POSITION = 0, TRACK_CAM_TARGET = 1, TRACK_CAM_FOV = 2, TRACK_CAM_ROLL = 3 };
enum { NODE_TRACKS = 3, CAMERA_TRACKS = 4 };

// Limits the engine keeps: vertices per mesh (the normal generator's counter array), depth of
// the node tree (drawing recurses), mesh nodes drawn per frame (the deferred list).
enum { KYR_MAX_VERTS = 50000, KYR_MAX_DEPTH = 64, KYR_MAX_DRAWN = 5000 };

// An animation track, 20 bytes.
struct trackt {
  uint32_t unused0;   // 0: not read
  int32_t prepared;   // 4: 0 in the file; 1 once the tangents are computed
  int32_t keyType;    // 8: KEY_TCB or KEY_LINEAR
  ptr32<void> keys;   // 12: tcbKeyt, qtTcbKeyt or bezierKeyt array, ascending time
  int32_t numKeys;    // 16: 0 yields nothing
};
static_assert(sizeof(trackt) == 20, "trackt is 20 bytes");

// A triangle mesh, 64 bytes. Faces index verts; tfaces (or faces when null) index tverts.
struct objectt {
  ptr32<int32_t> faces;     // 0: int[3 * numFaces] vertex indices
  ptr32<pointt> verts;      // 4: positions
  ptr32<pointt> fnormals;   // 8: one normal per face, or null
  ptr32<pointt> vnormals;   // 12: one normal per vertex, or null (generated at preparation)
  ptr32<int32_t> tfaces;    // 16: int[3 * numFaces] texture-coordinate indices, or null
  uint32_t unused20[3];     // 20: not read
  ptr32<float> tverts;      // 32: (u, v) pairs, or null (no texture coordinates)
  uint32_t unused36[3];     // 36: not read
  int32_t material;         // 48: index into scenet.materials; outside the table: none
  uint32_t unused52;        // 52: not read
  int32_t numFaces;         // 56
  int32_t numVerts;         // 60: at most KYR_MAX_VERTS
};
static_assert(sizeof(objectt) == 64, "objectt is 64 bytes");

// A texture slot of a material, 20 bytes.
struct texturet {
  uint32_t handle;            // 0: renderer texture handle (copied from the image)
  int32_t flags;              // 4: TEXTURE_VIDEO
  ptr32<char> fileName;       // 8: texture file path, or null for an empty slot
  ptr32<imaget> image;        // 12: the loaded image
  ptr32<dvt> video;           // 16: the video feeding a video texture
};
static_assert(sizeof(texturet) == 20, "texturet is 20 bytes");

// A material, 72 bytes. The renderers set the three alphas to 1.0 before using it.
struct materialt {
  uint32_t unused0[3];                // 0: not read
  float ambient[4];                   // 12: r, g, b, a
  float diffuse[4];                   // 28: r, g, b, a
  float specular[4];                  // 44: r, g, b, a
  uint32_t unused60;                  // 60: not read
  ptr32<ptr32<texturet>> textures;    // 64: [0] colour map, [1] opacity map
  int32_t numTextures;                // 68
};
static_assert(sizeof(materialt) == 72, "materialt is 72 bytes");

// Camera of a 3D scene, 36 bytes.
struct camerat {
  uint32_t unused;     // 0: not read
  pointt position;     // 4: eye
  pointt target;       // 16: point looked at
  float roll;          // 28: radians
  float fov;           // 32: vertical field of view = fov * 43.60936687437331 degrees
};
static_assert(sizeof(camerat) == 36, "camerat is 36 bytes");

// A point light, 20 bytes; drawn at (position.x, -position.z, -position.y).
struct lightt {
  uint32_t unused0[2];  // 0: not read
  pointt position;      // 8
};
static_assert(sizeof(lightt) == 20, "lightt is 20 bytes");

// One node of a scene's tree, 164 bytes.
struct nodet {
  int32_t enabled;                 // 0: 0 skips the node and its subtree
  int32_t flags;                   // 4: NODE_* options in the low byte
  ptr32<char> name;                // 8: zero-terminated, or null
  int32_t type;                    // 12: NODE_TRANSFORM, NODE_MESH, other: camera or light
  ptr32<void> object;              // 16: objectt (mesh), camerat (camera) or lightt (light)
  ptr32<trackt> tracks;            // 20: animation tracks (see the roles above), or null
  uint32_t renderData;             // 24: owned by the renderer (addObject)
  quatert rotation;                // 28: used without a rotation track
  pointt scale;                    // 44: used without a scale track
  pointt position;                 // 56: used without a position track; depth-sort point
  pointt pivot;                    // 68: moved to the origin before rotation and scale
  uint32_t unused80[3];            // 80: not read
  matrixt matrix;                  // 92: world transform of the current frame
  int32_t numChildren;             // 156
  ptr32<ptr32<nodet>> children;    // 160
};
static_assert(sizeof(nodet) == 164, "nodet is 164 bytes");

// The scene's lists, 32 bytes. The elements of the three arrays are stored as payload offsets
// without relocation entries; the loader relocates them (cameras, objects, lights in that order).
struct sceneListst {
  ptr32<ptr32<objectt>> objects;  // 0: every mesh (normal generation walks it)
  uint32_t unused4;               // 4: not read
  ptr32<ptr32<nodet>> cameras;    // 8: camera nodes
  ptr32<ptr32<nodet>> lights;     // 12: light nodes
  int32_t numObjects;             // 16
  uint32_t unused20;              // 20: not read
  int32_t numCameras;             // 24
  int32_t numLights;              // 28
};
static_assert(sizeof(sceneListst) == 32, "sceneListst is 32 bytes");

// A loaded 3D scene, 40 bytes, at payload offset 0. camera, speed, startTime and frameOffset
// are written at run time by whoever shows the scene.
struct scenet {
  ptr32<nodet> root;                   // 0: root of the tree; never drawn itself
  ptr32<ptr32<materialt>> materials;   // 4: entries may be null
  uint32_t unused8;                    // 8: not read
  int32_t numMaterials;                // 12
  ptr32<sceneListst> lists;            // 16
  ptr32<char> camera;                  // 20: name of the camera node viewed through
  float speed;                         // 24: scene-time multiplier
  float startTime;                     // 28: -1 until the first frame
  float frameOffset;                   // 32: added to the scene time
  int32_t length;                      // 36: animation length in 1/160 frame ticks
};
static_assert(sizeof(scenet) == 40, "scenet is 40 bytes");

// Field offsets the scene files fix.
static_assert(offsetof(trackt, keyType) == 8 && offsetof(trackt, keys) == 12 &&
                  offsetof(trackt, numKeys) == 16, "trackt layout");
static_assert(offsetof(objectt, tfaces) == 16 && offsetof(objectt, tverts) == 32 &&
                  offsetof(objectt, material) == 48 && offsetof(objectt, numFaces) == 56 &&
                  offsetof(objectt, numVerts) == 60, "objectt layout");
static_assert(offsetof(texturet, fileName) == 8 && offsetof(texturet, video) == 16, "texturet layout");
static_assert(offsetof(materialt, ambient) == 12 && offsetof(materialt, diffuse) == 28 &&
                  offsetof(materialt, specular) == 44 && offsetof(materialt, textures) == 64 &&
                  offsetof(materialt, numTextures) == 68, "materialt layout");
static_assert(offsetof(camerat, position) == 4 && offsetof(camerat, target) == 16 &&
                  offsetof(camerat, roll) == 28 && offsetof(camerat, fov) == 32, "camerat layout");
static_assert(offsetof(lightt, position) == 8, "lightt layout");
static_assert(offsetof(nodet, name) == 8 && offsetof(nodet, tracks) == 20 &&
                  offsetof(nodet, renderData) == 24 && offsetof(nodet, rotation) == 28 &&
                  offsetof(nodet, scale) == 44 && offsetof(nodet, position) == 56 &&
                  offsetof(nodet, pivot) == 68 && offsetof(nodet, matrix) == 92 &&
                  offsetof(nodet, numChildren) == 156 && offsetof(nodet, children) == 160,
              "nodet layout");
static_assert(offsetof(sceneListst, cameras) == 8 && offsetof(sceneListst, lights) == 12 &&
                  offsetof(sceneListst, numObjects) == 16 && offsetof(sceneListst, numCameras) == 24 &&
                  offsetof(sceneListst, numLights) == 28, "sceneListst layout");
static_assert(offsetof(scenet, materials) == 4 && offsetof(scenet, numMaterials) == 12 &&
                  offsetof(scenet, lists) == 16 && offsetof(scenet, camera) == 20 &&
                  offsetof(scenet, startTime) == 28 && offsetof(scenet, length) == 36,
              "scenet layout");
