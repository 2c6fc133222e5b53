// KYR writer: an in-memory model of a 3D scene (nodes, meshes, materials, cameras, lights,
// animation tracks) laid out as the payload of a scene file and wrapped in the relocatable
// container ("KYR!", R, payload, relocation table). Byte layouts are written by offset,
// independently of the engine's headers, so files built here are an independent check of the
// engine's loader.
//
// Two levels:
//   - kyrw_scene: what a compiler front end fills. Records refer to each other by index into
//     the scene's vectors; kyrw_build checks the indices and the engine's limits and lays the
//     records out.
//   - kyrw_image: a raw payload with allocation, 32-bit stores and pointer fields (each pointer
//     store records a relocation entry). Tests patch a built image (offsets from kyrw_layout) to
//     make damaged files: cycles, pointers out of the block, odd relocation tables.
//
// Damaged files, for example (lay from kyrw_build(scene, &img, &error, &lay)):
//   cycle:             img.repoint(lay.childArrays[2], lay.nodes[0]);
//   pointer outside:   img.put32(lay.meshes[0] + 0, 0x7FFFFF00);
//   face index:        img.put32(lay.faces[0] + 4, 999);
//   list element also relocated: img.relocs.push_back(lay.cameraArray);
//   N = 0 or 1, bad R: kyrw_containerOptions{.count / .relocOffset}
//   truncation:        resize the bytes kyrw_container returned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/relocimage.h"

enum : uint32_t { KYRW_MAGIC = 0x2152594B };  // "KYR!"

// Node types. The engine transforms and draws types 0 and 1 only; cameras and lights are found
// through the scene's lists.
enum { KYRW_NODE_TRANSFORM = 0, KYRW_NODE_MESH = 1, KYRW_NODE_CAMERA = 2, KYRW_NODE_LIGHT = 3 };
// Node flags (low byte of the flags word).
enum {
  KYRW_FLAG_TRANSPARENT = 0x01, KYRW_FLAG_WIREFRAME = 0x02, KYRW_FLAG_NOZWRITE = 0x08,
  KYRW_FLAG_KEEPMATERIAL = 0x10, KYRW_FLAG_FLAT = 0x40, KYRW_FLAG_ENVMAP = 0x80
};
// Track key types: TCB (72-byte keys) or linear (44-byte keys; position, target, scale only).
enum { KYRW_KEY_TCB = 1, KYRW_KEY_LINEAR = 2 };
// Track order of a transform or mesh node, and of a camera node.
enum { KYRW_TRACK_POSITION = 0, KYRW_TRACK_ROTATION = 1, KYRW_TRACK_SCALE = 2 };
enum { KYRW_TRACK_CAM_POSITION = 0, KYRW_TRACK_CAM_TARGET = 1, KYRW_TRACK_CAM_FOV = 2, KYRW_TRACK_CAM_ROLL = 3 };
// Engine limits the writer refuses to exceed.
enum { KYRW_MAX_VERTS = 50000, KYRW_MAX_DEPTH = 64 };
// Animation time: keys are in frames (30 per second) at speed 1; `length` counts 1/160 frame.
enum { KYRW_TICKS_PER_FRAME = 160 };

// One key. Time is in frames of scene time. `value` by track role:
//   position, target, scale: x, y, z in value[1..3] (value[0] unused);
//   fov, roll: value[0];   rotation: the absolute orientation w, x, y, z in value[0..3].
// The TCB parameters are ignored by linear tracks.
struct kyrw_key {
  int32_t time = 0;
  float value[4] = {0, 0, 0, 0};
  float tension = 0, continuity = 0, bias = 0, easeTo = 0, easeFrom = 0;
};
kyrw_key kyrw_vectorKey(int32_t time, float x, float y, float z);
kyrw_key kyrw_floatKey(int32_t time, float v);
kyrw_key kyrw_rotationKey(int32_t time, float w, float x, float y, float z);

// A track; no keys yields nothing (the node's static value is used).
struct kyrw_track {
  int32_t keyType = KYRW_KEY_TCB;
  std::vector<kyrw_key> keys;
};

struct kyrw_node {
  std::string name;
  bool nullName = false;     // write a null name pointer instead of `name`
  int32_t enabled = 1;       // 0 hides the node and its subtree
  int32_t flags = 0;         // KYRW_FLAG_*
  int32_t type = KYRW_NODE_TRANSFORM;
  int32_t object = -1;       // index into meshes / cameras / lights by type; -1: none
  // Empty: no tracks (null pointer). Otherwise [position, rotation, scale] for transform and
  // mesh nodes, [position, target, fov, roll] for cameras; missing ones are written empty.
  std::vector<kyrw_track> tracks;
  float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
  float scale[3] = {1, 1, 1};
  float position[3] = {0, 0, 0};     // also the point the engine sorts meshes by
  float pivot[3] = {0, 0, 0};
  std::vector<int32_t> children;     // node indices, each node has at most one parent
};

