// Rotation helpers of the scene compiler's model: ordinary rotations into the engine's
// quaternion sense.
#include "kyrmodel.h"

#include <cmath>

namespace {
const double PI = 3.14159265358979323846;

struct dquat {
  double w, x, y, z;
};

dquat mul(const dquat& a, const dquat& b) {
  return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

dquat axisAngle(double ax, double ay, double az, double degrees) {
  double len = std::sqrt(ax * ax + ay * ay + az * az);
  double half = degrees * PI / 360.0;
  double s = len > 0 ? std::sin(half) / len : 0;
  return {std::cos(half), ax * s, ay * s, az * s};
}
}  // namespace

kyrc_quat kyrc_engineQuat(double w, double x, double y, double z) {
  double len = std::sqrt(w * w + x * x + y * y + z * z);
  if (len <= 0) return kyrc_quat{};
  // +0.0f turns a negative zero into a plain zero, so the file holds the same bits whichever
  // way a zero component was reached.
  kyrc_quat q;
  q.w = float(w / len) + 0.0f;
  q.x = float(-x / len) + 0.0f;
  q.y = float(-y / len) + 0.0f;
  q.z = float(-z / len) + 0.0f;
  return q;
}

kyrc_quat kyrc_axisAngle(double ax, double ay, double az, double degrees) {
  dquat q = axisAngle(ax, ay, az, degrees);
  return kyrc_engineQuat(q.w, q.x, q.y, q.z);
}

kyrc_quat kyrc_euler(double x, double y, double z) {
  // About X first, then Y, then Z: the combined rotation is Rz · Ry · Rx for column vectors.
  dquat q = mul(axisAngle(0, 0, 1, z), mul(axisAngle(0, 1, 0, y), axisAngle(1, 0, 0, x)));
  return kyrc_engineQuat(q.w, q.x, q.y, q.z);
}

kyrc_vec3 kyrc_rotate(const kyrc_quat& q, const kyrc_vec3& p) {
  // The engine's quaternion matrix (rows), applied to a row vector: p' = p · M.
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                       2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                       2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
  kyrc_vec3 r;
  r.x = float(p.x * m[0] + p.y * m[3] + p.z * m[6]);
  r.y = float(p.x * m[1] + p.y * m[4] + p.z * m[7]);
  r.z = float(p.x * m[2] + p.y * m[5] + p.z * m[8]);
  return r;
}
