// Image library: the module table, loading by file extension, the whole-image pixel
// operations and the power-of-two adjustment the renderers ask for before making a texture.
// JPEG decoding lives in jpeg.cpp, TGA reading in tga.cpp, the stretch in resample.cpp.
#include "image/image.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "memory/memsys.h"

static const char banner[] __attribute__((used)) = "image system library v0.2";

static const image_Interfacet image_Interface = {
    image_loadImage,     // loadImage
    image_parseJPEG,     // parseJPEG
    image_loadJPEG,      // loadJPEG
    image_loadTGA,       // loadTGA
    image_addAlpha,      // addAlpha
    image_image2Alpha,   // image2Alpha
    image_swapColors,    // swapColors
    image_invertColors,  // invertColors
    image_resample,      // resample
    image_adjustTo2n,    // adjustTo2n
};

const image_Interfacet* image_getInterface() { return &image_Interface; }

// Power-of-two sides a texture may have, ended by -1.
static const int sides2n[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, -1};

int check2n(int side) {
  for (int i = 0; sides2n[i] != -1; ++i) {
    if (sides2n[i] == side) return 0;
    if (sides2n[i] > side) return sides2n[i];
  }
  return -1;
}

int image_side2n(int side) {
  int s = check2n(side);
  return s == 0 ? side : s;
}

void image_setEmpty(imaget* image) {
  uint8_t* pixel = static_cast<uint8_t*>(interfaces.mem->malloc(16));
  std::memset(pixel, 0, 16);
  image->raw = pixel;
  image->width = 1;
  image->height = 1;
  image->flags = 0;
}

void image_loadImage(const char* name, imaget* image) {
  // The letter behind the first '.' picks the loader; a name without one loads nothing.
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  if (dot) {
    char c = dot[1];
    if (c == 'J' || c == 'j')
      image_loadJPEG(name, image);
    else if (c == 'T' || c == 't')
      image_loadTGA(name, image);
  }
  image->flags |= IMAGE_LOADED;
}

// Pixels the operations cover: width x height of the record, none without pixels.
static int64_t pixelCount(const imaget* image) {
  if (!image || !image->raw || image->width <= 0 || image->height <= 0) return 0;
  return static_cast<int64_t>(image->width) * image->height;
}

void image_addAlpha(imaget* image, uint8_t alpha) {
  int64_t n = pixelCount(image);
  uint8_t* p = image->raw;
  for (int64_t i = 0; i < n; ++i) p[i * 4 + 3] = alpha;
}

void image_image2Alpha(imaget* image, imaget* source) {
  // Both pictures have four bytes per pixel: pixel i's alpha is the first byte of source
  // pixel i. Pixels past the source's last one keep their alpha.
  int64_t n = pixelCount(image);
  int64_t m = pixelCount(source);
  if (m < n) n = m;
  uint8_t* p = image->raw;
  const uint8_t* s = source ? source->raw.get() : nullptr;
  for (int64_t i = 0; i < n; ++i) p[i * 4 + 3] = s[i * 4];
}

void image_swapColors(imaget* image) {
  int64_t n = pixelCount(image);
  uint8_t* p = image->raw;
  for (int64_t i = 0; i < n; ++i, p += 4) {
    uint8_t t = p[0];
    p[0] = p[2];
    p[2] = t;
  }
}

void image_invertColors(imaget* image) {
  int64_t n = pixelCount(image);
  uint8_t* p = image->raw;
  for (int64_t i = 0; i < n; ++i, p += 4) {
    p[0] = static_cast<uint8_t>(~p[0]);
    p[1] = static_cast<uint8_t>(~p[1]);
    p[2] = static_cast<uint8_t>(~p[2]);
  }
}

void image_adjustTo2n(imaget* image) {
  int newWidth, newHeight;
  bool widthOk = GUARD_NZ_FAIL((newWidth = check2n(image->width)) != -1,
                               "(int)(newWidth = check2n(image->width))!=-1 (file image(%d)) returned 0x%x\n");
  bool heightOk = GUARD_NZ_FAIL((newHeight = check2n(image->height)) != -1,
                                "(int)(newHeight = check2n(image->height))!=-1 (file image(%d)) returned 0x%x\n");
  // A side above 1024 has no power of two to go to: the image stays as it is.
  if (!widthOk || !heightOk) return;
  if (newWidth == 0 && newHeight == 0) return;
  interfaces.log->addLine("warning! resizing picture! ");
  char line[80];
  std::snprintf(line, sizeof line, "from %dx%d to %dx%d\n", image->width, image->height, newWidth, newHeight);
  interfaces.log->addLine(line);
  image_resample(image, newWidth, newHeight);
}
