// The renderer contract: the table of 19 drawing operations every back end fills, and the
// records the back ends read. Resources cross the table as 32-bit handles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/image.h"
#include "math/mathlib.h"
#include "platform/arena.h"

struct trackt;       // animation track of a node (scene engine)
struct sceneListst;  // the scene's lists of meshes, cameras and lights (scene engine)
struct dvt;          // a loaded video (digital video library)

// Drawing options in the low byte of nodet.flags.
enum {
  NODE_TRANSPARENT = 0x01,   // blend src-alpha / one-minus-src-alpha, no culling, no lighting
  NODE_WIREFRAME = 0x02,     // polygons as lines
  NODE_NOZWRITE = 0x08,      // depth test without depth writes
  NODE_KEEPMATERIAL = 0x10,  // no material or texture set-up
  NODE_FLAT = 0x40,          // face normals instead of vertex normals
  NODE_ENVMAP = 0x80         // environment-mapped texture
};

// texturet.flags: the slot shows a video.
enum { TEXTURE_VIDEO = 0x01 };

// A triangle mesh, 64 bytes. Faces index verts; tfaces (or faces when null) index tverts.
struct objectt {
  ptr32<int32_t> faces;     // 0: int[3 * numFaces] vertex indices
  ptr32<pointt> verts;      // 4: positions
  ptr32<pointt> fnormals;   // 8: one normal per face, or null
  ptr32<pointt> vnormals;   // 12: one normal per vertex, or null
  ptr32<int32_t> tfaces;    // 16: int[3 * numFaces] texture-coordinate indices, or null
  uint32_t unused20[3];     // 20: not read
  ptr32<float> tverts;      // 32: (u, v) pairs, or null (no texture coordinates)
  uint32_t unused36[3];     // 36: not read
  int32_t material;         // 48: index into scenet.materials
  uint32_t unused52;        // 52: not read
  int32_t numFaces;         // 56
  int32_t numVerts;         // 60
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
  ptr32<char> name;                // 8: zero-terminated
  int32_t type;                    // 12: 0 transform only, 1 mesh, other: camera or light
  ptr32<void> object;              // 16: objectt (mesh), camerat (camera) or lightt (light)
  ptr32<trackt> tracks;            // 20: animation tracks, or null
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

// A loaded 3D scene, 40 bytes; the renderers read only materials.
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
static_assert(offsetof(objectt, tverts) == 32 && offsetof(objectt, material) == 48 &&
                  offsetof(objectt, numFaces) == 56, "objectt layout");
static_assert(offsetof(materialt, ambient) == 12 && offsetof(materialt, specular) == 44 &&
                  offsetof(materialt, textures) == 64, "materialt layout");
static_assert(offsetof(nodet, renderData) == 24 && offsetof(nodet, scale) == 44 &&
                  offsetof(nodet, pivot) == 68 && offsetof(nodet, matrix) == 92 &&
                  offsetof(nodet, children) == 160, "nodet layout");
static_assert(offsetof(scenet, lists) == 16 && offsetof(scenet, length) == 36, "scenet layout");
static_assert(offsetof(lightt, position) == 8, "lightt layout");

// Camera of a 3D scene, 36 bytes.
struct camerat {
  uint32_t unused;     // not read
  pointt position;     // eye
  pointt target;       // point looked at
  float roll;          // radians
  float fov;           // vertical field of view = fov * 43.60936687437331 degrees
};
static_assert(sizeof(camerat) == 36, "camerat is 36 bytes");
static_assert(offsetof(camerat, target) == 16 && offsetof(camerat, roll) == 28, "camerat layout");

// A textured quadrilateral on the 640 x 480 canvas, 100 bytes.
struct quadt {
  pointt v[4];         // corners (x, y used), in order round the quad
  float uv[4][2];      // texture coordinates of the corners
  uint32_t texture;    // texture handle
  float color[4];      // r, g, b, a; a == -1 means opaque
};
static_assert(sizeof(quadt) == 100, "quadt is 100 bytes");

struct renderert {
  // 0: binds to the window, creates the context; returns the device-context handle, 0 on failure
  uintptr_t (*initSystem)(void* hWnd, int width, int height, int bpp, int fullscreen);
  void (*Close)();                                   // 1: releases what initSystem made
  void (*Resize)(int width, int height);             // 2: client size; harmless before init
  void (*RenderObject)(nodet* node, scenet* scene);  // 3: draws a node's mesh
  void (*addObject)(nodet* node);                    // 4: device-side data for a mesh node
  void (*AddTexture)(imaget* image, int mip);        // 5: power-of-two stretch, upload, handle
  void (*DeleteTexture)(imaget* image);              // 6: frees image->texture
  void (*SetCamera)(camerat* camera);                // 7: projection and view
  void (*GetCameraMatrix)(float* out16);             // 8: current view transform
  void (*GetBuffer)(int x, int y, int w, int h, void* out);  // 9: B,G,R,A, bottom row first
  void (*ShowBuffer)();                              // 10: presents the frame
  void (*ClearBuffer)();                             // 11: clears the colour buffer
  void (*ClearZBuffer)();                            // 12: clears the depth buffer
  void (*RenderImage)(float x, float y, float w, float h, float alpha, imaget* image);  // 13
  void (*SetLight)(lightt* light, int n);            // 14: light n on; n == -1 all off
  void (*renderQuad)(quadt* quad);                   // 15: textured, tinted, blended quad
  void (*setViewport)(float x, float y, float w, float h);  // 16: canvas units
  void (*resetViewport)();                           // 17: whole window again
  const char* (*QueryRenderer)();                    // 18: the back end's banner
};
static_assert(sizeof(renderert) == 19 * sizeof(void*), "renderer table has 19 slots");
