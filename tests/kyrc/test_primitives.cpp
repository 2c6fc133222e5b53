// Built-in meshes: sizes, index ranges, outward winding (a positive enclosed volume close to
// the solid's), unit normals and texture coordinates inside the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "primitives.h"

namespace {

const double PI = 3.14159265358979323846;

struct measures {
  double area = 0, volume = 0;
};

// Area is half the length of each triangle's cross product; volume sums the signed tetrahedra from
// the origin, a · (u × v) / 6, which adds up to the enclosed volume for a closed mesh wound
// outwards.
measures measure(const kyrc_mesh& m) {
  measures r;
  for (size_t f = 0; f < m.faces.size(); f += 3) {
    const kyrc_vec3 &a = m.verts[size_t(m.faces[f])], &b = m.verts[size_t(m.faces[f + 1])],
                    &c = m.verts[size_t(m.faces[f + 2])];
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    r.area += std::sqrt(nx * nx + ny * ny + nz * nz) / 2;
    r.volume += (a.x * nx + a.y * ny + a.z * nz) / 6;  // signed: positive when wound outwards
  }
  return r;
}

double length(const kyrc_vec3& v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }

// Checks index ranges, unit normals, a texture coordinate pair per vertex or per tfaces entry,
// coordinates in [0, 1], and vertex normals agreeing with their faces.
void expectWellFormed(const kyrc_mesh& m) {
  ASSERT_EQ(m.faces.size() % 3, 0u);
  ASSERT_EQ(m.fnormals.size(), m.faces.size() / 3);
  for (int32_t f : m.faces) ASSERT_TRUE(f >= 0 && size_t(f) < m.verts.size()) << f;
  for (const kyrc_vec3& n : m.fnormals) EXPECT_NEAR(length(n), 1.0, 1e-5);
  if (!m.vnormals.empty()) {
    ASSERT_EQ(m.vnormals.size(), m.verts.size());
    for (const kyrc_vec3& n : m.vnormals) EXPECT_NEAR(length(n), 1.0, 1e-5);
  }
  // tverts holds u, v pairs, so the count of coordinates is half its size.
  const size_t uvs = m.tverts.size() / 2;
  ASSERT_GT(uvs, 0u);
  // Without tfaces, the vertex indices also index the coordinates, so there is one pair per
  // vertex.
  if (m.tfaces.empty()) {
    EXPECT_EQ(uvs, m.verts.size());
  } else {
    ASSERT_EQ(m.tfaces.size(), m.faces.size());
    for (int32_t t : m.tfaces) ASSERT_TRUE(t >= 0 && size_t(t) < uvs);
  }
  for (float t : m.tverts) EXPECT_TRUE(t >= 0.0f && t <= 1.0f) << t;
  // A vertex normal points the same way as the faces around it.
  if (!m.vnormals.empty())
    for (size_t f = 0; f < m.faces.size(); f++) {
      // Corner f belongs to face f / 3; its vertex normal must point within 90° of that face's
      // normal.
      const kyrc_vec3 &vn = m.vnormals[size_t(m.faces[f])], &fn = m.fnormals[f / 3];
      EXPECT_GT(vn.x * fn.x + vn.y * fn.y + vn.z * fn.z, 0.0f) << "corner " << f;
    }
}

struct solidCase {
  const char* name;
  std::function<kyrc_mesh()> make;
  size_t verts, faces;
  double area, volume, tolerance;  // relative tolerance of the faceted solid against the round one
};

class Solids : public testing::TestWithParam<solidCase> {};

TEST_P(Solids, WoundOutwardsWithTheSolidsSizes) {
  const solidCase& c = GetParam();
  kyrc_mesh m = c.make();
  expectWellFormed(m);
  EXPECT_EQ(m.verts.size(), c.verts);
  EXPECT_EQ(m.faces.size() / 3, c.faces);
  measures s = measure(m);
  // The faceted mesh is measured against the round solid's area and volume, within the case's
  // relative tolerance.
  EXPECT_NEAR(s.area, c.area, c.area * c.tolerance);
  // The 1e-9 gives the plane's volume of 0 a tolerance above zero.
  EXPECT_NEAR(s.volume, c.volume, std::fabs(c.volume) * c.tolerance + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, Solids,
    testing::Values(
        solidCase{"cube", [] { return kyrc_cube(2, 3, 4, false); }, 24, 12, 2 * (6 + 8 + 12), 24, 1e-6},
        solidCase{"sphere", [] { return kyrc_sphere(2, 64, 32); }, 65 * 33, 64 * 30 * 2 + 2 * 64, 4 * PI * 4,
                  4.0 / 3 * PI * 8, 0.01},
        solidCase{"torus", [] { return kyrc_torus(3, 1, 64, 32); }, 65 * 33, 64 * 32 * 2, 4 * PI * PI * 3,
                  2 * PI * PI * 3, 0.01},
        solidCase{"cylinder", [] { return kyrc_cylinder(1, 2, 64, true); }, 2 * 65 + 2 * 65, 64 * 2 + 2 * 64,
                  2 * PI * 2 + 2 * PI, PI * 2, 0.01},
        solidCase{"plane", [] { return kyrc_plane(4, 2, 3, 2); }, 12, 12, 8, 0, 1e-6}),
    [](const testing::TestParamInfo<solidCase>& i) { return std::string(i.param.name); });

TEST(Primitives, SharedCubeHasEightCornersAndTextureFaces) {
  // Eight shared corners need per-corner texture indices, so tverts holds 8 numbers, 4 u, v pairs,
  // and tfaces picks them.
  kyrc_mesh m = kyrc_cube(1, 1, 1, true);
  expectWellFormed(m);
  EXPECT_EQ(m.verts.size(), 8u);
  EXPECT_EQ(m.faces.size(), 36u);
  EXPECT_TRUE(m.vnormals.empty()) << "the engine averages the face normals itself";
  EXPECT_EQ(m.tverts.size(), 8u);
  EXPECT_NEAR(measure(m).volume, 1.0, 1e-6);
  // Each side shows the whole picture: its two triangles cover the four corners of it.
  for (size_t side = 0; side < 6; side++) {
    // Each side's six tfaces entries must name all four picture corners.
    std::set<int32_t> corners(m.tfaces.begin() + long(side * 6), m.tfaces.begin() + long(side * 6 + 6));
    EXPECT_EQ(corners.size(), 4u) << "side " << side;
  }
}

TEST(Primitives, PlaneFacesUpAndSpansItsSize) {
  kyrc_mesh m = kyrc_plane(4, 2, 2, 1);
  for (const kyrc_vec3& n : m.fnormals) EXPECT_FLOAT_EQ(n.z, 1.0f);
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const kyrc_vec3& v : m.verts) {
    minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_FLOAT_EQ(minX, -2);
  EXPECT_FLOAT_EQ(maxX, 2);
  EXPECT_FLOAT_EQ(minY, -1);
  EXPECT_FLOAT_EQ(maxY, 1);
  // u follows x and v follows y (v = 0 at the bottom of the picture, at -y).
  for (size_t i = 0; i < m.verts.size(); i++) {
    // u = (x + 2) / 4 maps x from -2 to 2 onto 0 to 1; v = (y + 1) / 2 does the same for y from -1
    // to 1.
    EXPECT_FLOAT_EQ(m.tverts[2 * i], (m.verts[i].x + 2) / 4);
    EXPECT_FLOAT_EQ(m.tverts[2 * i + 1], (m.verts[i].y + 1) / 2);
  }
}

TEST(Primitives, SphereVerticesLieOnTheSphereWithRadialNormals) {
  // Each normal times the radius 3 equals its vertex in x and z.
  kyrc_mesh m = kyrc_sphere(3, 12, 6);
  for (size_t i = 0; i < m.verts.size(); i++) {
    EXPECT_NEAR(length(m.verts[i]), 3.0, 1e-5);
    EXPECT_NEAR(m.vnormals[i].x * 3, m.verts[i].x, 1e-5);
    EXPECT_NEAR(m.vnormals[i].z * 3, m.verts[i].z, 1e-5);
  }
}

// Collinear corners give a zero normal rather than a normalized one.
TEST(Primitives, FaceNormalOfADegenerateTriangleIsZero) {
  kyrc_mesh m;
  m.verts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  m.faces = {0, 1, 2};
  kyrc_faceNormals(m);
  ASSERT_EQ(m.fnormals.size(), 1u);
  EXPECT_EQ(length(m.fnormals[0]), 0.0);
}

}  // namespace
