// Built-in meshes: vertex grids wrapped onto simple solids. Seams duplicate their vertices so
// that the texture coordinates can jump from 1 back to 0.
#include "primitives.h"

#include <cmath>

namespace {
// Used by the sphere, torus and cylinder to turn grid steps into angles in radians.
const double PI = 3.14159265358979323846;

// Narrows each double to float; adding 0.0f turns a computed -0 into +0, so results such as
// cos·sin products that round to negative zero are stored as plain zero.
kyrc_vec3 v3(double x, double y, double z) {
  kyrc_vec3 v;
  v.x = float(x) + 0.0f;
  v.y = float(y) + 0.0f;
  v.z = float(z) + 0.0f;
  return v;
}

// Keeps verts, vnormals and tverts index-aligned (tverts holds two floats per vertex, u then v);
// the return value is the new vertex's index for tri and quad.
int32_t addVertex(kyrc_mesh& m, kyrc_vec3 p, kyrc_vec3 n, double u, double v) {
  m.verts.push_back(p);
  m.vnormals.push_back(n);
  m.tverts.push_back(float(u));
  m.tverts.push_back(float(v));
  return int32_t(m.verts.size() - 1);
}

// Faces are a flat index list, three per triangle in winding order.
void tri(kyrc_mesh& m, int32_t a, int32_t b, int32_t c) {
  m.faces.push_back(a);
  m.faces.push_back(b);
  m.faces.push_back(c);
}

// Two triangles of the quad a b c d (counter-clockwise).
void quad(kyrc_mesh& m, int32_t a, int32_t b, int32_t c, int32_t d) {
  tri(m, a, b, c);
  tri(m, a, c, d);
}
}  // namespace

// Rebuilds fnormals from scratch, one per complete triangle; a trailing group of fewer than three
// indices is skipped by the f + 2 test. The normal is (b − a) × (c − a), worked in double and then
// normalised, so a counter-clockwise triangle points toward its viewer: a = (0,0,0), b = (1,0,0),
// c = (0,1,0) gives (0, 0, 1).
void kyrc_faceNormals(kyrc_mesh& m) {
  m.fnormals.clear();
  for (size_t f = 0; f + 2 < m.faces.size(); f += 3) {
    const kyrc_vec3 &a = m.verts[size_t(m.faces[f])], &b = m.verts[size_t(m.faces[f + 1])],
                    &c = m.verts[size_t(m.faces[f + 2])];
    double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
    double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    m.fnormals.push_back(len > 0 ? v3(nx / len, ny / len, nz / len) : kyrc_vec3{});
  }
}

// Builds (nx + 1) × (ny + 1) vertices row by row along y. The cell at a therefore has its right
// neighbour at a + 1 and the point above it at a + nx + 1. With nx = 2 and a = 0, the cell's quad
// is 0, 1, 4, 3, which is counter-clockwise seen from +Z.
kyrc_mesh kyrc_plane(double width, double depth, int nx, int ny) {
  kyrc_mesh m;
  m.name = "plane";
  for (int j = 0; j <= ny; j++)
    for (int i = 0; i <= nx; i++) {
      double u = double(i) / nx, v = double(j) / ny;
      addVertex(m, v3((u - 0.5) * width, (v - 0.5) * depth, 0), v3(0, 0, 1), u, v);
    }
  for (int j = 0; j < ny; j++)
    for (int i = 0; i < nx; i++) {
      int32_t a = j * (nx + 1) + i;
      quad(m, a, a + 1, a + nx + 2, a + nx + 1);
    }
  kyrc_faceNormals(m);
  return m;
}

