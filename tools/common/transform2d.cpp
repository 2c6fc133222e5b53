// 2D affine transforms (see transform2d.h). Single precision throughout: the show's art and
// documents are made with exactly these operations, so their results must not change.
#include "common/transform2d.h"

#include <cmath>

namespace tools {

transform2dt compose(const transform2dt& a, const transform2dt& b) {
  transform2dt o;
  o.xx = a.xx * b.xx + a.xy * b.yx;
  o.xy = a.xx * b.xy + a.xy * b.yy;
  o.yx = a.yx * b.xx + a.yy * b.yx;
  o.yy = a.yx * b.xy + a.yy * b.yy;
  o.tx = a.xx * b.tx + a.xy * b.ty + a.tx;
  o.ty = a.yx * b.tx + a.yy * b.ty + a.ty;
  return o;
}

transform2dt translation(float x, float y) {
  transform2dt m;
  m.tx = x, m.ty = y;
  return m;
}

transform2dt scaling(float sx, float sy) {
  transform2dt m;
  m.xx = sx, m.yy = sy;
  return m;
}

transform2dt rotation(float degrees) {
  float a = degrees * 3.14159265358979f / 180.0f;
  transform2dt m;
  m.xx = std::cos(a), m.xy = -std::sin(a);
  m.yx = std::sin(a), m.yy = std::cos(a);
  return m;
}

transform2dt inverse(const transform2dt& m) {
  float det = m.xx * m.yy - m.xy * m.yx;
  transform2dt o;
  o.xx = m.yy / det, o.xy = -m.xy / det, o.yx = -m.yx / det, o.yy = m.xx / det;
  o.tx = -(o.xx * m.tx + o.xy * m.ty);
  o.ty = -(o.yx * m.tx + o.yy * m.ty);
  return o;
}

}  // namespace tools
