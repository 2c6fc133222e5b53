// Built-in meshes of the scene compiler: plane, cube, sphere, torus and cylinder, centred on
// the origin with Z up, triangles wound counter-clockwise seen from outside, with texture
// coordinates (v = 0 at the bottom of a picture) and a normal per face.
#pragma once
#include "kyrmodel.h"

// A `width` × `depth` rectangle in the XY plane facing +Z, split into nx × ny cells;
// u runs along x, v along y. Vertex normals all (0, 0, 1).
kyrc_mesh kyrc_plane(double width, double depth, int nx, int ny);
// A box of the given side lengths. `shared`: 8 corner vertices shared by the faces, texture
// coordinates through tfaces and no vertex normals (the engine averages the face normals, so
// the box looks rounded); otherwise 4 vertices per side with the side's normal (hard edges).
// Each side shows the whole picture.
kyrc_mesh kyrc_cube(double sx, double sy, double sz, bool shared);
// A sphere of `segments` (≥ 3) around Z and `rings` (≥ 2) from pole to pole; u runs around
// (0 at +X, counter-clockwise), v from the south pole (0) to the north pole (1).
kyrc_mesh kyrc_sphere(double radius, int segments, int rings);
// A ring around the Z axis: `major` from the axis to the tube's centre, `minor` the tube's
// radius; `segments` (≥ 3) around Z, `sides` (≥ 3) around the tube. u runs around Z, v
// around the tube starting on the outside.
kyrc_mesh kyrc_torus(double major, double minor, int segments, int sides);
// A tube of `radius` along Z from -height/2 to +height/2, `segments` (≥ 3) around; u runs
// around, v up the side. `caps`: closed by two discs (hard edges, planar coordinates).
kyrc_mesh kyrc_cylinder(double radius, double height, int segments, bool caps);

// Fills mesh.fnormals from the triangles (unit length; (0, 0, 0) for a degenerate one).
void kyrc_faceNormals(kyrc_mesh& mesh);
