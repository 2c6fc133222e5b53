// DZN bitmaps: decodes the four encodings a document carries (JPEG, JPEG with a zlib alpha
// plane, zlib lossless colour-mapped / 16-bit / 32-bit) in place into 32-bit R, G, B, A
// pictures whose blocks leave room for the renderer's power-of-two stretch.
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "player/zintra.h"

// Colour table of a colour-mapped picture. 256 entries of 4 bytes, so that every index byte
// has an entry; entries past the document's table read as zero.
static uint8_t palette[1024];

// Turns the record into an empty 1 x 1 picture (transparent black) that can still be
// uploaded; `flags` is left alone.
static void setEmptyPicture(imaget* bitmap) {
  uint8_t* pixel = static_cast<uint8_t*>(interfaces.mem->malloc(16));
  std::memset(pixel, 0, 16);
  bitmap->raw = pixel;
  bitmap->width = 1;
  bitmap->height = 1;
}

// Inflates up to `size` bytes into out with one Z_SYNC_FLUSH call; the result code.
static int inflateInto(z_stream* stream, uint8_t* out, uInt size) {
  stream->next_out = out;
  stream->avail_out = size;
  return inflate(stream, Z_SYNC_FLUSH);
}

static int startInflate(z_stream* stream, const uint8_t* data, int size) {
  std::memset(stream, 0, sizeof *stream);
  stream->next_in = const_cast<Bytef*>(data);
  stream->avail_in = static_cast<uInt>(size);
  return inflateInit(stream);
}

void zintra_parseZLIB(imaget* bitmap, int alpha) {
  const uint8_t* data = bitmap->raw;
  const int size = bitmap->size;
  if (!data || size < 6) {
    setEmptyPicture(bitmap);
    return;
  }
  const int format = data[0];
  const int width = data[1] | data[2] << 8;
  const int height = data[3] | data[4] << 8;
  bitmap->width = width;
  bitmap->height = height;

  if (width == 640 && height == 480) {
    bitmap->width = bitmap->height = 1;
    bitmap->flags = 0;
    bitmap->raw = static_cast<uint8_t*>(interfaces.mem->temparea);
    interfaces.log->addLine("warning: skipping image!\n");
    return;
  }
  // Sides the power-of-two table cannot hold, and empty pictures, are not decoded.
  if (width < 1 || height < 1 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
    setEmptyPicture(bitmap);
    return;
  }

  const int entry = alpha ? 4 : 3;
  int paddedW, depth;
  z_stream stream;
  if (format == LOSSLESS_PALETTE) {
    const int tableSize = data[5];
    if (tableSize >= 128 || size < 10) {
      setEmptyPicture(bitmap);
      return;
    }
    paddedW = (width + 3) & ~3;
    depth = 1;
    std::memset(palette, 0, sizeof palette);
    if (startInflate(&stream, data + 6, size - 10) != Z_OK) {
      setEmptyPicture(bitmap);
      return;
    }
    if (inflateInto(&stream, palette, static_cast<uInt>((tableSize + 1) * entry)) != Z_OK) {
      inflateEnd(&stream);
      setEmptyPicture(bitmap);
      return;
    }
  } else if (format == LOSSLESS_RGB565) {
    paddedW = (width + 1) & ~1;
    depth = 2;
  } else if (format == LOSSLESS_ARGB32) {
    paddedW = width;
    depth = 4;
  } else {
    setEmptyPicture(bitmap);
    return;
  }

  int w = check2n(paddedW);
  if (w == 0) w = paddedW;
  int h = check2n(height);
  if (h == 0) h = height;
  uint8_t* pixels;
  GUARD_NZ_FAIL_AT(146, pixels = static_cast<uint8_t*>(interfaces.mem->malloc(4 * w * (h + 1))),
                   "(int)(bitmap->raw = interfaces.mem->malloc(4*w*(h + 1))) (file bitmap(%d)) returned 0x%x\n");
  if (!pixels) return;
  bitmap->raw = pixels;
  const int workSize = depth * paddedW * height;
  uint8_t* work;
  GUARD_NZ_FAIL_AT(147, work = static_cast<uint8_t*>(interfaces.mem->malloc(workSize)),
                   "(int)(data = (unsigned char *)interfaces.mem->malloc(depth*width*height)) (file bitmap(%d)) returned 0x%x\n");
  if (!work) return;

  int result = Z_OK;
  if (format != LOSSLESS_PALETTE) {
    result = size < 9 ? Z_DATA_ERROR : startInflate(&stream, data + 5, size - 9);
    if (result != Z_OK) {
      // The picture stays the zero-filled block: transparent black.
      interfaces.mem->freeLast();
      return;
    }
  }
  result = inflateInto(&stream, work, static_cast<uInt>(workSize));
  inflateEnd(&stream);
  if (result != Z_OK) {
    interfaces.mem->freeLast();
    return;
  }

  // Rows of paddedW source pixels become rows of `width` pixels: the padding is dropped.
  uint8_t* out = pixels;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = work + static_cast<size_t>(y) * paddedW * depth;
    for (int x = 0; x < width; ++x, s += depth, out += 4) {
      switch (format) {
        case LOSSLESS_PALETTE: {
          const uint8_t* c = palette + s[0] * entry;
          if (alpha) {
            out[0] = c[1], out[1] = c[2], out[2] = c[3], out[3] = c[0];
          } else {
            out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = 255;
          }
          break;
        }
        case LOSSLESS_RGB565:
          out[0] = s[0] & 0xF8;
          out[1] = static_cast<uint8_t>((s[0] << 5) | ((s[1] >> 3) & 0x1C));
          out[2] = static_cast<uint8_t>(s[1] << 3);
          out[3] = 255;
          break;
        default:  // LOSSLESS_ARGB32
          out[0] = s[1], out[1] = s[2], out[2] = s[3], out[3] = s[0];
          break;
      }
    }
  }
  bitmap->flags = 0;
  interfaces.mem->freeLast();
}

