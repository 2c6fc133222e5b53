// Math library: vectors, matrices, quaternions, the camera matrix and the module's table.
// Straight-line float code; where an output may share memory with an input, every input is
// read (or the result built in a temporary) before the output is written.
#include "math/mathlib.h"

#include <cmath>
#include <cstring>

#include "format/kyr.h"

// The runtime's double-precision sin/cos/acos, rounded back to float.
static inline float fsin(float x) { return (float)std::sin((double)x); }
static inline float fcos(float x) { return (float)std::cos((double)x); }
static inline float facos(float x) { return (float)std::acos((double)x); }
// Square root the same way, through double and back to float; vNormalise, vLength and the camera's
// horizontal length all use it.
static inline float fsqrt(float x) { return (float)std::sqrt((double)x); }

// ---- vectors ---------------------------------------------------------------------------------

void math_vCrossProduct(const pointt* a, const pointt* b, pointt* out) {
  // All six inputs are copied before any write, so out may be a or b. Example: (1,0,0) x (0,1,0)
  // gives (0*0-0*1, 0*0-1*0, 1*1-0*0) = (0,0,1).
  const float ax = a->x, ay = a->y, az = a->z;
  const float bx = b->x, by = b->y, bz = b->z;
  out->x = ay * bz - az * by;
  out->y = az * bx - ax * bz;
  out->z = ax * by - ay * bx;
}

void math_vNormalise(pointt* v) {
  const float l = fsqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // A zero vector would give a division by zero, so it is returned unchanged. Example: (3,0,4) has
  // length 5 and r = 0.2, giving (0.6, 0, 0.8).
  if (l == 0.0f) return;
  const float r = 1.0f / l;
  v->x *= r;
  v->y *= r;
  v->z *= r;
}

void math_vAdd(pointt* a, const pointt* b) {
  a->x += b->x;
  a->y += b->y;
  a->z += b->z;
}

void math_vSub(pointt* a, const pointt* b) {
  a->x -= b->x;
  a->y -= b->y;
  a->z -= b->z;
}

void math_vScale(pointt* v, float s) {
  v->x *= s;
  v->y *= s;
  v->z *= s;
}

float math_vLength(const pointt* v) { return fsqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

void math_vVectTrans(pointt* v, const matrixt* m) {
  const float* e = m->m;
  // v is both input and output, so its components are read first. The vector is a row: x
  // multiplies e[0..2], y e[4..6] and z e[8..10]. The translation in e[12..14] is ignored here.
  const float x = v->x, y = v->y, z = v->z;
  v->x = x * e[0] + y * e[4] + z * e[8];
  v->y = x * e[1] + y * e[5] + z * e[9];
  v->z = x * e[2] + y * e[6] + z * e[10];
}

void math_vPointTrans(pointt* v, const matrixt* m) {
  const float* e = m->m;
  const float x = v->x, y = v->y, z = v->z;
  // Same as vVectTrans plus the translation row e[12..14]. e[3], e[7], e[11] and e[15] are never
  // read, so the matrix is treated as affine.
  v->x = x * e[0] + y * e[4] + z * e[8] + e[12];
  v->y = x * e[1] + y * e[5] + z * e[9] + e[13];
  v->z = x * e[2] + y * e[6] + z * e[10] + e[14];
}

// ---- matrices --------------------------------------------------------------------------------

void math_mLoadIdentity(matrixt* m) {
  for (int i = 0; i < 16; i++) m->m[i] = 0.0f;
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

void math_mCopyMatrix(const matrixt* src, matrixt* dst) {
  for (int i = 0; i < 16; i++) dst->m[i] = src->m[i];
}

void math_mMulMatrix4x4(const matrixt* a, const matrixt* b, matrixt* out) {
  const float* x = a->m;
  const float* y = b->m;
  // The product is built in t and copied out only at the end, so out may alias a or b.
  float t[16];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      t[4 * i + j] = x[4 * i + 0] * y[0 + j] + x[4 * i + 1] * y[4 + j] +
                     x[4 * i + 2] * y[8 + j] + x[4 * i + 3] * y[12 + j];
  for (int i = 0; i < 16; i++) out->m[i] = t[i];
}

void math_mMulMatrix3x3(const matrixt* a, const matrixt* b, matrixt* out) {
  const float* x = a->m;
  const float* y = b->m;
  // Only the first three rows are built; out->m[12..15] are never written.
  float t[12];
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++)
      t[4 * i + j] = x[4 * i + 0] * y[0 + j] + x[4 * i + 1] * y[4 + j] + x[4 * i + 2] * y[8 + j];
    // The fourth column of the three rows is forced to 0 instead of being multiplied.
    t[4 * i + 3] = 0.0f;
  }
  for (int i = 0; i < 12; i++) out->m[i] = t[i];
}

