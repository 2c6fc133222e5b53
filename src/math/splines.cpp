// Keyframe interpolation: Kochanek-Bartels (TCB) tracks of floats, rotations and axis-angles,
// and linearly interpolated tracks. Preparation writes tangents / inner control quaternions
// into the keys once; evaluation then needs only the two keys of the current segment.
#include <cstdint>

#include "math/mathlib.h"

// Segment of `time`: the first i in 0 .. count-2 with keys[i].time <= time <= keys[i+1].time
// (integer times compared as floats). count - 1 when there is none: the time is outside the keys.
template <class K>
static inline int findSegment(const K* keys, int count, float time) {
  for (int i = 0; i < count - 1; i++)
    if ((float)keys[i].time <= time && time <= (float)keys[i + 1].time) return i;
  return count - 1;
}

// Local parameter of `time` in the segment [t0, t1]. The span is the integer difference
// (formed in 64 bits so that far-apart times cannot overflow). A zero-length segment would
// give 0/0; it is treated as the end of the segment, like a time equal to an interior key.
static inline float segmentParam(int32_t t0, int32_t t1, float time) {
  const int64_t span = (int64_t)t1 - (int64_t)t0;
  if (span == 0) return 1.0f;
  return (time - (float)t0) / (float)span;
}

// Components of `value` that an evaluator produces for `dimension`: [first, first + n).
// 1: component 0; 3: components 1..3; 4 (only where allowed): components 0..3. Any other
// dimension produces nothing.
static inline bool dimensionRange(int dimension, bool allowFour, int* first, int* n) {
  switch (dimension) {
    case 1: *first = 0; *n = 1; return true;
    case 3: *first = 1; *n = 3; return true;
    case 4:
      if (!allowFour) return false;
      *first = 0; *n = 4; return true;
    default: return false;
  }
}

float math_easeTime(float t, float easeFrom, float easeTo) {
  float a = easeFrom, b = easeTo;
  const float s = a + b;
  if (s == 0.0f) return t;
  if (s > 1.0f) {
    a = a / s;
    b = b / s;
  }
  const float k = 1.0f / (2.0f - a - b);
  if (t < a) return k * t * t / a;              // accelerating
  if (t < 1.0f - b) return k * (2.0f * t - a);  // constant speed
  // Decelerating. With no ease-out this branch is reached only at the segment's end (t = 1),
  // where the value is 1; the formula would divide 0 by 0 there.
  if (b == 0.0f) return 1.0f;
  return 1.0f - k * (1.0f - t) * (1.0f - t) / b;
}

// ---- float TCB tracks ------------------------------------------------------------------------

void math_TCBSplineCalcDiff(tcbKeyt* keys, int count) {
  if (count <= 1) return;
  const int n = count - 1;
  for (int c = 0; c < 4; c++) {
    const int in = 2 * c, out = 2 * c + 1;

    for (int i = 1; i <= count - 2; i++) {
      tcbKeyt* k = &keys[i];
      const float A = (k->value[c] - keys[i - 1].value[c]) * (1.0f + k->bias);
      const float B = (keys[i + 1].value[c] - k->value[c]) * (1.0f - k->bias);
      const float C = (B - A) / 2.0f;
      k->tangents[in] = (1.0f - k->tension) * (A + (1.0f + k->continuity) * C);
      k->tangents[out] = (1.0f - k->tension) * (A + (1.0f - k->continuity) * C);
    }

    // Two keys: a straight segment, scaled by the first key's tension. The end-key rules
    // below read these as their inputs and then overwrite them.
    if (count == 2) {
      const float v = (1.0f - keys[0].tension) * (keys[1].value[c] - keys[0].value[c]);
      keys[0].tangents[out] = v;
      keys[1].tangents[in] = v;
    }

    // First key: its outgoing tangent is bent towards the incoming tangent of key 1.
    float d = keys[1].value[c] - keys[0].value[c];
    keys[0].tangents[in] = d;
    keys[0].tangents[out] = (1.5f * d - 0.5f * keys[1].tangents[in]) * (1.0f - keys[0].tension);

    // Last key: likewise with the outgoing tangent of the key before it.
    d = keys[n].value[c] - keys[n - 1].value[c];
    keys[n].tangents[out] = d;
    keys[n].tangents[in] = (1.5f * d - 0.5f * keys[n - 1].tangents[out]) * (1.0f - keys[n].tension);
  }
}

int math_TCBSplineGetValue(const tcbKeyt* keys, int count, float time, float* out, int dimension) {
  int first, n;
  if (count < 1 || !dimensionRange(dimension, true, &first, &n)) return 1;

  const int i = findSegment(keys, count, time);
  if (i == count - 1) {
    const tcbKeyt* k = ((float)keys[0].time > time) ? &keys[0] : &keys[count - 1];
    for (int j = 0; j < n; j++) out[j] = k->value[first + j];
    return 1;
  }

  const tcbKeyt* k0 = &keys[i];
  const tcbKeyt* k1 = &keys[i + 1];
  const float v = math_easeTime(segmentParam(k0->time, k1->time, time), k0->easeFrom, k0->easeTo);
  const float v2 = v * v;
  const float v3 = v2 * v;
  const float h1 = 2.0f * v3 - 3.0f * v2 + 1.0f;
  const float h2 = 1.0f - h1;
  const float h3 = v3 - 2.0f * v2 + v;
  const float h4 = v3 - v2;
  for (int j = 0; j < n; j++) {
    const int c = first + j;
    out[j] = h1 * k0->value[c] + h2 * k1->value[c] + h3 * k0->tangents[2 * c + 1] +
             h4 * k1->tangents[2 * c];
  }
  return 1;
}