void zintra_buildJpegAlpha(imaget* bitmap, const uint8_t* data, int size) {
  const int count = bitmap->width * bitmap->height;
  if (count <= 0 || size < 0) return;
  uint8_t* work;
  GUARD_NZ_FAIL_AT(26, work = static_cast<uint8_t*>(interfaces.mem->malloc(count)),
                   "(int)(data = interfaces.mem->malloc(size)) (file bitmap(%d)) returned 0x%x\n");
  if (!work) return;
  z_stream stream;
  if (startInflate(&stream, data, size) != Z_OK) {
    interfaces.mem->freeLast();
    return;
  }
  int result = inflateInto(&stream, work, static_cast<uInt>(count));
  inflateEnd(&stream);
  if (result == Z_OK || result == Z_STREAM_END) {
    uint8_t* pixel = bitmap->raw;
    for (int i = 0; i < count; ++i) pixel[4 * i + 3] = work[i];
  }
  interfaces.mem->freeLast();
}

// Decodes the JPEG stream at raw/size; true when the image library produced a picture the
// renderer can take. It sets flags to 0 on success and gives back the flags it was handed
// (the bitmap kind, never 0) on failure.
static bool decodeJPEG(imaget* bitmap) {
  if (!interfaces.image || !bitmap->raw || bitmap->size <= 0) return false;
  interfaces.image->parseJPEG(bitmap);
  if (bitmap->flags != 0) return false;
  if (bitmap->width < 1 || bitmap->height < 1 || bitmap->width > IMAGE_MAX_SIDE ||
      bitmap->height > IMAGE_MAX_SIDE)
    return false;
  return true;
}

void zintra_parseBitmap(imaget* bitmap) {
  const uint32_t kind = bitmap->flags;
  switch (kind) {
    case BITMAP_JPEG:
      if (!decodeJPEG(bitmap)) {
        bitmap->flags = kind;
        setEmptyPicture(bitmap);
      }
      break;
    case BITMAP_JPEG_ALPHA: {
      const uint8_t* data = bitmap->raw;
      const int size = bitmap->size;
      uint32_t length = 0;
      if (data && size >= 4) {
        std::memcpy(&length, data, 4);
        bitmap->raw = const_cast<uint8_t*>(data + 4);
        bitmap->size = size - 4;
      }
      if (!data || size < 4 || !decodeJPEG(bitmap)) {
        bitmap->flags = kind;
        setEmptyPicture(bitmap);
        break;
      }
      // The alpha plane follows the JPEG stream; a length past the data leaves no plane.
      const int rest = size - 4;
      if (length <= static_cast<uint32_t>(rest))
        zintra_buildJpegAlpha(bitmap, data + 4 + length, rest - static_cast<int>(length));
      break;
    }
    case BITMAP_LOSSLESS:
      zintra_parseZLIB(bitmap, 0);
      break;
    case BITMAP_LOSSLESS_ALPHA:
      zintra_parseZLIB(bitmap, 1);
      break;
    default:
      // Nothing to decode: the file's width, height and raw mean nothing.
      setEmptyPicture(bitmap);
      break;
  }
  bitmap->flags |= IMAGE_LOADED;

  char line[100];
  interfaces.log->addLine("zintra loading parsing bitmap:\n");
  std::snprintf(line, sizeof line, "\tID: %d\n", bitmap->id);
  interfaces.log->addLine(line);
  std::snprintf(line, sizeof line, "\twidth: %d\n", bitmap->width);
  interfaces.log->addLine(line);
  std::snprintf(line, sizeof line, "\theight: %d\n", bitmap->height);
  interfaces.log->addLine(line);
}