void math_mInvert(matrixt* m) {
  float* e = m->m;
  // All twelve affine elements are copied first because the inverse overwrites them in place.
  const float m0 = e[0], m1 = e[1], m2 = e[2];
  const float m4 = e[4], m5 = e[5], m6 = e[6];
  const float m8 = e[8], m9 = e[9], m10 = e[10];
  const float m12 = e[12], m13 = e[13], m14 = e[14];
  // Determinant of the 3x3 block, expanded along row 0. A zero value makes every r below
  // non-finite.
  const float det = m0 * (m5 * m10 - m6 * m9) - m1 * (m4 * m10 - m6 * m8) + m2 * (m4 * m9 - m5 * m8);
  // r0..r10 are the adjugate of the block divided by det, that is, the block's inverse.
  const float r0 = (m5 * m10 - m6 * m9) / det;
  const float r1 = (m2 * m9 - m1 * m10) / det;
  const float r2 = (m1 * m6 - m2 * m5) / det;
  const float r4 = (m6 * m8 - m4 * m10) / det;
  const float r5 = (m0 * m10 - m2 * m8) / det;
  const float r6 = (m2 * m4 - m0 * m6) / det;
  const float r8 = (m4 * m9 - m5 * m8) / det;
  const float r9 = (m1 * m8 - m0 * m9) / det;
  const float r10 = (m0 * m5 - m1 * m4) / det;
  e[0] = r0;
  e[1] = r1;
  e[2] = r2;
  e[4] = r4;
  e[5] = r5;
  e[6] = r6;
  e[8] = r8;
  e[9] = r9;
  e[10] = r10;
  // The new translation is minus the old one times the inverted block, so p.M.inverse returns p.
  // Example: identity block with translation (1,2,3) gives det 1 and translation (-1,-2,-3).
  e[12] = -(m12 * r0 + m13 * r4 + m14 * r8);
  e[13] = -(m12 * r1 + m13 * r5 + m14 * r9);
  e[14] = -(m12 * r2 + m13 * r6 + m14 * r10);
}

void math_mScale(matrixt* m, const pointt* s) {
  float* e = m->m;
  // Column 0 (e[0], e[4], e[8]) produces a transformed point's x, so the block's outputs are
  // scaled. For an identity block and s = (2,3,4), the diagonal becomes 2, 3, 4.
  e[0] *= s->x;
  e[4] *= s->x;
  e[8] *= s->x;
  e[1] *= s->y;
  e[5] *= s->y;
  e[9] *= s->y;
  e[2] *= s->z;
  e[6] *= s->z;
  e[10] *= s->z;
}

// ---- quaternions and rotations ---------------------------------------------------------------

void math_qtGetMatrixFromQuater(const quatert* q, matrixt* m) {
  // Only the nine block elements are written; the rest of m keeps what it held. q = (1,0,0,0)
  // gives the identity block.
  const float w = q->w, x = q->x, y = q->y, z = q->z;
  float* e = m->m;
  e[0] = 1.0f - 2.0f * (y * y + z * z);
  e[1] = 2.0f * (x * y - w * z);
  e[2] = 2.0f * (x * z + w * y);
  e[4] = 2.0f * (x * y + w * z);
  e[5] = 1.0f - 2.0f * (x * x + z * z);
  e[6] = 2.0f * (y * z - w * x);
  e[8] = 2.0f * (x * z - w * y);
  e[9] = 2.0f * (y * z + w * x);
  e[10] = 1.0f - 2.0f * (x * x + y * y);
}

void math_qtConvertToQuater(quatert* q) {
  // The angle is halved and the axis is scaled by sin(half) without normalising it. Example: angle
  // pi about (0,0,1) gives about (0, 0, 0, 1).
  const float half = q->w / 2.0f;
  const float s = fsin(half);
  q->w = fcos(half);
  q->x *= s;
  q->y *= s;
  q->z *= s;
}

void math_qtMulQuater(const quatert* a, const quatert* b, quatert* out) {
  // The inputs are copied first so that out may alias a or b.
  const float aw = a->w, ax = a->x, ay = a->y, az = a->z;
  const float bw = b->w, bx = b->x, by = b->y, bz = b->z;
  out->w = aw * bw - ax * bx - ay * by - az * bz;
  out->x = aw * bx + ax * bw + ay * bz - az * by;
  out->y = aw * by + ay * bw + az * bx - ax * bz;
  out->z = aw * bz + az * bw + ax * by - ay * bx;
}

void math_qtSlerp(const quatert* a, const quatert* b, quatert* out, float t) {
  float dot = a->w * b->w + a->x * b->x + a->y * b->y + a->z * b->z;
  float sign = 1.0f;
  // q and -q give the same rotation. Flipping b's weight when the dot is negative takes the
  // shorter of the two arcs.
  if (dot < 0.0f) {
    dot = -dot;
    sign = -1.0f;
  }
  float s0, s1;
  if (1.0f - dot > 0.00001f) {
    const float theta = facos(dot);
    // The weights are sin((1-t)theta)/sin(theta) and sin(t theta)/sin(theta). At t = 0 they are 1
    // and 0, which returns a.
    const float k = 1.0f / fsin(theta);
    s0 = fsin(theta - theta * t) * k;
    s1 = fsin(theta * t) * k * sign;
  } else {
    // Nearly the same rotation: plain linear blend (sin theta would be ~0).
    s0 = 1.0f - t;
    s1 = sign * t;
  }
  // Component by component, each written after its two inputs are read: out may be a or b.
  out->w = s0 * a->w + s1 * b->w;
  out->x = s0 * a->x + s1 * b->x;
  out->y = s0 * a->y + s1 * b->y;
  out->z = s0 * a->z + s1 * b->z;
}

