// The in-place stretch: the source goes to the scratch area with an extra row behind it,
// then a 17.15 fixed-point bilinear filter writes the new size over the pixel block. Weights
// and products are 16-bit: 32767 stands for one, so an unscaled pixel loses one step.
#include "image/resample.h"

#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/error.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"

enum { FRACTION_BITS = 15, FRACTION_MASK = 32767, ONE = 32767 };

int image_stretchStep(int from, int to) {
  return static_cast<int>(static_cast<double>(from) / static_cast<double>(to) * 32768.0);
}

// ---- reference: one channel at a time ------------------------------------------------------

static inline int16_t subs16(int a, int b) {
  int v = a - b;
  return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// High half of a signed 16 x 16-bit product.
static inline int16_t mulhi16(int16_t a, int16_t b) {
  return static_cast<int16_t>((static_cast<int32_t>(a) * b) >> 16);
}

void image_stretchScalar(const uint8_t* src, int width, int height, uint8_t* dst, int newWidth, int newHeight) {
  const int xstep = image_stretchStep(width, newWidth);
  const int ystep = image_stretchStep(height, newHeight);
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int j = 0; j < newHeight; ++j) {
    const int64_t Y = static_cast<int64_t>(j) * ystep;
    const int64_t y0 = Y >> FRACTION_BITS;
    const int16_t fy = static_cast<int16_t>(Y & FRACTION_MASK);
    for (int i = 0; i < newWidth; ++i) {
      const int64_t X = static_cast<int64_t>(i) * xstep;
      const int64_t x0 = X >> FRACTION_BITS;
      const int16_t fx = static_cast<int16_t>(X & FRACTION_MASK);
      const int16_t fxy = static_cast<int16_t>(mulhi16(fx, fy) * 2);
      const int16_t w11 = fxy;
      const int16_t w01 = subs16(fx, fxy);
      const int16_t w10 = subs16(fy, fxy);
      const int16_t w00 = subs16(subs16(ONE, fx), w10);
      const uint8_t* p00 = src + (static_cast<size_t>(y0) * width + static_cast<size_t>(x0)) * 4;
      const uint8_t* p01 = p00 + 4;
      const uint8_t* p10 = p00 + rowBytes;
      const uint8_t* p11 = p10 + 4;
      for (int c = 0; c < 4; ++c) {
        int16_t sum = static_cast<int16_t>(mulhi16(static_cast<int16_t>(2 * p00[c]), w00) +
                                           mulhi16(static_cast<int16_t>(2 * p01[c]), w01) +
                                           mulhi16(static_cast<int16_t>(2 * p10[c]), w10) +
                                           mulhi16(static_cast<int16_t>(2 * p11[c]), w11));
        *dst++ = static_cast<uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
      }
    }
  }
}

// ---- packed: a pixel's four channels as four 16-bit lanes of one 64-bit half ------------------

#if defined(__SSE2__)

