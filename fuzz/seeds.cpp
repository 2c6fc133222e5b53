// fuzzseeds: writes the small seed files that no other tool of ours writes on its own: JPEG
// streams, TGA files and DZN bitmap records of every kind and format (for the jpeg, tga and
// bitmap targets), and the PNG pictures the seed documents are compiled from. Used by
// scripts/fuzz-corpus.sh.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/options.h"
#include "common/png.h"
#include "dznwriter.h"
#include "format/dzn.h"

namespace {

// RGBA test picture: a gradient with a few flat areas; `colours` > 0 limits it to that many
// distinct colours (palette-able); alpha varies when `alpha`.
std::vector<uint8_t> picture(int w, int h, int colours, bool alpha) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      // With `colours` set, the value steps in 2 x 2 blocks and cycles through that many levels,
      // 255 / colours apart: for 5 colours, 0, 51, 102, 153 and 204. Without it, red runs from 0
      // at the left edge to 255 at the right, and the w > 1 test keeps a one-pixel-wide picture
      // from dividing by zero.
      int v = colours ? ((x / 2 + y / 2) % colours) * (255 / colours) : (x * 255) / (w > 1 ? w - 1 : 1);
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(colours ? 255 - v : (y * 255) / (h > 1 ? h - 1 : 1));
      p[2] = static_cast<uint8_t>((x ^ y) * 16);
      // Palette pictures get alpha 0 or 255 from v alone, so equal v gives equal alpha; otherwise
      // (x + y) * 8 is cut to its low byte and wraps on larger pictures.
      p[3] = alpha ? static_cast<uint8_t>(colours ? (v > 100 ? 255 : 0) : (x + y) * 8) : 255;
    }
  return px;
}

// Builds an uncompressed TGA: an 18-byte header with image type 2, little-endian width and height
// at bytes 12 to 15 and the bit count at byte 16. Any `bits` other than 24 stores 4 bytes per
// pixel.
std::vector<uint8_t> tga(int w, int h, int bits) {
  const int bpp = bits == 24 ? 3 : 4;
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;
  f[12] = static_cast<uint8_t>(w), f[13] = static_cast<uint8_t>(w >> 8);
  f[14] = static_cast<uint8_t>(h), f[15] = static_cast<uint8_t>(h >> 8);
  f[16] = static_cast<uint8_t>(bits);
  std::vector<uint8_t> px = picture(w, h, 0, true);
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < bpp; ++c) f.push_back(px[static_cast<size_t>(i) * 4 + (c < 3 ? 2 - c : 3)]);
  return f;
}

// Reports the error and returns false; callers fold the result into `ok` so that one failed write
// does not stop the others.
bool put(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!tools::writeFile(path, bytes, &error)) {
    std::fprintf(stderr, "fuzzseeds: %s\n", error.c_str());
    return false;
  }
  return true;
}

// A bitmap seed: the kind's byte (the bitmap target takes kind 2 + byte % 4), then the data.
std::vector<uint8_t> bitmapSeed(int kind, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> seed(data.size() + 1);
  seed[0] = static_cast<uint8_t>(kind - BITMAP_JPEG);
  std::copy(data.begin(), data.end(), seed.begin() + 1);
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::tooldeft tool = {
      "fuzzseeds",
      "OUTDIR",
      "Writes the fuzz seeds no other tool of the demo system makes: JPEG streams (OUTDIR/jpeg),\n"
      "TGA files (OUTDIR/tga), DZN bitmap records of every kind (OUTDIR/bitmap), and the pictures\n"
      "the seed documents are compiled from (OUTDIR/png). The folders must exist.",
      {},
      1,
      1};
  std::vector<std::string> args;
  const int status = tools::parseOptions(tool, argc, argv, &args);
  if (status != tools::OPTIONS_CONTINUE) return status;
  const std::string out = args[0];
  bool ok = true;

  std::string error;
  std::vector<uint8_t> jpegSmall, jpegOdd, jpegGray;
  const std::vector<uint8_t> px16 = picture(16, 16, 0, false), px13 = picture(13, 7, 0, false);
  ok &= dznw_encodeJPEG(px16.data(), 16, 16, 75, jpegSmall, &error);
  ok &= dznw_encodeJPEG(px13.data(), 13, 7, 20, jpegOdd, &error);
  // Stops before writing anything, since the bitmap seeds below reuse jpegOdd.
  if (!ok) {
    std::fprintf(stderr, "fuzzseeds: %s\n", error.c_str());
    return 1;
  }
  ok &= put(out + "/jpeg/16x16.jpg", jpegSmall);
  ok &= put(out + "/jpeg/13x7.jpg", jpegOdd);

  ok &= put(out + "/tga/24bit.tga", tga(5, 3, 24));
  ok &= put(out + "/tga/32bit.tga", tga(6, 4, 32));
  ok &= put(out + "/tga/8bit.tga", tga(3, 2, 8));

  // pxP is held to 5 colour levels so that dznw_encodePalette can fit it; pxA keeps the full
  // gradient with varying alpha.
  const std::vector<uint8_t> pxA = picture(13, 7, 0, true), pxP = picture(13, 7, 5, true);
  std::vector<uint8_t> alpha(13 * 7);
  // The alpha plane is byte 3 of each RGBA pixel of pxA, one byte per pixel.
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = pxA[i * 4 + 3];
  ok &= put(out + "/bitmap/jpeg", bitmapSeed(BITMAP_JPEG, jpegOdd));
  ok &= put(out + "/bitmap/jpeg-alpha", bitmapSeed(BITMAP_JPEG_ALPHA, dznw_encodeJpegAlpha(jpegOdd, alpha.data(), 13, 7)));
  ok &= put(out + "/bitmap/rgb565",
            bitmapSeed(BITMAP_LOSSLESS, dznw_losslessRaw(LOSSLESS_RGB565, 13, 7, 0, dznw_encodeRGB565(pxA.data(), 13, 7))));
  ok &= put(out + "/bitmap/argb32",
            bitmapSeed(BITMAP_LOSSLESS_ALPHA, dznw_losslessRaw(LOSSLESS_ARGB32, 13, 7, 0, dznw_encodeARGB32(pxA.data(), 13, 7))));
  // Both lossless kinds get a palette record built from the same picture, one without alpha and
  // one with it.
  for (int kind : {BITMAP_LOSSLESS, BITMAP_LOSSLESS_ALPHA}) {
    std::vector<uint8_t> palette;
    if (!dznw_encodePalette(pxP.data(), 13, 7, kind, palette)) {
      std::fprintf(stderr, "fuzzseeds: the palette picture has too many colours\n");
      return 1;
    }
    ok &= put(out + (kind == BITMAP_LOSSLESS ? "/bitmap/palette" : "/bitmap/palette-alpha"), bitmapSeed(kind, palette));
  }

  // Pictures for the seed documents.
  struct pic {
    const char* name;
    int w, h, colours;
    bool alpha;
  } pics[] = {{"photo.png", 16, 16, 0, false}, {"icons.png", 12, 8, 5, true}, {"glow.png", 8, 8, 0, true}};
  // A failed PNG is reported and marks the run failed, but the remaining pictures are still
  // written.
  for (const pic& p : pics) {
    tools::rastert r(p.w, p.h, 4);
    r.samples = picture(p.w, p.h, p.colours, p.alpha);
    if (!tools::writePng(out + "/png/" + p.name, r, &error)) {
      std::fprintf(stderr, "fuzzseeds: %s\n", error.c_str());
      ok = false;
    }
  }
  // Exit status 1 when any seed could not be written, 0 otherwise.
  return ok ? 0 : 1;
}
