// Vectors, matrices, quaternions, the camera matrix and the math table. Expected values are
// worked out by hand or from the textbook definitions (rotation matrices from cos/sin of known
// angles, quaternions from half angles), not by re-running the library's expressions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include "math/mathlib.h"
#include "render/renderer.h"

namespace {

const double PI = 3.14159265358979323846;

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

matrixt mat(std::initializer_list<float> v) {
  matrixt m{};
  int i = 0;
  for (float f : v) m.m[i++] = f;
  return m;
}

// Rotation about z by `deg` degrees for row vectors: x goes to (cos, sin, 0).
matrixt rotZ(double deg) {
  const float c = (float)std::cos(deg * PI / 180), s = (float)std::sin(deg * PI / 180);
  return mat({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Unit quaternion of a rotation by `deg` degrees about the unit axis (x, y, z).
quatert quatAbout(double deg, double x, double y, double z) {
  const double h = deg * PI / 360;
  return quatert{(float)std::cos(h), (float)(x * std::sin(h)), (float)(y * std::sin(h)),
                 (float)(z * std::sin(h))};
}

void expectMatNear(const matrixt& got, const matrixt& want, float tol) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(got.m[i], want.m[i], tol) << "element " << i;
}

void expectQuatNear(const quatert& got, const quatert& want, float tol) {
  EXPECT_NEAR(got.w, want.w, tol);
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// ---- the table -------------------------------------------------------------------------------

TEST(MathTable, SlotsAreInOrderAndPointAtTheirFunctions) {
  struct Slot {
    size_t offset;
    void* fn;
  };
#define SLOT(name) {offsetof(math_Interfacet, name), reinterpret_cast<void*>(&math_##name)}
  const Slot slots[29] = {
      SLOT(vCrossProduct),       SLOT(vNormalise),          SLOT(vAdd),
      SLOT(vSub),                SLOT(vScale),              SLOT(vLength),
      SLOT(vVectTrans),          SLOT(vPointTrans),         SLOT(mLoadIdentity),
      SLOT(mCopyMatrix),         SLOT(mMulMatrix3x3),       SLOT(mMulMatrix4x4),
      SLOT(mInvert),             SLOT(mScale),              SLOT(qtGetMatrixFromQuater),
      SLOT(qtConvertToQuater),   SLOT(qtMulQuater),         SLOT(qtSlerp),
      SLOT(qtTCBSplineCalcDiff), SLOT(qtTCBSplineGetValue), SLOT(TCBSplineCalcDiff),
      SLOT(TCBSplineGetValue),   SLOT(bezierSplineGetValue), SLOT(linearSplineGetValue),
      SLOT(easeTime),            SLOT(cameraMatrix),        SLOT(aaGetMatrixFromAA),
      SLOT(aaTCBSplineCalcDiff), SLOT(aaTCBSplineGetValue),
  };
#undef SLOT
  const math_Interfacet* table = math_getInterface();
  ASSERT_NE(table, nullptr);
  for (int i = 0; i < 29; i++) {
    EXPECT_EQ(slots[i].offset, i * sizeof(void*)) << "slot " << i;
    void* stored;
    std::memcpy(&stored, reinterpret_cast<const char*>(table) + i * sizeof(void*), sizeof stored);
    EXPECT_EQ(stored, slots[i].fn) << "slot " << i;
  }
}

// ---- vectors ---------------------------------------------------------------------------------

TEST(MathVectors, CrossProduct) {
  struct Case {
    pointt a, b, want;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
  };
  for (const Case& c : cases) {
    pointt out{99, 99, 99};
    math_vCrossProduct(&c.a, &c.b, &out);
    EXPECT_EQ(out.x, c.want.x);
    EXPECT_EQ(out.y, c.want.y);
    EXPECT_EQ(out.z, c.want.z);
    // The result may overwrite an operand.
    pointt a = c.a;
    math_vCrossProduct(&a, &c.b, &a);
    EXPECT_EQ(a.x, c.want.x);
    EXPECT_EQ(a.y, c.want.y);
    EXPECT_EQ(a.z, c.want.z);
  }
}

TEST(MathVectors, NormaliseZeroStaysZero) {
  pointt v{0, 0, 0};
  math_vNormalise(&v);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
}

TEST(MathVectors, NormaliseThreeFourFive) {
  pointt v{3, 0, 4};
  math_vNormalise(&v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
}

TEST(MathVectors, NormaliseMultipliesByOneReciprocal) {
  // |(2, 3, 6)| = 7. Multiplying by the float nearest 1/7 gives 0x3EDB6DB8 and 0x3F5B6DB8 for
  // y and z; dividing each component by 7 would give 0x3EDB6DB7 and 0x3F5B6DB7.
  pointt v{2, 3, 6};
  math_vNormalise(&v);
  EXPECT_EQ(bits(v.x), 0x3E924925u);
  EXPECT_EQ(bits(v.y), 0x3EDB6DB8u);
  EXPECT_EQ(bits(v.z), 0x3F5B6DB8u);
}

TEST(MathVectors, AddSubScaleLength) {
  pointt a{1, 2, 3};
  const pointt b{10, 20, 30};
  math_vAdd(&a, &b);
  EXPECT_EQ(a.x, 11);
  EXPECT_EQ(a.y, 22);
  EXPECT_EQ(a.z, 33);
  math_vSub(&a, &b);
  math_vSub(&a, &b);
  EXPECT_EQ(a.x, -9);
  EXPECT_EQ(a.y, -18);
  EXPECT_EQ(a.z, -27);
  math_vScale(&a, -0.5f);
  EXPECT_EQ(a.x, 4.5f);
  EXPECT_EQ(a.y, 9.0f);
  EXPECT_EQ(a.z, 13.5f);
  const pointt v{3, 4, 12};
  EXPECT_EQ(math_vLength(&v), 13.0f);
}

TEST(MathVectors, TransformReadsAllInputsFirst) {
  // A quarter turn about z takes (1, 2, 3) to (-2, 1, 3); a version that wrote x' before
  // reading x for y' would give y' = -2.
  matrixt m = rotZ(90);
  m.m[0] = m.m[5] = 0;  // exact zeros
  m.m[12] = 10;
  m.m[13] = 20;
  m.m[14] = 30;
  pointt v{1, 2, 3};
  math_vVectTrans(&v, &m);
  EXPECT_EQ(v.x, -2);
  EXPECT_EQ(v.y, 1);
  EXPECT_EQ(v.z, 3);
  pointt p{1, 2, 3};
  math_vPointTrans(&p, &m);
  EXPECT_EQ(p.x, 8);
  EXPECT_EQ(p.y, 21);
  EXPECT_EQ(p.z, 33);
}

// ---- matrices --------------------------------------------------------------------------------

TEST(MathMatrices, IdentityAndCopy) {
  matrixt m;
  for (float& f : m.m) f = 7;
  math_mLoadIdentity(&m);
  for (int i = 0; i < 16; i++) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;

  const matrixt src = mat({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  matrixt dst{};
  math_mCopyMatrix(&src, &dst);  // source first, destination second
  for (int i = 0; i < 16; i++) EXPECT_EQ(dst.m[i], i + 1.0f);
}

TEST(MathMatrices, ProductAppliesFirstOperandFirst) {
  // Translate by (1, 0, 0), then turn a quarter about z: the origin ends at (0, 1, 0).
  matrixt tr;
  math_mLoadIdentity(&tr);
  tr.m[12] = 1;
  matrixt rz = rotZ(90);
  rz.m[0] = rz.m[5] = 0;
  matrixt out;
  math_mMulMatrix4x4(&tr, &rz, &out);
  expectMatNear(out, mat({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}), 0);
}

TEST(MathMatrices, SquareInPlace) {
  // Worked by hand: row 0 = 1*row0 + 2*row1, row 2 = 2*row2, row 3 = 3*row0 + row3.
  matrixt m = mat({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 3, 0, 0, 1});
  math_mMulMatrix4x4(&m, &m, &m);
  expectMatNear(m, mat({1, 4, 0, 0, 0, 1, 0, 0, 0, 0, 4, 0, 6, 6, 0, 1}), 0);

  // Aliasing the second operand only.
  matrixt a = mat({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});  // swap x and y, then move
  matrixt b = mat({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, 3, 0, 0, 1});
  math_mMulMatrix4x4(&a, &b, &b);
  expectMatNear(b, mat({0, 1, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0, 8, 16, 14, 1}), 0);
}

TEST(MathMatrices, Multiply3x3LeavesTranslationAndClearsColumn3) {
  matrixt a = mat({1, 2, 0, 9, 0, 1, 0, 9, 0, 0, 2, 9, 5, 5, 5, 5});
  const matrixt b = mat({0, 1, 0, 8, 1, 0, 0, 8, 0, 0, 3, 8, 8, 8, 8, 8});
  matrixt out = mat({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 11, 12, 13, 14});
  math_mMulMatrix3x3(&a, &b, &out);
  // 3x3 blocks: [[1,2,0],[0,1,0],[0,0,2]] . [[0,1,0],[1,0,0],[0,0,3]] = [[2,1,0],[1,0,0],[0,0,6]].
  expectMatNear(out, mat({2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 6, 0, 11, 12, 13, 14}), 0);
  // In place on the first operand: its own 12..15 stay.
  math_mMulMatrix3x3(&a, &b, &a);
  expectMatNear(a, mat({2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 6, 0, 5, 5, 5, 5}), 0);
}

TEST(MathMatrices, InvertTimesOriginalIsIdentity) {
  // A rotation about a tilted axis followed by a translation.
  axisAnglet aa{0.7f, {1, 2, 2}};
  math_vNormalise(&aa.axis);
  matrixt m;
  math_aaGetMatrixFromAA(&aa, &m);
  m.m[12] = 3;
  m.m[13] = -4;
  m.m[14] = 12;
  matrixt inv = m;
  math_mInvert(&inv);
  matrixt prod, ident;
  math_mLoadIdentity(&ident);
  math_mMulMatrix4x4(&m, &inv, &prod);
  expectMatNear(prod, ident, 2e-6f);
  math_mMulMatrix4x4(&inv, &m, &prod);
  expectMatNear(prod, ident, 2e-6f);
}

TEST(MathMatrices, InvertScaleAndTranslation) {
  // Scale (2, 4, 8) then move by (2, 4, 8): the inverse scales by (1/2, 1/4, 1/8) and moves by
  // (-1, -1, -1). Elements 3, 7, 11 and 15 are not touched.
  matrixt m = mat({2, 0, 0, 91, 0, 4, 0, 92, 0, 0, 8, 93, 2, 4, 8, 94});
  math_mInvert(&m);
  expectMatNear(m, mat({0.5f, 0, 0, 91, 0, 0.25f, 0, 92, 0, 0, 0.125f, 93, -1, -1, -1, 94}), 0);
}

TEST(MathMatrices, InvertSingularGivesNonFinite) {
  matrixt m = mat({1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  math_mInvert(&m);
  EXPECT_FALSE(std::isfinite(m.m[0]));
}

TEST(MathMatrices, ScaleMultipliesColumns) {
  matrixt m;
  math_mLoadIdentity(&m);
  m.m[12] = 5;
  m.m[13] = 6;
  m.m[14] = 7;
  m.m[1] = 1;  // row 0, column 1: scaled by s.y
  const pointt s{2, 3, 4};
  math_mScale(&m, &s);
  expectMatNear(m, mat({2, 3, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}), 0);
}

// ---- quaternions and rotations ---------------------------------------------------------------

TEST(MathQuaternions, QuarterTurnAboutZ) {
  // Quaternion matrix of +90 deg about z takes the row vector x to -y (it is the transpose of
  // the row-vector rotation); the axis-angle matrix takes x to +y.
  const quatert q = quatAbout(90, 0, 0, 1);
  matrixt mq;
  for (float& f : mq.m) f = 7;
  math_qtGetMatrixFromQuater(&q, &mq);
  expectMatNear(mq, mat({0, -1, 0, 7, 1, 0, 0, 7, 0, 0, 1, 7, 7, 7, 7, 7}), 1e-6f);

  const axisAnglet aa{(float)(PI / 2), {0, 0, 1}};
  matrixt ma;
  for (float& f : ma.m) f = 7;
  math_aaGetMatrixFromAA(&aa, &ma);
  expectMatNear(ma, mat({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 1e-6f);
}

TEST(MathQuaternions, QuaternionAndAxisAngleMatricesAreTransposes) {
  struct Case {
    float angle, x, y, z;
  };
  const Case cases[] = {{0.3f, 1, 0, 0}, {1.2f, 0, 1, 0}, {-2.5f, 1, 2, 2}, {3.0f, -3, 0, 4}};
  for (const Case& c : cases) {
    axisAnglet aa{c.angle, {c.x, c.y, c.z}};
    math_vNormalise(&aa.axis);
    quatert q{aa.angle, aa.axis.x, aa.axis.y, aa.axis.z};
    math_qtConvertToQuater(&q);
    matrixt mq, ma;
    math_mLoadIdentity(&mq);
    math_qtGetMatrixFromQuater(&q, &mq);
    math_aaGetMatrixFromAA(&aa, &ma);
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(ma.m[4 * r + k], mq.m[4 * k + r], 1e-6f) << c.angle << " " << r << k;
    // And the axis-angle matrix is Rodrigues' rotation: the axis is fixed.
    pointt axis = aa.axis;
    math_vVectTrans(&axis, &ma);
    EXPECT_NEAR(axis.x, aa.axis.x, 1e-6f);
    EXPECT_NEAR(axis.y, aa.axis.y, 1e-6f);
    EXPECT_NEAR(axis.z, aa.axis.z, 1e-6f);
  }
}

TEST(MathQuaternions, ConvertAxisAngle) {
  quatert q{(float)PI, 0, 0, 1};
  math_qtConvertToQuater(&q);
  EXPECT_NEAR(q.w, 0.0f, 1e-7f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_FLOAT_EQ(q.z, 1.0f);

  // The axis is scaled, not normalised: a quarter turn about (2, 0, 0) gives
  // (cos 45, 2 sin 45, 0, 0).
  quatert r{(float)(PI / 2), 2, 0, 0};
  math_qtConvertToQuater(&r);
  EXPECT_FLOAT_EQ(r.w, 0.70710678f);
  EXPECT_FLOAT_EQ(r.x, 1.41421356f);
  EXPECT_EQ(r.y, 0.0f);
  EXPECT_EQ(r.z, 0.0f);
}

TEST(MathQuaternions, HamiltonProduct) {
  const quatert i{0, 1, 0, 0}, j{0, 0, 1, 0}, k{0, 0, 0, 1};
  quatert out;
  math_qtMulQuater(&i, &j, &out);
  expectQuatNear(out, k, 0);
  math_qtMulQuater(&j, &i, &out);
  expectQuatNear(out, quatert{0, 0, 0, -1}, 0);
  math_qtMulQuater(&k, &k, &out);
  expectQuatNear(out, quatert{-1, 0, 0, 0}, 0);
  // 30 deg then 60 deg about z is 90 deg about z.
  const quatert a = quatAbout(30, 0, 0, 1), b = quatAbout(60, 0, 0, 1);
  math_qtMulQuater(&a, &b, &out);
  expectQuatNear(out, quatAbout(90, 0, 0, 1), 1e-6f);
  // Rotations about different axes: (1 + i)(1 + j)/2 = (1 + i + j + k)/2.
  const quatert p{0.70710678f, 0.70710678f, 0, 0}, s{0.70710678f, 0, 0.70710678f, 0};
  quatert a2 = p;
  math_qtMulQuater(&a2, &s, &a2);
  expectQuatNear(a2, quatert{0.5f, 0.5f, 0.5f, 0.5f}, 1e-6f);
}

TEST(MathQuaternions, SlerpAlongTheArc) {
  const quatert a{1, 0, 0, 0};
  const quatert b = quatAbout(90, 0, 0, 1);
  struct Case {
    float t;
    double deg;
  };
  // Interpolation and extrapolation (t outside 0..1 is not clamped).
  const Case cases[] = {{0, 0}, {1.0f / 3, 30}, {0.5f, 45}, {1, 90}, {2, 180}, {-1, -90}};
  for (const Case& c : cases) {
    quatert out;
    math_qtSlerp(&a, &b, &out, c.t);
    expectQuatNear(out, quatAbout(c.deg, 0, 0, 1), 2e-6f);
  }
}

TEST(MathQuaternions, SlerpTakesTheShortArc) {
  // b is -(90 deg about z), the same rotation: halfway is +45 deg, not the long way round.
  const quatert a{1, 0, 0, 0};
  const quatert r = quatAbout(90, 0, 0, 1);
  const quatert b{-r.w, -r.x, -r.y, -r.z};
  quatert out;
  math_qtSlerp(&a, &b, &out, 0.5f);
  expectQuatNear(out, quatAbout(45, 0, 0, 1), 2e-6f);
}

TEST(MathQuaternions, SlerpOfOppositeSignsReturnsTheFirst) {
  // q and -q: dot = -1 flips to 1, the nearly-equal branch gives 0.5 q - 0.5 (-q) = q exactly.
  const quatert q = quatAbout(70, 0.6, 0, 0.8);
  const quatert nq{-q.w, -q.x, -q.y, -q.z};
  quatert out;
  math_qtSlerp(&q, &nq, &out, 0.5f);
  EXPECT_EQ(out.w, q.w);
  EXPECT_EQ(out.x, q.x);
  EXPECT_EQ(out.y, q.y);
  EXPECT_EQ(out.z, q.z);
}

TEST(MathQuaternions, SlerpNearlyEqualIsLinear) {
  // dot = 0.999995: 1 - dot is below 0.00001, so the blend is (1 - t) a + t b. A true slerp
  // would put about 2.5e-6 more of b into x (about 40 ulps).
  const quatert a{1, 0, 0, 0};
  const float w = 0.999995f;
  const quatert b{w, (float)std::sqrt(1.0 - (double)w * w), 0, 0};
  quatert out;
  math_qtSlerp(&a, &b, &out, 0.5f);
  EXPECT_FLOAT_EQ(out.w, (float)(0.5 + 0.5 * (double)w));
  EXPECT_FLOAT_EQ(out.x, (float)(0.5 * (double)b.x));
  // Just outside the threshold the true slerp is used: sin(theta/2)/sin(theta) of b.
  const float w2 = 0.9999f;
  const quatert c{w2, (float)std::sqrt(1.0 - (double)w2 * w2), 0, 0};
  math_qtSlerp(&a, &c, &out, 0.5f);
  const double theta = std::acos((double)w2);
  EXPECT_NEAR(out.x, std::sin(theta / 2) / std::sin(theta) * c.x, 1e-8);
  EXPECT_GT(out.x, 0.5f * c.x + 1e-8f);
}

TEST(MathQuaternions, SlerpMayWriteOverAnOperand) {
  quatert a{1, 0, 0, 0};
  const quatert b = quatAbout(90, 1, 0, 0);
  math_qtSlerp(&a, &b, &a, 0.5f);
  expectQuatNear(a, quatAbout(45, 1, 0, 0), 2e-6f);
  const quatert a2{1, 0, 0, 0};
  quatert b2 = quatAbout(90, 1, 0, 0);
  math_qtSlerp(&a2, &b2, &b2, 0.5f);
  expectQuatNear(b2, quatAbout(45, 1, 0, 0), 2e-6f);
}

// ---- camera ----------------------------------------------------------------------------------

camerat camera(pointt eye, pointt target, float roll) {
  camerat c{};
  std::memcpy(&c.position, &eye, sizeof eye);
  std::memcpy(&c.target, &target, sizeof target);
  c.roll = roll;
  c.fov = 1;
  return c;
}

pointt through(const matrixt& m, pointt p) {
  math_vPointTrans(&p, &m);
  return p;
}

void expectPointNear(pointt got, pointt want, float tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST(MathCamera, LookingAlongY) {
  // Eye at (0, -10, 0) looking at the origin along +y with z up: world x is screen right,
  // world z is screen up, and the target lies 10 units in front (negative z).
  const camerat cam = camera({0, -10, 0}, {0, 0, 0}, 0);
  matrixt m;
  math_cameraMatrix(&cam, &m);
  expectPointNear(through(m, {0, 0, 0}), {0, 0, -10}, 1e-6f);
  expectPointNear(through(m, {0, -10, 0}), {0, 0, 0}, 1e-6f);
  expectPointNear(through(m, {1, 0, 0}), {1, 0, -10}, 1e-6f);
  expectPointNear(through(m, {0, 0, 1}), {0, 1, -10}, 1e-6f);
  expectPointNear(through(m, {0, 5, 0}), {0, 0, -15}, 1e-6f);
}

TEST(MathCamera, RollTurnsTheView) {
  // A quarter roll: what was to the right (1, 0) appears at (cos 90, sin 90) = (0, 1).
  const camerat cam = camera({0, -10, 0}, {0, 0, 0}, (float)(PI / 2));
  matrixt m;
  math_cameraMatrix(&cam, &m);
  expectPointNear(through(m, {1, 0, 0}), {0, 1, -10}, 1e-6f);
  expectPointNear(through(m, {0, 0, 1}), {-1, 0, -10}, 1e-6f);
}

TEST(MathCamera, StraightDownUsesIdentityBasis) {
  // d = (0, 0, 1): no horizontal right vector, so only the translation remains.
  const camerat cam = camera({0, 0, 10}, {0, 0, 0}, 0);
  matrixt m;
  math_cameraMatrix(&cam, &m);
  expectMatNear(m, mat({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -10, 1}), 0);
  for (float f : m.m) EXPECT_TRUE(std::isfinite(f));
}

TEST(MathCamera, GeneralViewIsRigidAndLevel) {
  const pointt eye{3, 4, 5}, target{-1, 2, 0};
  const camerat cam = camera(eye, target, 0);
  matrixt m;
  math_cameraMatrix(&cam, &m);
  const double dist = std::sqrt(16.0 + 4.0 + 25.0);
  expectPointNear(through(m, target), {0, 0, (float)-dist}, 2e-5f);
  expectPointNear(through(m, eye), {0, 0, 0}, 2e-5f);
  // The rotation block is orthonormal.
  for (int r = 0; r < 3; r++)
    for (int s = 0; s < 3; s++) {
      const float dot =
          m.m[4 * r] * m.m[4 * s] + m.m[4 * r + 1] * m.m[4 * s + 1] + m.m[4 * r + 2] * m.m[4 * s + 2];
      EXPECT_NEAR(dot, r == s ? 1.0f : 0.0f, 2e-6f);
    }
  // With no roll the horizon is level: moving straight up in the world moves only up on screen.
  const pointt up = through(m, {target.x, target.y, target.z + 1});
  const pointt at = through(m, target);
  EXPECT_NEAR(up.x, at.x, 2e-6f);
  EXPECT_GT(up.y, at.y);
}

}  // namespace