// ---- axis-angle tracks: float TCB of (angle, axis) with the axis renormalised ----------------

void math_aaTCBSplineCalcDiff(tcbKeyt* keys, int count) { math_TCBSplineCalcDiff(keys, count); }

int math_aaTCBSplineGetValue(const tcbKeyt* keys, int count, float time, axisAnglet* out) {
  if (count < 1) return 1;
  float v[4];
  const int r = math_TCBSplineGetValue(keys, count, time, v, 4);
  out->angle = v[0];
  out->axis.x = v[1];
  out->axis.y = v[2];
  out->axis.z = v[3];
  math_vNormalise(&out->axis);
  return r;
}

// ---- rotation TCB tracks ---------------------------------------------------------------------

void math_qtTCBSplineCalcDiff(qtTcbKeyt* keys, int count) {
  // A single key is returned as is at every time and needs no control points.
  if (count <= 1) return;
  const int n = count - 1;

  for (int i = 1; i <= count - 2; i++) {
    qtTcbKeyt* k = &keys[i];
    quatert l0, l1, l2, l3;
    math_qtSlerp(&k->q, &keys[i - 1].q, &l1, -(1.0f + k->bias) / 3.0f);
    math_qtSlerp(&k->q, &keys[i + 1].q, &l0, (1.0f - k->bias) / 3.0f);
    math_qtSlerp(&l1, &l0, &l2, (1.0f + k->continuity) / 2.0f);
    math_qtSlerp(&l1, &l0, &l3, (1.0f - k->continuity) / 2.0f);
    math_qtSlerp(&k->q, &l2, &k->inControl, k->tension - 1.0f);
    math_qtSlerp(&k->q, &l3, &k->outControl, 1.0f - k->tension);
  }

  qtTcbKeyt* k = &keys[0];
  k->inControl = quatert{0.0f, 0.0f, 0.0f, 0.0f};
  math_qtSlerp(&k->q, &keys[1].q, &k->outControl,
               (1.0f + k->bias * k->continuity) * (1.0f - k->tension) / 3.0f);

  k = &keys[n];
  math_qtSlerp(&k->q, &keys[n - 1].q, &k->inControl,
               (1.0f - k->bias * k->continuity) * (1.0f - k->tension) / 3.0f);
}

int math_qtTCBSplineGetValue(const qtTcbKeyt* keys, int count, float time, quatert* out) {
  if (count < 1) return 1;
  const int i = findSegment(keys, count, time);
  if (i == count - 1) {
    *out = keys[count - 1].q;
    return 1;
  }

  const qtTcbKeyt* k0 = &keys[i];
  const qtTcbKeyt* k1 = &keys[i + 1];
  const float v = math_easeTime(segmentParam(k0->time, k1->time, time), k0->easeFrom, k0->easeTo);
  // De Casteljau on the sphere: control points q0, out0, in1, q1.
  quatert s1, s2, s3, s4, s5;
  math_qtSlerp(&k0->q, &k0->outControl, &s1, v);
  math_qtSlerp(&k0->outControl, &k1->inControl, &s2, v);
  math_qtSlerp(&k1->inControl, &k1->q, &s3, v);
  math_qtSlerp(&s1, &s2, &s4, v);
  math_qtSlerp(&s2, &s3, &s5, v);
  math_qtSlerp(&s4, &s5, out, v);
  return 1;
}

// ---- linearly interpolated tracks ------------------------------------------------------------

// Bezier and linear keys differ only in size; neither reads anything but `value` and `time`.
template <class K>
static inline int linearGetValue(const K* keys, int count, float time, float* out, int dimension) {
  int first, n;
  if (count < 1 || !dimensionRange(dimension, false, &first, &n)) return 1;

  const int i = findSegment(keys, count, time);
  if (i == count - 1) {
    for (int j = 0; j < n; j++) out[j] = keys[count - 1].value[first + j];
    return 1;
  }
  const float u = segmentParam(keys[i].time, keys[i + 1].time, time);
  for (int j = 0; j < n; j++) {
    const int c = first + j;
    out[j] = (1.0f - u) * keys[i].value[c] + u * keys[i + 1].value[c];
  }
  return 1;
}

int math_bezierSplineGetValue(const bezierKeyt* keys, int count, float time, float* out,
                              int dimension) {
  return linearGetValue(keys, count, time, out, dimension);
}

int math_linearSplineGetValue(const linearKeyt* keys, int count, float time, float* out,
                              int dimension) {
  return linearGetValue(keys, count, time, out, dimension);
}
