// Small scenes for the scene file tests, built with the KYR writer.
#pragma once
#include <vector>

#include "kyrwriter.h"

// A quad of two triangles in the x-z plane (facing -y, towards a camera on the -y side), with
// face normals, texture coordinates and texture faces.
inline kyrw_mesh kyrt_quad(float half = 1.0f, int material = 0) {
  kyrw_mesh m;
  m.verts = {-half, 0, -half, half, 0, -half, half, 0, half, -half, 0, half};
  m.faces = {0, 1, 2, 0, 2, 3};
  m.fnormals = {0, -1, 0, 0, -1, 0};
  m.tverts = {0, 0, 1, 0, 1, 1, 0, 1};
  m.tfaces = {0, 1, 2, 0, 2, 3};
  m.material = material;
  return m;
}

// The unit cube: 8 corners, 12 triangles, face normals, no vertex normals.
inline kyrw_mesh kyrt_cube() {
  kyrw_mesh m;
  m.verts = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
  m.faces = {0, 2, 1, 0, 3, 2,   // z = -1
             4, 5, 6, 4, 6, 7,   // z = +1
             0, 1, 5, 0, 5, 4,   // y = -1
             2, 3, 7, 2, 7, 6,   // y = +1
             1, 2, 6, 1, 6, 5,   // x = +1
             0, 4, 7, 0, 7, 3};  // x = -1
  const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
  for (int f = 0; f < 12; ++f) m.fnormals.insert(m.fnormals.end(), n[f / 2], n[f / 2] + 3);
  m.material = -1;
  return m;
}

inline kyrw_node kyrt_node(const char* name, int type, int object = -1) {
  kyrw_node n;
  n.name = name;
  n.type = type;
  n.object = object;
  return n;
}

// root(0) -> box(1) -> lid(2); root -> cam(3), lamp(4). box has a two-key TCB position track,
// a one-key rotation track and a linear scale track; the material has a colour map and an
// opacity map; the camera looks from (0, -10, 0) at the origin.
inline kyrw_scene kyrt_sample() {
  kyrw_scene s;
  s.meshes.push_back(kyrt_quad());
  kyrw_material mat;
  mat.textures = {{"C:\\maps\\wood.jpg"}, {"C:\\maps\\woodmask.tga"}};
  s.materials.push_back(mat);
  s.cameras.push_back(kyrw_camera{});
  s.lights.push_back(kyrw_light{{0, -5, 5}});
  s.nodes.push_back(kyrt_node("root", KYRW_NODE_TRANSFORM));
  s.nodes.push_back(kyrt_node("box", KYRW_NODE_MESH, 0));
  s.nodes.push_back(kyrt_node("lid", KYRW_NODE_MESH, 0));
  s.nodes.push_back(kyrt_node("cam", KYRW_NODE_CAMERA, 0));
  s.nodes.push_back(kyrt_node("lamp", KYRW_NODE_LIGHT, 0));
  s.nodes[0].children = {1, 3, 4};
  s.nodes[1].children = {2};
  kyrw_track pos, rot, scale;
  pos.keys = {kyrw_vectorKey(0, 0, 0, 0), kyrw_vectorKey(30, 1, 0, 0)};
  rot.keys = {kyrw_rotationKey(0, 1, 0, 0, 0)};
  scale.keyType = KYRW_KEY_LINEAR;
  scale.keys = {kyrw_vectorKey(0, 1, 1, 1), kyrw_vectorKey(30, 2, 2, 2)};
  s.nodes[1].tracks = {pos, rot, scale};
  kyrw_track campos;
  campos.keys = {kyrw_vectorKey(0, 0, -10, 0)};
  s.nodes[3].tracks = {campos};
  return s;
}
