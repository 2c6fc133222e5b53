// The tools' 2D affine transform: (x, y) -> (xx*x + xy*y + tx, yx*x + yy*y + ty), the
// transform a DZN document stores, with the operations the tools build transforms from.
#pragma once

namespace tools {

struct transform2dt {
  float xx = 1, xy = 0, yx = 0, yy = 1, tx = 0, ty = 0;  // the default is the identity
};

// `inner` applied first, then `outer`.
transform2dt compose(const transform2dt& outer, const transform2dt& inner);
transform2dt translation(float x, float y);
transform2dt scaling(float sx, float sy);
// Turns by `degrees`, clockwise on a screen whose y axis points down.
transform2dt rotation(float degrees);
// The inverse of a transform whose determinant is not zero.
transform2dt inverse(const transform2dt& m);

}  // namespace tools
