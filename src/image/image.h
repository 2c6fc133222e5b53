// The image library: the image record every module uses for pictures and textures, JPEG and
// TGA loading, whole-image pixel operations and the power-of-two stretch for textures.
#pragma once
#include <cstdint>

#include "platform/arena.h"

enum { IMAGE_LOADED = 0x100, IMAGE_BGRA = 0x2000 };

// Seven 32-bit words; modules copy it as these seven words. Packed (alignment 1): a DZN
// document holds its bitmap records in place at any byte offset.
struct __attribute__((packed)) imaget {
  int32_t id;            // not used here; the DZN player keeps a bitmap's character ID
  uint32_t flags;        // IMAGE_LOADED after a load; IMAGE_BGRA: pixels are B, G, R, A
  int32_t width;         // pixels
  int32_t height;        // pixels
  uint32_t texture;      // the renderer's texture handle (AddTexture)
  int32_t size;          // bytes of compressed data at raw (input of parseJPEG)
  ptr32<uint8_t> raw;    // pixels, 4 bytes each, bottom row first; or JPEG bytes
};
static_assert(sizeof(imaget) == 28, "imaget is 28 bytes");

struct image_Interfacet {
  void (*loadImage)(const char* name, imaget* image);   // 0: JPEG or TGA by extension
  void (*parseJPEG)(imaget* image);                     // 1: decodes raw/size into pixels
  void (*loadJPEG)(const char* name, imaget* image);    // 2: JPEG file, rows bottom-up
  void (*loadTGA)(const char* name, imaget* image);     // 3: uncompressed TGA file
  void (*addAlpha)(imaget* image, uint8_t alpha);       // 4: sets every pixel's alpha
  void (*image2Alpha)(imaget* image, imaget* source);   // 5: alpha from source's pixels
  void (*swapColors)(imaget* image);                    // 6: RGBA <-> BGRA
  void (*invertColors)(imaget* image);                  // 7: inverts colour, keeps alpha
  void (*resample)(imaget* image, int newWidth, int newHeight);  // 8: in-place stretch
  void (*adjustTo2n)(imaget* image);                    // 9: stretch to power-of-two sides
};
static_assert(sizeof(image_Interfacet) == 10 * sizeof(void*), "image table has 10 slots");

const image_Interfacet* image_getInterface();

void image_loadImage(const char* name, imaget* image);
// Decodes raw/size; flags 0 on success. A failure leaves a transparent 1 x 1 picture and the
// flags the record came in with.
void image_parseJPEG(imaget* image);
void image_loadJPEG(const char* name, imaget* image);
void image_loadTGA(const char* name, imaget* image);
void image_addAlpha(imaget* image, uint8_t alpha);
void image_image2Alpha(imaget* image, imaget* source);
void image_swapColors(imaget* image);
void image_invertColors(imaget* image);
void image_resample(imaget* image, int newWidth, int newHeight);
void image_adjustTo2n(imaget* image);

// Largest side an image may have: the power-of-two table ends at 1024.
enum { IMAGE_MAX_SIDE = 1024 };
// 0 when `side` is a power of two up to 1024, the next larger one when it is below 1024,
// -1 when it is above 1024 (check2n(0) is 1).
int check2n(int side);
// The power-of-two side the stretch gives `side`: check2n's answer, or `side` itself when it
// already is one. -1 above 1024.
int image_side2n(int side);
// Turns `image` into a valid 1 x 1 image (one zero pixel in a fresh heap block), the state a
// failed load leaves behind so the record can still be made into a texture.
void image_setEmpty(imaget* image);
