// Math library: vectors, affine 4x4 matrices, quaternions, the camera view matrix and the
// keyframe splines (TCB, Bezier, linear, rotation) that animate the 3D scenes.
// No state, no allocation, no error paths; every value is a 32-bit float.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/kyr.h"  // pointt, matrixt, quatert, camerat and the key records

// A rotation by `angle` radians about `axis` (not necessarily of unit length).
struct axisAnglet {
  float angle;
  pointt axis;
};
static_assert(sizeof(axisAnglet) == 16, "axisAnglet is four floats");

// A key of a linearly interpolated track.
struct linearKeyt {
  float value[4];
  int32_t time;
};
static_assert(sizeof(linearKeyt) == 20, "linearKeyt is a 20-byte file record");
static_assert(offsetof(linearKeyt, time) == 16, "linearKeyt time offset");

// The float evaluators' `dimension`: 1 reads component 0 into out[0]; 3 reads components
// 1..3 into out[0..2]; 4 (TCB evaluators only) reads components 0..3 into out[0..3]; any
// other dimension writes nothing. Evaluators always return 1; an empty track (count < 1) writes
// nothing. A time outside the keys gives a key's value.

// The library's table. Every record is passed by address; "in place" means the first
// argument receives the result.
struct math_Interfacet {
  // out = a x b (right-handed). out may alias a or b.
  void (*vCrossProduct)(const pointt* a, const pointt* b, pointt* out);
  // v = v / |v|, the reciprocal formed once; a zero vector is left as it is.
  void (*vNormalise)(pointt* v);
  // a += b.
  void (*vAdd)(pointt* a, const pointt* b);
  // a -= b.
  void (*vSub)(pointt* a, const pointt* b);
  // v *= s.
  void (*vScale)(pointt* v, float s);
  // Returns |v|.
  float (*vLength)(const pointt* v);
  // v = v.M without translation (direction vectors).
  void (*vVectTrans)(pointt* v, const matrixt* m);
  // v = v.M with translation (points).
  void (*vPointTrans)(pointt* v, const matrixt* m);
  // m = identity.
  void (*mLoadIdentity)(matrixt* m);
  // dst = src (note the order: source first).
  void (*mCopyMatrix)(const matrixt* src, matrixt* dst);
  // Upper-left 3x3 blocks: out = a.b there; out[3], out[7], out[11] = 0; out[12..15] kept.
  // out may alias a or b.
  void (*mMulMatrix3x3)(const matrixt* a, const matrixt* b, matrixt* out);
  // out = a.b (a applied first, then b). out may alias a or b.
  void (*mMulMatrix4x4)(const matrixt* a, const matrixt* b, matrixt* out);
  // Inverts an affine matrix in place; m[3], m[7], m[11], m[15] untouched. Singular -> non-finite.
  void (*mInvert)(matrixt* m);
  // Scales the columns of the 3x3 block by s.x, s.y, s.z; translation not scaled.
  void (*mScale)(matrixt* m, const pointt* s);
  // Writes the 3x3 rotation block of unit quaternion q into m; the other 7 elements are kept.
  void (*qtGetMatrixFromQuater)(const quatert* q, matrixt* m);
  // In place: q holds (angle, axis x, y, z) on entry and the quaternion on return (axis not
  // normalised).
  void (*qtConvertToQuater)(quatert* q);
  // out = a.b (Hamilton product). out may alias a or b.
  void (*qtMulQuater)(const quatert* a, const quatert* b, quatert* out);
  // out = shortest-arc slerp from a to b at t (not clamped, not renormalised); out may be a or b.
  void (*qtSlerp)(const quatert* a, const quatert* b, quatert* out, float t);
  // Computes inControl/outControl of every key; run once before the first evaluation.
  void (*qtTCBSplineCalcDiff)(qtTcbKeyt* keys, int count);
  // out = rotation at `time`; outside the keys, the last key's q. Returns 1.
  int (*qtTCBSplineGetValue)(const qtTcbKeyt* keys, int count, float time, quatert* out);
  // Computes the tangents of all four components of every key; run once before evaluating.
  void (*TCBSplineCalcDiff)(tcbKeyt* keys, int count);
  // Hermite value at `time` into out (see dimension); before the first key key 0's value,
  // after the last the last key's. Returns 1.
  int (*TCBSplineGetValue)(const tcbKeyt* keys, int count, float time, float* out, int dimension);
  // Linear value at `time` (dimension 1 or 3); outside the keys, the last key's. Returns 1.
  int (*bezierSplineGetValue)(const bezierKeyt* keys, int count, float time, float* out,
                              int dimension);
  // Linear value at `time` (dimension 1 or 3); outside the keys, the last key's. Returns 1.
  int (*linearSplineGetValue)(const linearKeyt* keys, int count, float time, float* out,
                              int dimension);
  // Remaps a segment parameter t in [0, 1] for ease in (easeFrom) and ease out (easeTo).
  float (*easeTime)(float t, float easeFrom, float easeTo);
  // out = the view matrix of cam (world z up; points in front get negative z).
  void (*cameraMatrix)(const camerat* cam, matrixt* out);
  // Writes all 16 elements of m: the rotation of aa (transpose of the quaternion matrix).
  void (*aaGetMatrixFromAA)(const axisAnglet* aa, matrixt* m);
  // Same as TCBSplineCalcDiff, for axis-angle tracks.
  void (*aaTCBSplineCalcDiff)(tcbKeyt* keys, int count);
  // out = (angle, axis) at `time` with the axis normalised (a zero axis stays zero). Returns 1.
  int (*aaTCBSplineGetValue)(const tcbKeyt* keys, int count, float time, axisAnglet* out);
};
static_assert(sizeof(math_Interfacet) == 29 * sizeof(void*), "math_Interface has 29 slots");

