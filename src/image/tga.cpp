// TGA loading: uncompressed pictures of 24 or 32 bits per pixel, rows in file order (the
// format's usual bottom row first, which is the record's order). Only the sides and the
// bits per pixel are read from the header; the pixels always start at byte 18.
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "files/files.h"
#include "image/image.h"
#include "memory/memsys.h"

enum { TGA_HEADER = 18, TGA_WIDTH = 12, TGA_HEIGHT = 14, TGA_BITS = 16 };

static int readSide(const uint8_t* at) { return static_cast<int16_t>(at[0] | (at[1] << 8)); }

void image_loadTGA(const char* name, imaget* image) {
  int size;
  GUARD_NZ_FAIL(size = interfaces.file->loadFileToTemp(name),
                "interfaces.file->loadFileToTemp(tgafile) (file tga(%d)) returned 0x%x\n");
  if (!size) {
    image_setEmpty(image);
    return;
  }
  const uint8_t* file = static_cast<const uint8_t*>(interfaces.mem->temparea);
  if (size < TGA_HEADER) {
    error_fail("TGA file %s is too short for its header: %d bytes, %d needed\n", name, size, TGA_HEADER);
    image_setEmpty(image);
    return;
  }
  const int w = readSide(file + TGA_WIDTH);
  const int h = readSide(file + TGA_HEIGHT);
  const int bytesPerPixel = file[TGA_BITS] == 24 ? 3 : 4;
  if (w < 1 || h < 1 || w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE) {
    error_fail("TGA file %s is %dx%d pixels: sides must be 1 to %d\n", name, w, h, IMAGE_MAX_SIDE);
    image_setEmpty(image);
    return;
  }
  const int64_t pixels = static_cast<int64_t>(w) * h;
  const int64_t needed = TGA_HEADER + pixels * bytesPerPixel;
  if (size < needed) {
    error_fail("TGA file %s is too short for its %dx%d pixels: %d bytes, %lld needed\n", name, w, h, size,
               static_cast<long long>(needed));
    image_setEmpty(image);
    return;
  }

  // The block has room for the power-of-two stretch.
  const int W2 = image_side2n(w), H2 = image_side2n(h);
  const int blockBytes = W2 * H2 * 4;
  uint8_t* out;
  GUARD_NZ_FAIL(out = static_cast<uint8_t*>(interfaces.mem->malloc(blockBytes)),
                "(int)(out->raw = interfaces.mem->malloc(w*h*4)) (file tga(%d)) returned 0x%x\n");
  if (!out) {
    image_setEmpty(image);
    return;
  }
  image->raw = out;
  image->width = w;
  image->height = h;

  // Pixels in the file are B, G, R (, A). A 24-bit pixel's fourth byte is set by addAlpha.
  const uint8_t* in = file + TGA_HEADER;
  uint8_t* p = out;
  if (bytesPerPixel == 4) {
    std::memcpy(p, in, static_cast<size_t>(pixels) * 4);
  } else {
    for (int64_t k = 0; k < pixels; ++k, in += 3, p += 4) {
      p[0] = in[0];
      p[1] = in[1];
      p[2] = in[2];
      p[3] = 0;
    }
  }
  // Behind the picture the block reads as zeros: the stretch takes its extra row from there.
  std::memset(out + pixels * 4, 0, static_cast<size_t>(blockBytes - pixels * 4));

  if (bytesPerPixel == 3) interfaces.image->addAlpha(image, 255);
  interfaces.image->swapColors(image);
  image->flags = 0;
}
