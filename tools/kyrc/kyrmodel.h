// The scene compiler's own model of a 3D scene: what the JSON source and imported model files
// describe, already in the engine's conventions (Z up, row vectors, key times in frames, the
// engine's quaternion sense, fov and roll as the renderers read them), but with plain C++
// containers. Mapping it onto the scene writer is the last step of compiling.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct kyrc_vec3 {
  float x = 0, y = 0, z = 0;
};

// w, x, y, z as the engine's quaternion record holds them. The engine's matrix of a quaternion
// maps row vectors, so it turns a point the opposite way of the usual column-vector reading:
// kyrc_engineQuat() converts an ordinary right-handed rotation into this form.
struct kyrc_quat {
  float w = 1, x = 0, y = 0, z = 0;
};

// Node types as the engine reads them: 0 and 1 get a transform, anything else does not.
enum {
  KYRC_NODE_TRANSFORM = 0,
  KYRC_NODE_MESH = 1,
  KYRC_NODE_CAMERA = 2,
  KYRC_NODE_LIGHT = 3,
};

// Node drawing flags (low byte of the node's flags word).
enum {
  KYRC_FLAG_TRANSPARENT = 0x01,
  KYRC_FLAG_WIREFRAME = 0x02,
  KYRC_FLAG_NOZWRITE = 0x08,
  KYRC_FLAG_KEEPMATERIAL = 0x10,
  KYRC_FLAG_FLAT = 0x40,
  KYRC_FLAG_ENVMAP = 0x80,
};

// Track key kinds: TCB keys (float or quaternion) and linear keys.
enum {
  KYRC_KEYS_TCB = 1,
  KYRC_KEYS_LINEAR = 2,
};

// Track slots of mesh and transform nodes, and of camera nodes.
enum {
  KYRC_TRACK_POSITION = 0,
  KYRC_TRACK_ROTATION = 1,
  KYRC_TRACK_SCALE = 2,
  KYRC_TRACK_CAMERA_POSITION = 0,
  KYRC_TRACK_TARGET = 1,
  KYRC_TRACK_FOV = 2,
  KYRC_TRACK_ROLL = 3,
};

// One key. `value` holds x, y, z in components 1 to 3 for three-component tracks, the value
// in component 0 for fov and roll, and w, x, y, z (engine sense) for rotations.
struct kyrc_key {
  int32_t time = 0;  // frames (30 per second at speed 1)
  float value[4] = {0, 0, 0, 0};
  float tension = 0, continuity = 0, bias = 0, easeTo = 0, easeFrom = 0;
};

struct kyrc_track {
  int keyType = KYRC_KEYS_TCB;
  std::vector<kyrc_key> keys;  // ascending times; empty: the track yields nothing
};

struct kyrc_mesh {
  std::string name;              // where it came from, for messages
  std::vector<kyrc_vec3> verts;
  std::vector<int32_t> faces;    // 3 vertex indices per triangle
  std::vector<kyrc_vec3> fnormals;  // one per face
  std::vector<kyrc_vec3> vnormals;  // one per vertex, or empty: the engine averages face normals
  std::vector<float> tverts;     // u, v pairs, or empty: no texture coordinates
  std::vector<int32_t> tfaces;   // 3 texture-vertex indices per triangle, or empty: faces serve
  int material = -1;             // index into the scene's materials, -1: none
};

struct kyrc_material {
  std::string name;
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  float specular[4] = {0, 0, 0, 1};
  // File names exactly as the file holds them (a video as NAME.avi, which the engine
  // rewrites to NAME.dv); an empty name is an empty slot. [0] colour map, [1] opacity map.
  std::vector<std::string> textures;
};

struct kyrc_camera {
  kyrc_vec3 position, target;
  float roll = 0;  // radians
  float fov = 1;   // the renderers' unit: degrees / 43.60936687437331
};

struct kyrc_node {
  std::string name;
  int type = KYRC_NODE_TRANSFORM;
  int flags = 0;
  bool enabled = true;
  kyrc_quat rotation;
  kyrc_vec3 scale{1, 1, 1}, position, pivot;
  int mesh = -1;            // mesh nodes: index into the scene's meshes
  kyrc_camera camera;       // camera nodes
  kyrc_vec3 lightPosition;  // light nodes, in world coordinates
  // Empty: the node has no tracks. Otherwise 3 (position, rotation, scale) or, for cameras,
  // 4 (position, target, fov, roll).
  std::vector<kyrc_track> tracks;
  std::vector<int> children;  // indices into the scene's nodes
};

struct kyrc_scene {
  std::vector<kyrc_node> nodes;  // nodes[0] is the root: never drawn, its children are the top level
  std::vector<kyrc_mesh> meshes;
  std::vector<kyrc_material> materials;
  int32_t length = 4800;  // loop length in ticks of 1/160 frame
};

// Limits the engine sets on what it loads; the compiler refuses a scene beyond them.
enum {
  KYRC_MAX_VERTS = 50000,        // vertices of one mesh (normal generation's counter array)
  KYRC_MAX_DEPTH = 64,           // levels of the node tree, the root included (drawing recurses)
  KYRC_MAX_LIGHTS = 8,           // light numbers the renderers accept
  KYRC_MAX_DRAWN = 5000,         // mesh nodes drawn per frame
  KYRC_MAX_FILE = 16777216,      // bytes the engine reads in one file
  KYRC_MAX_NAME = 58,            // characters of a data-directory file name
};

// The vertical field of view, in degrees, that one unit of a camera's fov stands for.
constexpr double KYRC_FOV_DEGREES = 43.60936687437331;

// An ordinary right-handed rotation (counter-clockwise looking down the axis towards the
// origin, column vectors) as the engine's quaternion: the conjugate.
kyrc_quat kyrc_engineQuat(double w, double x, double y, double z);
// The rotation of `degrees` about `axis` (normalised here; a zero axis is the caller's fault).
kyrc_quat kyrc_axisAngle(double ax, double ay, double az, double degrees);
// Rotations about X, then Y, then Z (fixed axes), in degrees.
kyrc_quat kyrc_euler(double x, double y, double z);
// Row-vector transform of a point by the engine's rule for a quaternion (for tests and checks).
kyrc_vec3 kyrc_rotate(const kyrc_quat& q, const kyrc_vec3& p);
