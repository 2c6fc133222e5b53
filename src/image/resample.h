// The fixed-point bilinear stretch behind image_resample, as two kernels that give the same
// bytes: the packed one the library uses (the four channels of a pixel side by side in one
// 64-bit lane) and a plain per-channel one kept as the reference for tests and benchmarks.
#pragma once
#include <cstdint>

// Both kernels read `src` as a flat array of (height + 1) * width + 1 pixels of four bytes:
// the picture, one extra row, and one more pixel (the lower-right neighbour of the last
// pixel), all readable. They write newWidth * newHeight pixels, packed row after row, to
// `dst`, which must not overlap `src`. Sides are at least 1.
void image_stretchScalar(const uint8_t* src, int width, int height, uint8_t* dst, int newWidth, int newHeight);
void image_stretchPacked(const uint8_t* src, int width, int height, uint8_t* dst, int newWidth, int newHeight);

// The source step of one destination pixel in 17.15 fixed point: from / to * 32768,
// computed in double precision and truncated.
int image_stretchStep(int from, int to);
