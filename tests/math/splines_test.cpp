// Keyframe tracks: TCB tangents against the textbook Kochanek-Bartels and Catmull-Rom
// formulas, the end-key and two-key rules worked by hand, easing, the segment search and its
// out-of-range rules for every evaluator, and rotation tracks built from rotations about one
// axis, whose control points can be worked out as plain angles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "math/mathlib.h"

namespace {

const double PI = 3.14159265358979323846;
const float NaN = std::numeric_limits<float>::quiet_NaN();

tcbKeyt tcbKey(int32_t time, float v0, float v1, float v2, float v3, float tension = 0,
               float continuity = 0, float bias = 0) {
  tcbKeyt k;
  k.value[0] = v0;
  k.value[1] = v1;
  k.value[2] = v2;
  k.value[3] = v3;
  for (float& t : k.tangents) t = NaN;  // must be computed before use
  k.tension = tension;
  k.continuity = continuity;
  k.bias = bias;
  k.easeTo = 0;
  k.easeFrom = 0;
  k.time = time;
  return k;
}

// Unit quaternion of a rotation by `deg` degrees about the unit axis (x, y, z).
quatert quatAbout(double deg, double x = 0, double y = 0, double z = 1) {
  const double h = deg * PI / 360;
  return quatert{(float)std::cos(h), (float)(x * std::sin(h)), (float)(y * std::sin(h)),
                 (float)(z * std::sin(h))};
}

qtTcbKeyt qtKey(int32_t time, quatert q, float tension = 0, float continuity = 0, float bias = 0) {
  qtTcbKeyt k;
  k.q = q;
  k.inControl = k.outControl = quatert{NaN, NaN, NaN, NaN};
  k.tension = tension;
  k.continuity = continuity;
  k.bias = bias;
  k.easeTo = 0;
  k.easeFrom = 0;
  k.time = time;
  return k;
}

void expectQuatNear(const quatert& got, const quatert& want, float tol) {
  EXPECT_NEAR(got.w, want.w, tol);
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

double qdot(const quatert& a, const quatert& b) {
  return (double)a.w * b.w + (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z;
}

// ---- easing ----------------------------------------------------------------------------------

TEST(MathEase, Values) {
  struct Case {
    float t, from, to;
    double want;
  };
  const Case cases[] = {
      {0.5f, 0, 0, 0.5},                      // no easing: unchanged
      {0.3f, 0, 0, 0.3},
      {0.25f, 0.5f, 0.5f, 0.125},             // k = 1: t^2 / 0.5
      {0.5f, 0.5f, 0.5f, 0.5},                // 1 - 0.5^2 / 0.5
      {0.75f, 0.5f, 0.5f, 0.875},             // 1 - 0.25^2 / 0.5
      {0.25f, 1, 1, 0.125},                   // sum 2 scales to 0.5 and 0.5
      {0.75f, 1, 1, 0.875},
      {0.1f, 0.3f, 0, 0.01 / 0.3 / 1.7},      // k = 1/1.7, accelerating
      {0.5f, 0.3f, 0, 0.7 / 1.7},             // constant speed k (2t - a)
      {1.0f, 0.3f, 0, 1.0},                   // no ease-out: 1 at the end
      {0.3f, 0, 0.4f, 0.6 / 1.6},             // k = 1/1.6, constant speed
      {0.9f, 0, 0.4f, 1 - 0.01 / 1.6 / 0.4},  // decelerating
      {0.5f, 0.2f, 0.3f, 0.8 / 1.5},
      {0.6f, 2, 0, 0.36},                     // sum 2 scales to 1 and 0: k = 1, t^2
  };
  for (const Case& c : cases)
    EXPECT_NEAR(math_easeTime(c.t, c.from, c.to), c.want, 1e-6)
        << "t " << c.t << " from " << c.from << " to " << c.to;
}

TEST(MathEase, RunsFromZeroToOneWithoutGoingBack) {
  const float eases[][2] = {{0, 0}, {0.3f, 0}, {0, 0.3f}, {0.5f, 0.5f}, {1, 1}, {0.2f, 0.7f}, {3, 1}};
  for (const auto& e : eases) {
    EXPECT_NEAR(math_easeTime(0, e[0], e[1]), 0.0f, 1e-7f);
    EXPECT_NEAR(math_easeTime(1, e[0], e[1]), 1.0f, 1e-6f) << e[0] << " " << e[1];
    float prev = 0;
    for (int i = 0; i <= 100; i++) {
      const float v = math_easeTime(i / 100.0f, e[0], e[1]);
      ASSERT_TRUE(std::isfinite(v)) << i;
      EXPECT_GE(v, prev - 1e-6f) << e[0] << " " << e[1] << " at " << i;
      prev = v;
    }
  }
}

// ---- float TCB tangents ----------------------------------------------------------------------

TEST(MathTCB, InteriorTangentsAreKochanekBartels) {
  struct Case {
    float t, c, b;
  };
  const Case cases[] = {{0, 0, 0},      {0.5f, 0, 0},      {0, 0.5f, 0},
                        {0, 0, 0.5f},   {0.3f, -0.4f, 0.6f}, {-0.5f, 0.2f, -0.3f}};
  for (const Case& p : cases) {
    tcbKeyt keys[3] = {tcbKey(0, 1, 0, 5, -1), tcbKey(10, 4, 2, 5, 1, p.t, p.c, p.b),
                       tcbKey(20, 2, 3, 5, 9)};
    math_TCBSplineCalcDiff(keys, 3);
    for (int k = 0; k < 4; k++) {
      const double back = keys[1].value[k] - keys[0].value[k];
      const double fwd = keys[2].value[k] - keys[1].value[k];
      const double in = (1 - p.t) * (1 - p.c) * (1 + p.b) / 2 * back +
                        (1 - p.t) * (1 + p.c) * (1 - p.b) / 2 * fwd;
      const double out = (1 - p.t) * (1 + p.c) * (1 + p.b) / 2 * back +
                         (1 - p.t) * (1 - p.c) * (1 - p.b) / 2 * fwd;
      EXPECT_NEAR(keys[1].tangents[2 * k], in, 1e-5) << "in, component " << k;
      EXPECT_NEAR(keys[1].tangents[2 * k + 1], out, 1e-5) << "out, component " << k;
    }
  }
}

TEST(MathTCB, EvenKeysWithZeroParametersAreCatmullRom) {
  const float comp[4][5] = {{0, 4, 1, 7, 3}, {1, -2, 5, 0, 2}, {10, 20, 15, 5, 0}, {-3, 3, -3, 3, -3}};
  std::vector<tcbKeyt> keys;
  for (int i = 0; i < 5; i++)
    keys.push_back(tcbKey(10 * i, comp[0][i], comp[1][i], comp[2][i], comp[3][i]));
  math_TCBSplineCalcDiff(keys.data(), 5);

  // Interior segments [10, 20] and [20, 30] follow the Catmull-Rom polynomial.
  const float times[] = {10, 11, 12.5f, 15, 17, 20, 22, 25, 29.5f, 30};
  for (float t : times) {
    const int seg = t <= 20 ? 1 : 2;
    const double u = (t - 10.0 * seg) / 10.0;
    float out[4];
    ASSERT_EQ(math_TCBSplineGetValue(keys.data(), 5, t, out, 4), 1);
    for (int k = 0; k < 4; k++) {
      const double p0 = comp[k][seg - 1], p1 = comp[k][seg], p2 = comp[k][seg + 1],
                   p3 = comp[k][seg + 2];
      const double want = 0.5 * (2 * p1 + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u * u +
                                 (-p0 + 3 * p1 - 3 * p2 + p3) * u * u * u);
      EXPECT_NEAR(out[k], want, 1e-5) << "time " << t << " component " << k;
    }
  }
}

TEST(MathTCB, EndKeyTangents) {
  // Component 0 is 0, 4, 1, 7, 3 at times 0..40. Key 1's incoming tangent is (1 - 0)/2 = 0.5,
  // so key 0's outgoing tangent is 1.5*4 - 0.5*0.5 = 5.75; key 3's outgoing tangent is
  // (3 - 1)/2 = 1, so key 4's incoming one is 1.5*(-4) - 0.5*1 = -6.5.
  tcbKeyt keys[5] = {tcbKey(0, 0, 0, 0, 0), tcbKey(10, 4, 0, 0, 0), tcbKey(20, 1, 0, 0, 0),
                     tcbKey(30, 7, 0, 0, 0), tcbKey(40, 3, 0, 0, 0)};
  math_TCBSplineCalcDiff(keys, 5);
  EXPECT_FLOAT_EQ(keys[0].tangents[0], 4.0f);
  EXPECT_FLOAT_EQ(keys[0].tangents[1], 5.75f);
  EXPECT_FLOAT_EQ(keys[4].tangents[0], -6.5f);
  EXPECT_FLOAT_EQ(keys[4].tangents[1], -4.0f);
  // Hermite halfway: (P0 + P1)/2 + (out0 - in1)/8.
  float out;
  math_TCBSplineGetValue(keys, 5, 5, &out, 1);
  EXPECT_FLOAT_EQ(out, 2.65625f);
  math_TCBSplineGetValue(keys, 5, 35, &out, 1);
  EXPECT_FLOAT_EQ(out, 5.9375f);
}

TEST(MathTCB, TwoKeysMakeAStraightLine) {
  tcbKeyt keys[2] = {tcbKey(0, 0, 0, 0, 0), tcbKey(10, 10, 0, 0, 0)};
  math_TCBSplineCalcDiff(keys, 2);
  EXPECT_EQ(keys[0].tangents[1], 10.0f);  // outgoing tangent of the segment's start
  EXPECT_EQ(keys[1].tangents[0], 10.0f);  // incoming tangent of its end
  float out = NaN;
  math_TCBSplineGetValue(keys, 2, 5, &out, 1);
  EXPECT_FLOAT_EQ(out, 5.0f);
  for (float t : {0.0f, 1.0f, 2.5f, 7.5f, 10.0f}) {
    math_TCBSplineGetValue(keys, 2, t, &out, 1);
    EXPECT_NEAR(out, t, 1e-5f);
  }
}

TEST(MathTCB, TwoKeysWithTension) {
  // First the straight tangent with key 0's tension: out0 = in1 = 0.5*10 = 5. Then key 0:
  // out0 = (15 - 0.5*5)*0.5 = 6.25; then key 1 from that: in1 = (15 - 0.5*6.25)*0.8 = 9.5.
  tcbKeyt keys[2] = {tcbKey(0, 0, 0, 0, 0, 0.5f), tcbKey(10, 10, 0, 0, 0, 0.2f)};
  math_TCBSplineCalcDiff(keys, 2);
  EXPECT_FLOAT_EQ(keys[0].tangents[0], 10.0f);
  EXPECT_FLOAT_EQ(keys[0].tangents[1], 6.25f);
  EXPECT_FLOAT_EQ(keys[1].tangents[0], 9.5f);
  EXPECT_FLOAT_EQ(keys[1].tangents[1], 10.0f);
  float out;
  math_TCBSplineGetValue(keys, 2, 5, &out, 1);
  EXPECT_FLOAT_EQ(out, 5 + (6.25f - 9.5f) / 8);
}

TEST(MathTCB, EasingComesFromTheStartKey) {
  // A straight line 0 -> 10, so the value is 10 * the eased parameter. Key 1's eases belong
  // to a segment that does not exist and must not be used.
  struct Case {
    float easeFrom, easeTo, time, want;
  };
  const Case cases[] = {
      {0.4f, 0, 2, 0.625f},     // k = 1/1.6: 10 * k * 0.04 / 0.4
      {0.4f, 0, 5, 3.75f},      // 10 * k * (1 - 0.4)
      {0.4f, 0, 10, 10},        // the end of the segment is the end key, not 0/0
      {0, 0.4f, 8, 9.375f},     // 10 * (1 - k * 0.04 / 0.4)
      {0, 0.4f, 3, 3.75f},      // 10 * k * 0.6
      {0.5f, 0.5f, 2.5f, 1.25f},
  };
  for (const Case& c : cases) {
    tcbKeyt keys[2] = {tcbKey(0, 0, 0, 0, 0), tcbKey(10, 10, 0, 0, 0)};
    keys[0].easeFrom = c.easeFrom;
    keys[0].easeTo = c.easeTo;
    keys[1].easeFrom = 0.9f;
    keys[1].easeTo = 0.05f;
    math_TCBSplineCalcDiff(keys, 2);
    float out = NaN;
    math_TCBSplineGetValue(keys, 2, c.time, &out, 1);
    EXPECT_NEAR(out, c.want, 1e-5f) << c.easeFrom << " " << c.easeTo << " at " << c.time;
  }
}

TEST(MathTCB, DimensionSelectsComponents) {
  tcbKeyt keys[3] = {tcbKey(0, 1, 2, 3, 4), tcbKey(10, 5, 6, 7, 8), tcbKey(20, 0, 0, 0, 0)};
  math_TCBSplineCalcDiff(keys, 3);
  struct Case {
    int dimension;
    float want[4];  // NaN: must be left alone
  };
  const Case cases[] = {{1, {5, NaN, NaN, NaN}}, {3, {6, 7, 8, NaN}}, {4, {5, 6, 7, 8}},
                        {2, {NaN, NaN, NaN, NaN}}};
  for (const Case& c : cases) {
    float out[4] = {NaN, NaN, NaN, NaN};
    EXPECT_EQ(math_TCBSplineGetValue(keys, 3, 10, out, c.dimension), 1);
    for (int k = 0; k < 4; k++) {
      if (std::isnan(c.want[k]))
        EXPECT_TRUE(std::isnan(out[k])) << "dimension " << c.dimension << " wrote " << k;
      else
        EXPECT_FLOAT_EQ(out[k], c.want[k]) << "dimension " << c.dimension << " slot " << k;
    }
  }
}

// ---- one key, empty tracks, outside the keys -------------------------------------------------

TEST(MathTracks, OneKeyIsConstant) {
  tcbKeyt tk = tcbKey(5, 1, 2, 3, 4);
  math_TCBSplineCalcDiff(&tk, 1);
  for (float t : tk.tangents) EXPECT_TRUE(std::isnan(t)) << "one key needs no tangents";

  qtTcbKeyt qk = qtKey(5, quatAbout(40, 0, 1, 0));
  math_qtTCBSplineCalcDiff(&qk, 1);
  EXPECT_TRUE(std::isnan(qk.inControl.w) && std::isnan(qk.outControl.w));

  const linearKeyt lk{{9, 2, 3, 4}, 5};
  const bezierKeyt bk{{9, 2, 3, 4}, {NaN, NaN, NaN, NaN, NaN, NaN}, 5};
  for (float t : {-100.0f, 4.0f, 5.0f, 6.0f, 1e6f}) {
    float o[4] = {0, 0, 0, 0};
    math_TCBSplineGetValue(&tk, 1, t, o, 4);
    EXPECT_EQ(o[0], 1);
    EXPECT_EQ(o[3], 4);
    quatert q{};
    math_qtTCBSplineGetValue(&qk, 1, t, &q);
    EXPECT_EQ(q.w, qk.q.w);
    EXPECT_EQ(q.y, qk.q.y);
    float l[3] = {0, 0, 0};
    math_linearSplineGetValue(&lk, 1, t, l, 3);
    EXPECT_EQ(l[0], 2);
    EXPECT_EQ(l[2], 4);
    float b[3] = {0, 0, 0};
    math_bezierSplineGetValue(&bk, 1, t, b, 3);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[2], 4);
    axisAnglet aa{};
    math_aaTCBSplineGetValue(&tk, 1, t, &aa);
    EXPECT_EQ(aa.angle, 1);
    EXPECT_FLOAT_EQ(aa.axis.x * std::sqrt(29.0f), 2);
  }
}

TEST(MathTracks, EmptyTrackWritesNothing) {
  // The scene engine never asks, but a damaged file must not make an evaluator read keys[-1].
  float out[4] = {7, 7, 7, 7};
  quatert q{7, 7, 7, 7};
  axisAnglet aa{7, {7, 7, 7}};
  EXPECT_EQ(math_TCBSplineGetValue(nullptr, 0, 1, out, 4), 1);
  EXPECT_EQ(math_linearSplineGetValue(nullptr, 0, 1, out, 3), 1);
  EXPECT_EQ(math_bezierSplineGetValue(nullptr, 0, 1, out, 3), 1);
  EXPECT_EQ(math_qtTCBSplineGetValue(nullptr, 0, 1, &q), 1);
  EXPECT_EQ(math_aaTCBSplineGetValue(nullptr, 0, 1, &aa), 1);
  math_TCBSplineCalcDiff(nullptr, 0);
  math_qtTCBSplineCalcDiff(nullptr, 0);
  for (float f : out) EXPECT_EQ(f, 7);
  EXPECT_EQ(q.w, 7);
  EXPECT_EQ(aa.angle, 7);
}

TEST(MathTracks, OutsideTheKeys) {
  // Keys at 10 and 20. Only the float TCB evaluator returns the first key before the track;
  // rotation, Bezier and linear tracks return the last key on both sides.
  tcbKeyt tk[2] = {tcbKey(10, 1, 2, 3, 4), tcbKey(20, 5, 6, 7, 8)};
  math_TCBSplineCalcDiff(tk, 2);
  qtTcbKeyt qk[2] = {qtKey(10, quatAbout(10)), qtKey(20, quatAbout(80))};
  math_qtTCBSplineCalcDiff(qk, 2);
  const linearKeyt lk[2] = {{{1, 2, 3, 4}, 10}, {{5, 6, 7, 8}, 20}};
  const bezierKeyt bk[2] = {{{1, 2, 3, 4}, {0}, 10}, {{5, 6, 7, 8}, {0}, 20}};

  struct Case {
    float time;
    float tcbWant;  // component 0 of the float TCB track
  };
  for (const Case& c : {Case{9.5f, 1}, Case{-1e6f, 1}, Case{20.5f, 5}, Case{1e6f, 5}}) {
    float o[4];
    math_TCBSplineGetValue(tk, 2, c.time, o, 4);
    EXPECT_EQ(o[0], c.tcbWant) << c.time;
    EXPECT_EQ(o[3], c.tcbWant + 3) << c.time;
    quatert q;
    math_qtTCBSplineGetValue(qk, 2, c.time, &q);
    EXPECT_EQ(q.w, qk[1].q.w) << c.time;
    EXPECT_EQ(q.z, qk[1].q.z) << c.time;
    float l[3];
    math_linearSplineGetValue(lk, 2, c.time, l, 3);
    EXPECT_EQ(l[0], 6) << c.time;
    float b;
    math_bezierSplineGetValue(bk, 2, c.time, &b, 1);
    EXPECT_EQ(b, 5) << c.time;
  }
}

// ---- linear and Bezier tracks ----------------------------------------------------------------

TEST(MathLinear, InterpolatesTheNamedComponents) {
  const linearKeyt lk[3] = {{{9, 1, 2, 3}, 0}, {{9, 3, 4, 5}, 10}, {{0, 13, 14, 15}, 30}};
  const bezierKeyt bk[3] = {{{9, 1, 2, 3}, {NaN, NaN, NaN, NaN, NaN, NaN}, 0},
                            {{9, 3, 4, 5}, {NaN, NaN, NaN, NaN, NaN, NaN}, 10},
                            {{0, 13, 14, 15}, {NaN, NaN, NaN, NaN, NaN, NaN}, 30}};
  struct Case {
    float time;
    int dimension;
    float want[3];
  };
  const Case cases[] = {
      {5, 3, {2, 3, 4}},       // u = 0.5 in the first segment; component 0 ignored
      {5, 1, {9, NaN, NaN}},   // one component: component 0 only
      {20, 3, {8, 9, 10}},     // u = 0.5 in the second segment
      {25, 1, {2.25f, NaN, NaN}},
      {10, 3, {3, 4, 5}},
      {0, 3, {1, 2, 3}},
      {30, 3, {13, 14, 15}},
  };
  for (const Case& c : cases) {
    float l[4] = {NaN, NaN, NaN, NaN}, b[4] = {NaN, NaN, NaN, NaN};
    EXPECT_EQ(math_linearSplineGetValue(lk, 3, c.time, l, c.dimension), 1);
    EXPECT_EQ(math_bezierSplineGetValue(bk, 3, c.time, b, c.dimension), 1);
    for (int k = 0; k < 4; k++) {
      if (k >= c.dimension) {
        EXPECT_TRUE(std::isnan(l[k]) && std::isnan(b[k])) << "wrote slot " << k;
      } else {
        EXPECT_FLOAT_EQ(l[k], c.want[k]) << "linear at " << c.time << " slot " << k;
        EXPECT_FLOAT_EQ(b[k], c.want[k]) << "bezier at " << c.time << " slot " << k;
      }
    }
  }
}

TEST(MathTracks, KeysAtTheSameTimeGiveAFiniteValue) {
  // Two keys at time 0: the zero-length segment would be 0/0; it yields its end key instead.
  const linearKeyt lk[3] = {{{1, 0, 0, 0}, 0}, {{2, 0, 0, 0}, 0}, {{3, 0, 0, 0}, 10}};
  float out = NaN;
  math_linearSplineGetValue(lk, 3, 0, &out, 1);
  EXPECT_EQ(out, 2);
  math_linearSplineGetValue(lk, 3, 5, &out, 1);
  EXPECT_EQ(out, 2.5f);

  tcbKeyt tk[3] = {tcbKey(0, 1, 0, 0, 0), tcbKey(0, 2, 0, 0, 0), tcbKey(10, 3, 0, 0, 0)};
  math_TCBSplineCalcDiff(tk, 3);
  math_TCBSplineGetValue(tk, 3, 0, &out, 1);
  EXPECT_EQ(out, 2);

  qtTcbKeyt qk[3] = {qtKey(0, quatAbout(0)), qtKey(0, quatAbout(20)), qtKey(10, quatAbout(40))};
  math_qtTCBSplineCalcDiff(qk, 3);
  quatert q;
  math_qtTCBSplineGetValue(qk, 3, 0, &q);
  expectQuatNear(q, quatAbout(20), 1e-6f);
}

// ---- axis-angle tracks -----------------------------------------------------------------------

TEST(MathAxisAngle, AxisIsAlwaysUnit) {
  tcbKeyt keys[4] = {tcbKey(0, 0.5f, 0, 0, 2), tcbKey(10, 1.0f, 0, 3, 0),
                     tcbKey(20, 2.0f, 4, 0, 4, 0.3f, 0.2f, -0.1f), tcbKey(35, 1.5f, -1, -2, 0.5f)};
  math_aaTCBSplineCalcDiff(keys, 4);
  for (int i = -10; i <= 450; i++) {
    const float t = i / 10.0f;
    axisAnglet aa{NaN, {NaN, NaN, NaN}};
    ASSERT_EQ(math_aaTCBSplineGetValue(keys, 4, t, &aa), 1);
    const double len = std::sqrt((double)aa.axis.x * aa.axis.x + (double)aa.axis.y * aa.axis.y +
                                 (double)aa.axis.z * aa.axis.z);
    EXPECT_NEAR(len, 1.0, 1e-6) << "time " << t;
    EXPECT_TRUE(std::isfinite(aa.angle));
  }
  // At a key: the key's angle and its axis scaled to unit length.
  axisAnglet aa;
  math_aaTCBSplineGetValue(keys, 4, 20, &aa);
  EXPECT_FLOAT_EQ(aa.angle, 2.0f);
  EXPECT_NEAR(aa.axis.x, std::sqrt(0.5), 1e-6);
  EXPECT_NEAR(aa.axis.y, 0, 1e-6);
  EXPECT_NEAR(aa.axis.z, std::sqrt(0.5), 1e-6);
  // The angle is the float TCB value of component 0.
  float v[4];
  math_TCBSplineGetValue(keys, 4, 13.7f, v, 4);
  math_aaTCBSplineGetValue(keys, 4, 13.7f, &aa);
  EXPECT_EQ(aa.angle, v[0]);
}

TEST(MathAxisAngle, ZeroAxisStaysZero) {
  tcbKeyt keys[2] = {tcbKey(0, 1, 0, 0, 0), tcbKey(10, 2, 0, 0, 0)};
  math_aaTCBSplineCalcDiff(keys, 2);
  axisAnglet aa;
  math_aaTCBSplineGetValue(keys, 2, 5, &aa);
  EXPECT_FLOAT_EQ(aa.angle, 1.5f);
  EXPECT_EQ(aa.axis.x, 0);
  EXPECT_EQ(aa.axis.y, 0);
  EXPECT_EQ(aa.axis.z, 0);
}

// ---- rotation tracks -------------------------------------------------------------------------

TEST(MathRotation, ControlPointsAboutOneAxis) {
  // All keys turn about z, so every slerp moves along one arc and the control points are plain
  // angles: slerp(q(a), q(b), s) = q(a + s (b - a)).
  struct Params {
    float t, c, b;
  };
  struct Case {
    double deg[3];
    Params key[3];
    double in1, out1, out0, in2;
  };
  const Params none{0, 0, 0};
  const Case cases[] = {
      // Even steps: L1 = L0 = 60, in1 = 45 - 15, out1 = 45 + 15; ends a third of the way.
      {{0, 45, 90}, {none, none, none}, 30, 60, 15, 75},
      // Uneven steps with continuity 0.5: L1 = 40, L0 = 50, L2 = 47.5, L3 = 42.5.
      {{0, 30, 90}, {none, {0, 0.5f, 0}, none}, 12.5, 42.5, 10, 70},
      // Tension 0.5: L2 = L3 = 45, in1 = slerp(30, 45, -0.5), out1 = slerp(30, 45, 0.5).
      {{0, 30, 90}, {none, {0.5f, 0, 0}, none}, 22.5, 37.5, 10, 70},
      // Bias 0.5: L1 = slerp(30, 0, -0.5) = 45, L0 = slerp(30, 90, 1/6) = 40, L2 = L3 = 42.5.
      {{0, 30, 90}, {none, {0, 0, 0.5f}, none}, 17.5, 42.5, 10, 70},
      // End keys (t .25, c .5, b .5): out0 at (1 + .25)(.75)/3 = .3125 of 0 -> 30;
      // in2 at (1 - .25)(.75)/3 = .1875 of 90 -> 30.
      {{0, 30, 90}, {{0.25f, 0.5f, 0.5f}, none, {0.25f, 0.5f, 0.5f}}, 15, 45, 9.375, 78.75},
  };
  for (const Case& c : cases) {
    qtTcbKeyt keys[3];
    for (int i = 0; i < 3; i++)
      keys[i] = qtKey(10 * i, quatAbout(c.deg[i]), c.key[i].t, c.key[i].c, c.key[i].b);
    math_qtTCBSplineCalcDiff(keys, 3);
    expectQuatNear(keys[1].inControl, quatAbout(c.in1), 2e-6f);
    expectQuatNear(keys[1].outControl, quatAbout(c.out1), 2e-6f);
    expectQuatNear(keys[0].outControl, quatAbout(c.out0), 2e-6f);
    expectQuatNear(keys[2].inControl, quatAbout(c.in2), 2e-6f);
    expectQuatNear(keys[0].inControl, quatert{0, 0, 0, 0}, 0);
    EXPECT_TRUE(std::isnan(keys[2].outControl.w)) << "the last key has no outgoing control";
  }
}

TEST(MathRotation, EvenKeysTurnAtConstantSpeed) {
  // Control points at 0, 15, 30, 45 degrees are evenly spaced, so the curve is uniform.
  qtTcbKeyt keys[3] = {qtKey(0, quatAbout(0)), qtKey(10, quatAbout(45)), qtKey(20, quatAbout(90))};
  math_qtTCBSplineCalcDiff(keys, 3);
  for (double deg = 0; deg <= 90; deg += 7.5) {
    quatert q;
    ASSERT_EQ(math_qtTCBSplineGetValue(keys, 3, (float)(deg / 4.5), &q), 1);
    expectQuatNear(q, quatAbout(deg), 3e-6f);
  }
}

TEST(MathRotation, EasingComesFromTheStartKey) {
  qtTcbKeyt keys[2] = {qtKey(0, quatAbout(0)), qtKey(10, quatAbout(90))};
  keys[0].easeFrom = 0.4f;
  keys[1].easeFrom = 0.9f;
  keys[1].easeTo = 0.3f;
  math_qtTCBSplineCalcDiff(keys, 2);
  struct Case {
    float time;
    double deg;
  };
  // Eased parameter 0.0625 at u = 0.2, 0.375 at u = 0.5 and 1 at the end key.
  for (const Case& c : {Case{2, 5.625}, Case{5, 33.75}, Case{10, 90}}) {
    quatert q;
    math_qtTCBSplineGetValue(keys, 2, c.time, &q);
    expectQuatNear(q, quatAbout(c.deg), 3e-6f);
  }
}

TEST(MathRotation, TrackThroughSeveralKeysStaysUnitAndHitsEveryKey) {
  // Five rotations about different axes, one stored with the opposite sign, uneven times and
  // assorted TCB parameters.
  qtTcbKeyt keys[5] = {
      qtKey(0, quatAbout(0, 1, 0, 0)),
      qtKey(8, quatAbout(70, 0.6, 0.8, 0), 0.2f, -0.3f, 0.1f),
      qtKey(20, quatAbout(-40, 0, 0, 1), -0.2f, 0.4f, -0.5f),
      qtKey(27, quatAbout(150, 0.48, 0.6, 0.64), 0.5f, 0, 0),
      qtKey(40, quatAbout(120, 0, 1, 0)),
  };
  // Stored as -q: the same rotation, with a negative dot product against the previous key.
  keys[4].q = quatert{-keys[4].q.w, -keys[4].q.x, -keys[4].q.y, -keys[4].q.z};
  ASSERT_LT(qdot(keys[3].q, keys[4].q), 0);
  keys[2].easeFrom = 0.3f;
  keys[3].easeTo = 0.5f;
  math_qtTCBSplineCalcDiff(keys, 5);

  for (const qtTcbKeyt& k : keys) {
    quatert q;
    math_qtTCBSplineGetValue(keys, 5, (float)k.time, &q);
    EXPECT_NEAR(std::fabs(qdot(q, k.q)), 1.0, 2e-6) << "key at " << k.time;
  }
  quatert prev;
  math_qtTCBSplineGetValue(keys, 5, 0, &prev);
  for (int i = 1; i <= 400; i++) {
    quatert q;
    math_qtTCBSplineGetValue(keys, 5, i / 10.0f, &q);
    EXPECT_NEAR(std::sqrt(qdot(q, q)), 1.0, 1e-4) << "time " << i / 10.0f;
    // No jumps: a tenth of a time unit turns the rotation by only a few degrees.
    EXPECT_GT(std::fabs(qdot(q, prev)), std::cos(5 * PI / 360)) << "time " << i / 10.0f;
    prev = q;
  }
}

}  // namespace