void image_stretchPacked(const uint8_t* src, int width, int height, uint8_t* dst, int newWidth, int newHeight) {
  const int xstep = image_stretchStep(width, newWidth);
  const int ystep = image_stretchStep(height, newHeight);
  const size_t rowBytes = static_cast<size_t>(width) * 4;

  // Columns are filtered in pairs, one pixel in each 64-bit half. Per pair: the byte offsets
  // of both left neighbours within a row, and fx and 32767 - fx spread over each half's lanes.
  // An odd last column pairs with itself and only its first half is stored.
  const int pairs = (newWidth + 1) / 2;
  std::vector<uint32_t> offset(static_cast<size_t>(pairs) * 2);
  struct alignas(16) lanest {
    int16_t v[8];
  };
  std::vector<lanest> fxPair(static_cast<size_t>(pairs)), restPair(static_cast<size_t>(pairs));
  for (int p = 0; p < pairs; ++p) {
    int16_t fx[2];
    for (int h = 0; h < 2; ++h) {
      int i = 2 * p + h < newWidth ? 2 * p + h : newWidth - 1;
      const int64_t X = static_cast<int64_t>(i) * xstep;
      offset[2 * p + h] = static_cast<uint32_t>((X >> FRACTION_BITS) * 4);
      fx[h] = static_cast<int16_t>(X & FRACTION_MASK);
    }
    for (int l = 0; l < 8; ++l) {
      fxPair[p].v[l] = fx[l / 4];
      restPair[p].v[l] = static_cast<int16_t>(ONE - fx[l / 4]);
    }
  }

  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < newHeight; ++j) {
    const int64_t Y = static_cast<int64_t>(j) * ystep;
    const uint8_t* top = src + static_cast<size_t>(Y >> FRACTION_BITS) * rowBytes;
    const uint8_t* bottom = top + rowBytes;
    const __m128i fy = _mm_set1_epi16(static_cast<int16_t>(Y & FRACTION_MASK));
    uint8_t* out = dst + static_cast<size_t>(j) * newWidth * 4;
    for (int p = 0; p < pairs; ++p) {
      const uint32_t a = offset[2 * p], b = offset[2 * p + 1];
      // Each 8-byte load holds a left neighbour and its right neighbour; interleaving the
      // two columns' loads puts both left pixels in the low half and both right ones high.
      const __m128i t = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + a)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + b)));
      const __m128i u = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + a)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + b)));
      __m128i p00 = _mm_unpacklo_epi8(t, zero), p01 = _mm_unpackhi_epi8(t, zero);
      __m128i p10 = _mm_unpacklo_epi8(u, zero), p11 = _mm_unpackhi_epi8(u, zero);
      p00 = _mm_add_epi16(p00, p00);
      p01 = _mm_add_epi16(p01, p01);
      p10 = _mm_add_epi16(p10, p10);
      p11 = _mm_add_epi16(p11, p11);

      const __m128i fx = _mm_load_si128(reinterpret_cast<const __m128i*>(fxPair[p].v));
      __m128i fxy = _mm_mulhi_epi16(fx, fy);
      fxy = _mm_add_epi16(fxy, fxy);
      const __m128i w01 = _mm_subs_epi16(fx, fxy);
      const __m128i w10 = _mm_subs_epi16(fy, fxy);
      const __m128i w00 = _mm_subs_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(restPair[p].v)), w10);

      const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epi16(p00, w00), _mm_mulhi_epi16(p01, w01)),
                                        _mm_add_epi16(_mm_mulhi_epi16(p10, w10), _mm_mulhi_epi16(p11, fxy)));
      const __m128i bytes = _mm_packus_epi16(sum, sum);
      if (2 * p + 1 < newWidth) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
        out += 8;
      } else {
        const int32_t one = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &one, 4);
        out += 4;
      }
    }
  }
}

#else

// Without SSE2 the reference kernel does the work; it gives the same bytes.
void image_stretchPacked(const uint8_t* src, int width, int height, uint8_t* dst, int newWidth, int newHeight) {
  image_stretchScalar(src, width, height, dst, newWidth, newHeight);
}

#endif

// ---- the library operation -----------------------------------------------------------------

void image_resample(imaget* image, int newWidth, int newHeight) {
  const int width = image->width, height = image->height;
  uint8_t* raw = image->raw;
  if (newWidth == 0) newWidth = width;
  if (newHeight == 0) newHeight = height;
  uint8_t* temp = static_cast<uint8_t*>(interfaces.mem->temparea);
  // The scratch area holds the picture, its extra row and 20 bytes per row of zeros.
  const int64_t sourcePixels = static_cast<int64_t>(height + 1) * width;
  const int64_t zeroBytes = static_cast<int64_t>(20) * height;
  if (!raw || !temp || width < 1 || height < 1 || newWidth < 1 || newHeight < 1 ||
      sourcePixels * 4 + zeroBytes > TEMP_SIZE || static_cast<int64_t>(newWidth) * newHeight > (1 << 28)) {
    error_fail("cannot stretch a %dx%d image to %dx%d\n", width, height, newWidth, newHeight);
    return;
  }
  // The source is staged in the scratch area, so pixels kept there cannot be stretched.
  if (raw >= temp && raw < temp + TEMP_SIZE) {
    error_fail("cannot stretch an image whose pixels lie in the scratch area\n");
    return;
  }
  if (temp == mem_getInterface()->temparea) mem_tempInUse(static_cast<int>(sourcePixels * 4 + zeroBytes));
  // The extra row is what follows the picture in its block. The block is known to hold the
  // picture and the stretched result; whatever of the extra row lies beyond both is read as
  // zeros (a TGA block whose height is already a power of two ends right behind the picture).
  const int64_t destPixels = static_cast<int64_t>(newWidth) * newHeight;
  int64_t readable = static_cast<int64_t>(width) * height;
  if (destPixels > readable) readable = destPixels;
  const int64_t copied = sourcePixels < readable ? sourcePixels : readable;
  std::memcpy(temp, raw, static_cast<size_t>(copied) * 4);
  std::memset(temp + copied * 4, 0, static_cast<size_t>((sourcePixels - copied) * 4 + zeroBytes));

  image->width = newWidth;
  image->height = newHeight;
  image_stretchPacked(temp, width, height, raw, newWidth, newHeight);
}