kyrc_mesh kyrc_cube(double sx, double sy, double sz, bool shared) {
  kyrc_mesh m;
  m.name = "cube";
  const double hx = sx / 2, hy = sy / 2, hz = sz / 2;
  // Each side: its outward normal and two edge directions (u, v) so that u × v = normal.
  static const int sides[6][9] = {
      {1, 0, 0, 0, 1, 0, 0, 0, 1},   {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 1, 0, -1, 0, 0, 0, 0, 1},
      {0, -1, 0, 1, 0, 0, 0, 0, 1},  {0, 0, 1, 1, 0, 0, 0, 1, 0},   {0, 0, -1, -1, 0, 0, 0, 1, 0},
  };
  static const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Without sharing, each side gets its own four vertices. A corner (a, b) in {−1, 1}² lies at
  // normal + a·u + b·v, scaled by the half sizes. For the +X side, corner (0, 0) gives (1, −1,
  // −1), which is (hx, −hy, −hz).
  if (!shared) {
    for (const auto& s : sides) {
      int32_t first = int32_t(m.verts.size());
      for (const auto& c : corner) {
        double a = c[0] * 2 - 1, b = c[1] * 2 - 1;
        double x = s[0] + a * s[3] + b * s[6], y = s[1] + a * s[4] + b * s[7], z = s[2] + a * s[5] + b * s[8];
        addVertex(m, v3(x * hx, y * hy, z * hz), v3(s[0], s[1], s[2]), c[0], c[1]);
      }
      quad(m, first, first + 1, first + 2, first + 3);
    }
    kyrc_faceNormals(m);
    return m;
  }
  // Shared corners: vertex index bit 0 = +x, bit 1 = +y, bit 2 = +z.
  for (int i = 0; i < 8; i++) m.verts.push_back(v3(i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz));
  for (const auto& c : corner) {
    m.tverts.push_back(float(c[0]));
    m.tverts.push_back(float(c[1]));
  }
  for (const auto& s : sides) {
    int32_t idx[4];
    for (int k = 0; k < 4; k++) {
      double a = corner[k][0] * 2 - 1, b = corner[k][1] * 2 - 1;
      double x = s[0] + a * s[3] + b * s[6], y = s[1] + a * s[4] + b * s[7], z = s[2] + a * s[5] + b * s[8];
      // Each corner's position is found by sign, which lands on the same bit pattern used to
      // create the eight vertices. For example, +X side corner (0, 0) is (1, −1, −1), giving index
      // 1, which is (hx, −hy, −hz).
      idx[k] = (x > 0 ? 1 : 0) | (y > 0 ? 2 : 0) | (z > 0 ? 4 : 0);
    }
    quad(m, idx[0], idx[1], idx[2], idx[3]);
    // quad emits the triangles a b c and a c d, so texture indices 0 1 2 and 0 2 3 give each
    // triangle's corners the matching picture corners.
    int32_t t[6] = {0, 1, 2, 0, 2, 3};
    for (int32_t k : t) m.tfaces.push_back(k);
  }
  kyrc_faceNormals(m);
  return m;
}

kyrc_mesh kyrc_sphere(double radius, int segments, int rings) {
  kyrc_mesh m;
  m.name = "sphere";
  // Builds rings + 1 rows of segments + 1 vertices. The last column repeats the first at longitude
  // 2π with u = 1, forming the seam. With rings = 2, the rows lie at −90°, 0° and +90°.
  for (int j = 0; j <= rings; j++) {
    double lat = PI * double(j) / rings - PI / 2;  // -90° at the south pole
    for (int i = 0; i <= segments; i++) {
      double lon = 2 * PI * double(i) / segments;
      double nx = std::cos(lat) * std::cos(lon), ny = std::cos(lat) * std::sin(lon), nz = std::sin(lat);
      // Pole vertices are set to exactly (0, 0, ±1) rather than taking cos(±π/2), so every vertex
      // of a pole row coincides while keeping its own u.
      if (j == 0 || j == rings) nx = ny = 0, nz = j == 0 ? -1 : 1;
      addVertex(m, v3(nx * radius, ny * radius, nz * radius), v3(nx, ny, nz), double(i) / segments,
                double(j) / rings);
    }
  }
  const int row = segments + 1;
  for (int j = 0; j < rings; j++)
    for (int i = 0; i < segments; i++) {
      int32_t a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
      // In the first row a and b are both south-pole vertices, so the quad collapses; only the
      // triangle a c d is kept. In the last row c and d sit on the north pole, leaving a b d.
      if (j == 0) tri(m, a, c, d);                  // the south pole's corner is one point
      else if (j == rings - 1) tri(m, a, b, d);     // the north pole's likewise
      else quad(m, a, b, c, d);
    }
  kyrc_faceNormals(m);
  return m;
}