// A triangle mesh. verts: x, y, z per vertex; faces: three vertex indices per triangle;
// fnormals: x, y, z per face (required unless vnormals are given); vnormals: per vertex or
// empty (generated at preparation); tverts: u, v pairs or empty; tfaces: three texture-vertex
// indices per triangle or empty (faces index tverts then).
struct kyrw_mesh {
  std::vector<float> verts;
  std::vector<int32_t> faces;
  std::vector<float> fnormals, vnormals, tverts;
  std::vector<int32_t> tfaces;
  int32_t material = -1;  // index into materials; outside the table: no material
};

// A texture slot: a file in the data directory (the part after the last backslash is used).
// A first extension beginning with 'a' (clip.avi) is a video: the engine opens clip.dv.
struct kyrw_texture {
  std::string fileName;
  bool empty = false;  // write a null file name (an unused slot)
};

// Colours r, g, b, a (the renderers force a to 1). textures[0] is the colour map,
// textures[1] an opacity map merged into its alpha.
struct kyrw_material {
  bool null = false;  // write a null entry in the material table
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  float specular[4] = {0, 0, 0, 1};
  std::vector<kyrw_texture> textures;
};

struct kyrw_camera {
  float position[3] = {0, -10, 0};
  float target[3] = {0, 0, 0};
  float roll = 0;  // radians
  float fov = 1;   // vertical field of view = fov * 43.609 degrees
};

struct kyrw_light {
  float position[3] = {0, 0, 0};
};

struct kyrw_scene {
  std::vector<kyrw_node> nodes;
  int32_t root = 0;        // the root node is never drawn; its children are the top level
  std::vector<kyrw_mesh> meshes;
  std::vector<kyrw_material> materials;
  std::vector<kyrw_camera> cameras;
  std::vector<kyrw_light> lights;
  int32_t length = 30 * KYRW_TICKS_PER_FRAME;  // loop length in 1/160 frame ticks
  // The lists: when `explicitLists` is false, every mesh in order, and the camera and light
  // nodes in node order; otherwise these node / mesh indices as given.
  bool explicitLists = false;
  std::vector<int32_t> objectList, cameraList, lightList;
};

// A payload under construction. Offsets are payload offsets (the file offset minus 8).
using kyrw_image = tools::relocImage;

// Where kyrw_build put each record (payload offsets); 0 for a null pointer.
struct kyrw_layout {
  uint32_t scene = 0, lists = 0, materialArray = 0, objectArray = 0, cameraArray = 0, lightArray = 0;
  std::vector<uint32_t> nodes, names, childArrays, trackArrays;  // per node
  std::vector<std::vector<uint32_t>> keys;                       // [node][track]
  std::vector<uint32_t> meshes, faces, verts, fnormals, vnormals, tfaces, tverts;  // per mesh
  std::vector<uint32_t> materials, textureArrays;                // per material
  std::vector<std::vector<uint32_t>> textures, fileNames;        // [material][slot]
  std::vector<uint32_t> cameras, lights;
};

// Checks the model (indices, one parent per node, depth, array sizes, mesh limits, key types)
// and lays it out. False with a message naming the record ("nodes[3] \"arm\": ...") on a fault.
bool kyrw_build(const kyrw_scene& scene, kyrw_image* image, std::string* error, kyrw_layout* layout = nullptr);

// Container options; the defaults give a well-formed file.
struct kyrw_containerOptions {
  uint32_t magic = KYRW_MAGIC;
  int64_t relocOffset = -1;  // the R word; -1: the payload size (where the table really is)
  int64_t count = -1;        // the N word; -1: listed entries + 1 (the unused first entry)
  uint32_t firstEntry = 0;   // value of the unused first entry
  bool sort = true;          // entries in increasing offset order
};
// magic, R, payload, N, first entry, entries. Checks nothing: tests make odd tables.
std::vector<uint8_t> kyrw_container(const kyrw_image& image, const kyrw_containerOptions& options = {});
// kyrw_build then kyrw_container; false with the build's message.
bool kyrw_serialize(const kyrw_scene& scene, std::vector<uint8_t>* bytes, std::string* error);
// Writes bytes to a file; false on failure with the system's reason.
bool kyrw_writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error = nullptr);