void math_aaGetMatrixFromAA(const axisAnglet* aa, matrixt* m) {
  const float x = aa->axis.x, y = aa->axis.y, z = aa->axis.z;
  // Rotation about the axis, with the axis taken as unit length (it is not normalised here). Angle
  // 0 gives c = 1, s = 0 and k = 0, which is the identity; all 16 elements are written.
  const float c = fcos(aa->angle);
  const float s = fsin(aa->angle);
  const float k = 1.0f - c;
  float* e = m->m;
  e[0] = c + x * x * k;
  e[1] = x * y * k + s * z;
  e[2] = x * z * k - s * y;
  e[3] = 0.0f;
  e[4] = x * y * k - s * z;
  e[5] = c + y * y * k;
  e[6] = y * z * k + s * x;
  e[7] = 0.0f;
  e[8] = x * z * k + s * y;
  e[9] = y * z * k - s * x;
  e[10] = c + z * z * k;
  e[11] = 0.0f;
  e[12] = 0.0f;
  e[13] = 0.0f;
  e[14] = 0.0f;
  e[15] = 1.0f;
}

// ---- camera ----------------------------------------------------------------------------------

void math_cameraMatrix(const camerat* cam, matrixt* out) {
  // d: unit direction from the target back to the eye (the camera's backward axis).
  const pointt eye = cam->position;
  pointt d = eye;
  math_vSub(&d, &cam->target);
  math_vNormalise(&d);

  // B: world -> camera basis. Column 0 is the horizontal right vector, column 1 up, column 2
  // d. Looking straight along z there is no horizontal right vector: keep the identity.
  matrixt b;
  math_mLoadIdentity(&b);
  // Because d is unit, h is the length of its xy part. Example: d = (0,-1,0) gives h = 1, right
  // (1,0,0), up (0,0,1) and column 2 (0,-1,0).
  const float h = fsqrt(1.0f - d.z * d.z);
  // h is 0 only when d points straight up or down.
  if (h != 0.0f) {
    b.m[0] = -d.y / h;
    b.m[1] = -d.x * d.z / h;
    b.m[2] = d.x;
    b.m[4] = d.x / h;
    b.m[5] = -d.y * d.z / h;
    b.m[6] = d.y;
    b.m[9] = h;
    b.m[10] = d.z;
  }

  // A: roll about the viewing axis.
  matrixt a;
  math_mLoadIdentity(&a);
  // Rotates the camera-space x and y about the viewing axis by roll radians.
  const float c = fcos(cam->roll);
  const float s = fsin(cam->roll);
  a.m[0] = c;
  a.m[1] = s;
  a.m[4] = -s;
  a.m[5] = c;

  // T: move the eye to the origin.
  matrixt t;
  math_mLoadIdentity(&t);
  t.m[12] = -eye.x;
  t.m[13] = -eye.y;
  t.m[14] = -eye.z;

  matrixt ba;
  math_mMulMatrix4x4(&b, &a, &ba);
  // out = T.B.A: with row vectors, the eye is moved to the origin first, then the basis is
  // applied, then the roll.
  math_mMulMatrix4x4(&t, &ba, out);
}

// ---- the table -------------------------------------------------------------------------------

static const math_Interfacet math_Interface = {
    math_vCrossProduct,         // 0
    math_vNormalise,            // 1
    math_vAdd,                  // 2
    math_vSub,                  // 3
    math_vScale,                // 4
    math_vLength,               // 5
    math_vVectTrans,            // 6
    math_vPointTrans,           // 7
    math_mLoadIdentity,         // 8
    math_mCopyMatrix,           // 9
    math_mMulMatrix3x3,         // 10
    math_mMulMatrix4x4,         // 11
    math_mInvert,               // 12
    math_mScale,                // 13
    math_qtGetMatrixFromQuater, // 14
    math_qtConvertToQuater,     // 15
    math_qtMulQuater,           // 16
    math_qtSlerp,               // 17
    math_qtTCBSplineCalcDiff,   // 18
    math_qtTCBSplineGetValue,   // 19
    math_TCBSplineCalcDiff,     // 20
    math_TCBSplineGetValue,     // 21
    math_bezierSplineGetValue,  // 22
    math_linearSplineGetValue,  // 23
    math_easeTime,              // 24
    math_cameraMatrix,          // 25
    math_aaGetMatrixFromAA,     // 26
    math_aaTCBSplineCalcDiff,   // 27
    math_aaTCBSplineGetValue,   // 28
};

// Returns the address of the static table. Its entries must follow math_Interfacet's field order,
// and the header's static_assert checks the count of 29.
const math_Interfacet* math_getInterface() { return &math_Interface; }