void math_vCrossProduct(const pointt* a, const pointt* b, pointt* out);
void math_vNormalise(pointt* v);
void math_vAdd(pointt* a, const pointt* b);
void math_vSub(pointt* a, const pointt* b);
void math_vScale(pointt* v, float s);
float math_vLength(const pointt* v);
void math_vVectTrans(pointt* v, const matrixt* m);
void math_vPointTrans(pointt* v, const matrixt* m);
void math_mLoadIdentity(matrixt* m);
void math_mCopyMatrix(const matrixt* src, matrixt* dst);
void math_mMulMatrix3x3(const matrixt* a, const matrixt* b, matrixt* out);
void math_mMulMatrix4x4(const matrixt* a, const matrixt* b, matrixt* out);
void math_mInvert(matrixt* m);
void math_mScale(matrixt* m, const pointt* s);
void math_qtGetMatrixFromQuater(const quatert* q, matrixt* m);
void math_qtConvertToQuater(quatert* q);
void math_qtMulQuater(const quatert* a, const quatert* b, quatert* out);
void math_qtSlerp(const quatert* a, const quatert* b, quatert* out, float t);
void math_qtTCBSplineCalcDiff(qtTcbKeyt* keys, int count);
int math_qtTCBSplineGetValue(const qtTcbKeyt* keys, int count, float time, quatert* out);
void math_TCBSplineCalcDiff(tcbKeyt* keys, int count);
int math_TCBSplineGetValue(const tcbKeyt* keys, int count, float time, float* out, int dimension);
int math_bezierSplineGetValue(const bezierKeyt* keys, int count, float time, float* out,
                              int dimension);
int math_linearSplineGetValue(const linearKeyt* keys, int count, float time, float* out,
                              int dimension);
float math_easeTime(float t, float easeFrom, float easeTo);
void math_cameraMatrix(const camerat* cam, matrixt* out);
void math_aaGetMatrixFromAA(const axisAnglet* aa, matrixt* m);
void math_aaTCBSplineCalcDiff(tcbKeyt* keys, int count);
int math_aaTCBSplineGetValue(const tcbKeyt* keys, int count, float time, axisAnglet* out);

// The library's table (no banner, no flags: slot 0 is the first function).
const math_Interfacet* math_getInterface();