kyrc_mesh kyrc_torus(double major, double minor, int segments, int sides) {
  kyrc_mesh m;
  m.name = "torus";
  // phi = 0 is the outside of the tube, where r = major + minor; phi = π is the inside, where r =
  // major − minor. The normal is the unit direction from the tube's centre circle to the vertex.
  for (int j = 0; j <= sides; j++) {
    double phi = 2 * PI * double(j) / sides;  // around the tube, 0 on the outside
    for (int i = 0; i <= segments; i++) {
      double theta = 2 * PI * double(i) / segments;
      double cx = std::cos(theta), cy = std::sin(theta);
      double nx = std::cos(phi) * cx, ny = std::cos(phi) * cy, nz = std::sin(phi);
      double r = major + minor * std::cos(phi);
      addVertex(m, v3(r * cx, r * cy, minor * nz), v3(nx, ny, nz), double(i) / segments, double(j) / sides);
    }
  }
  const int row = segments + 1;
  // Uses the same grid layout as the plane. The seam row and column are duplicated vertices, so no
  // index needs to wrap.
  for (int j = 0; j < sides; j++)
    for (int i = 0; i < segments; i++) {
      int32_t a = j * row + i;
      quad(m, a, a + 1, a + row + 1, a + row);
    }
  kyrc_faceNormals(m);
  return m;
}

kyrc_mesh kyrc_cylinder(double radius, double height, int segments, bool caps) {
  kyrc_mesh m;
  m.name = "cylinder";
  const double h = height / 2;
  // Two side rows, bottom (v = 0) and top (v = 1), each with segments + 1 vertices. Normals are
  // radial, so the side shades smoothly.
  for (int j = 0; j <= 1; j++)
    for (int i = 0; i <= segments; i++) {
      double theta = 2 * PI * double(i) / segments;
      double cx = std::cos(theta), cy = std::sin(theta);
      addVertex(m, v3(radius * cx, radius * cy, j ? h : -h), v3(cx, cy, 0), double(i) / segments, j);
    }
  const int row = segments + 1;
  for (int i = 0; i < segments; i++) quad(m, i, i + 1, i + row + 1, i + row);
  // Each cap gets its own centre and rim vertices with the cap's normal, keeping the edge against
  // the side hard. The rim has no duplicated seam vertex because the index wraps by modulo. Planar
  // coordinates put the centre at (0.5, 0.5) and the rim on a circle of radius 0.5.
  if (caps) {
    for (int top = 0; top <= 1; top++) {
      double z = top ? h : -h;
      kyrc_vec3 n = v3(0, 0, top ? 1 : -1);
      int32_t centre = addVertex(m, v3(0, 0, z), n, 0.5, 0.5);
      int32_t first = int32_t(m.verts.size());
      for (int i = 0; i < segments; i++) {
        double theta = 2 * PI * double(i) / segments;
        double cx = std::cos(theta), cy = std::sin(theta);
        addVertex(m, v3(radius * cx, radius * cy, z), n, 0.5 + cx / 2, 0.5 + cy / 2);
      }
      for (int i = 0; i < segments; i++) {
        int32_t a = first + i, b = first + (i + 1) % segments;
        // Seen from +Z, centre, a, b runs counter-clockwise; the bottom cap reverses this order so
        // it faces −Z.
        if (top) tri(m, centre, a, b);
        else tri(m, centre, b, a);
      }
    }
  }
  kyrc_faceNormals(m);
  return m;
}
