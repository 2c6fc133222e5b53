// JPEG decoding with libjpeg from data already in memory, and libjpeg's system-dependent
// memory layer, which takes the library's working memory from the malloc emulation.
#include <csetjmp>
#include <climits>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/error.h"
#include "core/interfaces.h"
#include "files/files.h"
#include "core/log.h"
#include "image/image.h"
#include "memory/malloc.h"
#include "memory/memsys.h"

// ---- libjpeg's memory layer ----------------------------------------------------------------
// Defining all eight entry points here keeps the library's own layer out of the link.

extern "C" {
struct backing_store_struct;
void* jpeg_get_small(j_common_ptr cinfo, size_t sizeofobject);
void jpeg_free_small(j_common_ptr cinfo, void* object, size_t sizeofobject);
void* jpeg_get_large(j_common_ptr cinfo, size_t sizeofobject);
void jpeg_free_large(j_common_ptr cinfo, void* object, size_t sizeofobject);
size_t jpeg_mem_available(j_common_ptr cinfo, size_t min_bytes_needed, size_t max_bytes_needed,
                          size_t already_allocated);
void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct* info, long total_bytes_needed);
long jpeg_mem_init(j_common_ptr cinfo);
void jpeg_mem_term(j_common_ptr cinfo);
}

// The emulation takes a 32-bit size; a larger request is refused like a full heap, and the
// library then raises its own out-of-memory error.
static void* layerGet(size_t size) {
  if (size > static_cast<size_t>(INT_MAX)) return nullptr;
  return malloc_malloc(static_cast<int>(size));
}

void* jpeg_get_small(j_common_ptr, size_t sizeofobject) { return layerGet(sizeofobject); }
void jpeg_free_small(j_common_ptr, void* object, size_t) { malloc_free(object); }
void* jpeg_get_large(j_common_ptr, size_t sizeofobject) { return layerGet(sizeofobject); }
void jpeg_free_large(j_common_ptr, void* object, size_t) { malloc_free(object); }

// Everything asked for is available, so the library never needs temporary files.
size_t jpeg_mem_available(j_common_ptr, size_t, size_t max_bytes_needed, size_t) { return max_bytes_needed; }

void jpeg_open_backing_store(j_common_ptr cinfo, backing_store_struct*, long) {
  ERREXIT(cinfo, JERR_NO_BACKING_STORE);
}

long jpeg_mem_init(j_common_ptr) { return 0; }  // no limit on memory
void jpeg_mem_term(j_common_ptr) {}

// ---- the decoder ---------------------------------------------------------------------------
// One program-wide decompressor, error manager and source manager; decoding is not reentrant.

static jpeg_decompress_struct cinfo;
static jpeg_error_mgr jerr;
static jpeg_source_mgr source;
static jmp_buf failJump;
static char failText[JMSG_LENGTH_MAX];
// The file being decoded, for messages; null for data handed over in memory.
static const char* jpegName;

static const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};

static void errorExit(j_common_ptr c) {
  (*c->err->format_message)(c, failText);
  longjmp(failJump, 1);
}

// Warnings (a premature end of data, for one) are formatted by nobody and discarded.
static void outputMessage(j_common_ptr) {}

static void initSource(j_decompress_ptr) {}
static void termSource(j_decompress_ptr) {}

// The whole datastream was in memory from the start. Asked for more, the source answers
// with an end-of-image marker, so truncated data ends the picture instead of being read past.
static boolean fillInputBuffer(j_decompress_ptr c) {
  c->src->next_input_byte = endOfImage;
  c->src->bytes_in_buffer = sizeof endOfImage;
  return TRUE;
}

// Never skips beyond the end of the data: a longer skip stops at the end, where the next
// read meets the end-of-image marker.
static void skipInputData(j_decompress_ptr c, long count) {
  if (count <= 0) return;
  size_t n = static_cast<size_t>(count);
  if (n > c->src->bytes_in_buffer) n = c->src->bytes_in_buffer;
  c->src->next_input_byte += n;
  c->src->bytes_in_buffer -= n;
}

static boolean resyncToRestart(j_decompress_ptr, int) { return TRUE; }

// A picture that does not decode is left undecoded without a message box (a damaged bitmap
// must not stop the show): the reason goes to the log only.
static void reportFailure(const char* why) {
  char line[JMSG_LENGTH_MAX + 300];
  if (jpegName)
    std::snprintf(line, sizeof line, "warning: JPEG file %s could not be decoded: %s\n", jpegName, why);
  else
    std::snprintf(line, sizeof line, "warning: JPEG data could not be decoded: %s\n", why);
  interfaces.log->addLine(line);
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Colour rows four pixels at a time with a byte shuffle, on processors that have one. Reads
// 16 bytes from `in` + 3 * x, which stays inside the width * 4-byte row buffer for x + 4 <= width.
__attribute__((target("ssse3"))) static int expandColourShuffled(const uint8_t* in, uint8_t* out, int width) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
  }
  return x;
}
static const bool haveShuffle = __builtin_cpu_supports("ssse3");
#endif

// One row of decoded samples (in a buffer of width * 4 bytes) to four bytes per pixel. Colour gives R, G, B, 255; grey
// gives Y, Y, Y, 255 so grey pictures stay grey; other counts copy their components in
// order and fill up to four bytes with 255.
static void expandRow(const uint8_t* in, uint8_t* out, int width, int components) {
  if (components == 3) {
#if defined(__x86_64__) || defined(__i386__)
    if (haveShuffle) {
      const int done = expandColourShuffled(in, out, width);
      in += 3 * done;
      out += 4 * done;
      width -= done;
    }
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Four bytes at a time: the fourth (the next pixel's first sample, or a spare byte of
    // the w * 4-byte row buffer for the last pixel) is replaced by 255.
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
      uint32_t v;
      std::memcpy(&v, in, 4);
      v |= 0xFF000000u;
      std::memcpy(out, &v, 4);
    }
#else
    for (int x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
#endif
  } else if (components == 1) {
    for (int x = 0; x < width; ++x, ++in, out += 4) {
      out[0] = out[1] = out[2] = in[0];
      out[3] = 255;
    }
  } else {
    for (int x = 0; x < width; ++x, out += 4) {
      for (int c = 0; c < 4; ++c) out[c] = c < components ? *in++ : 255;
    }
  }
}

// A failed decode: the record becomes a transparent 1 x 1 stand-in that can still be made
// into a texture, and `flags` goes back to what the caller had there, so that a caller can
// tell the failure (the DZN player keeps the bitmap kind in it).
static void decodeFailed(imaget* image, uint32_t flagsBefore) {
  image_setEmpty(image);
  image->flags = flagsBefore;
}

void image_parseJPEG(imaget* image) {
  const uint32_t flagsBefore = image->flags;
  uint8_t* data = image->raw;
  const int size = data && image->size > 0 ? image->size : 0;

  // Data beginning FF D9 FF D8 becomes FF D8 FF D9: an empty table-only stream in front of
  // the picture, which the header reading below steps over.
  if (size >= 4 && data[1] == 0xD9 && data[3] == 0xD8) {
    data[1] = 0xD8;
    data[3] = 0xD9;
  }

  cinfo.err = jpeg_std_error(&jerr);
  jerr.error_exit = errorExit;
  jerr.output_message = outputMessage;
  // Whether the one-row sample buffer is the memory system's latest block (set across the
  // library calls that may jump back here).
  static volatile bool rowBufferTaken;
  rowBufferTaken = false;
  // Whether every row has been decoded: an error found after that (in data behind the
  // picture's end) leaves the picture as it is.
  static volatile bool allRowsRead;
  allRowsRead = false;

  if (setjmp(failJump)) {
    if (allRowsRead) {
      jpeg_destroy_decompress(&cinfo);
      return;
    }
    // The library failed: the decode stops here and the record becomes a 1 x 1 image.
    if (rowBufferTaken) interfaces.mem->freeLast();
    rowBufferTaken = false;
    jpeg_destroy_decompress(&cinfo);
    reportFailure(failText);
    decodeFailed(image, flagsBefore);
    return;
  }

  jpeg_create_decompress(&cinfo);
  source.init_source = initSource;
  source.fill_input_buffer = fillInputBuffer;
  source.skip_input_data = skipInputData;
  source.resync_to_restart = resyncToRestart;
  source.term_source = termSource;
  source.next_input_byte = data;
  source.bytes_in_buffer = static_cast<size_t>(size);
  cinfo.src = &source;

  // A table-only stream in front: its tables stay, and the picture's header follows.
  if (jpeg_read_header(&cinfo, FALSE) == JPEG_HEADER_TABLES_ONLY) jpeg_read_header(&cinfo, TRUE);

  // Sides above 1024 have no power-of-two block size; refuse them before any decoding work.
  jpeg_calc_output_dimensions(&cinfo);
  if (cinfo.output_width > IMAGE_MAX_SIDE || cinfo.output_height > IMAGE_MAX_SIDE || cinfo.output_components > 4) {
    char why[JMSG_LENGTH_MAX];
    std::snprintf(why, sizeof why, "%ux%u pixels of %d samples (sides up to %d and up to 4 samples are supported)",
                  cinfo.output_width, cinfo.output_height, cinfo.output_components, IMAGE_MAX_SIDE);
    jpeg_destroy_decompress(&cinfo);
    reportFailure(why);
    decodeFailed(image, flagsBefore);
    return;
  }

  jpeg_start_decompress(&cinfo);
  const int w = static_cast<int>(cinfo.output_width);
  const int h = static_cast<int>(cinfo.output_height);
  const int components = cinfo.output_components;

  if (w == 640 && h == 480) {
    interfaces.log->addLine("warning: skipping image!\n");
    image->width = image->height = 1;
    image->flags = 0;
    image->raw = static_cast<uint8_t*>(interfaces.mem->temparea);
    jpeg_destroy_decompress(&cinfo);
    return;
  }

  // The block has room for the power-of-two stretch and one extra row behind it.
  const int W2 = image_side2n(w), H2 = image_side2n(h);
  uint8_t* out;
  GUARD_NZ_FAIL(out = static_cast<uint8_t*>(interfaces.mem->malloc((H2 + 1) * W2 * 4)),
                "(int)(out = interfaces.mem->malloc((h + 1)*w*4)) (file jpeg(%d)) returned 0x%x\n");
  if (!out) {
    jpeg_destroy_decompress(&cinfo);
    decodeFailed(image, flagsBefore);
    return;
  }
  image->raw = out;
  image->width = w;
  image->height = h;
  image->flags = 0;

  const int bpl = w * 4;
  JSAMPROW buffer[1];
  GUARD_NZ_FAIL(buffer[0] = (JSAMPROW)interfaces.mem->malloc(bpl),
                "(int)(buffer[0] = (JSAMPROW)interfaces.mem->malloc(bpl)) (file jpeg(%d)) returned 0x%x\n");
  if (!buffer[0]) {
    jpeg_destroy_decompress(&cinfo);
    decodeFailed(image, flagsBefore);
    return;
  }
  rowBufferTaken = true;

  uint8_t* row = out;
  while (cinfo.output_scanline < cinfo.output_height) {
    if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1) break;
    expandRow(buffer[0], row, w, components);
    row += bpl;
  }
  interfaces.mem->freeLast();
  rowBufferTaken = false;
  // The row behind the picture is the stretch's extra source row: it reads as zeros.
  std::memset(out + static_cast<size_t>(bpl) * h, 0, static_cast<size_t>(bpl));

  allRowsRead = cinfo.output_scanline == cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

void image_loadJPEG(const char* name, imaget* image) {
  int size;
  GUARD_NZ_FAIL(size = interfaces.file->loadFileToTemp(name),
                "size = interfaces.file->loadFileToTemp(jpegfile) (file jpeg(%d)) returned 0x%x\n");
  if (!size) {
    image_setEmpty(image);
    return;
  }
  image->size = size;
  image->raw = static_cast<uint8_t*>(interfaces.mem->temparea);
  jpegName = name;
  image_parseJPEG(image);
  jpegName = nullptr;

  // Files are stored bottom row first.
  uint8_t rowBuffer[16384];
  const size_t bpl = static_cast<size_t>(image->width) * 4;
  uint8_t* pixels = image->raw;
  if (bpl > sizeof rowBuffer || !pixels) return;
  for (int y = 0; y < image->height / 2; ++y) {
    uint8_t* a = pixels + bpl * y;
    uint8_t* b = pixels + bpl * (image->height - 1 - y);
    std::memcpy(rowBuffer, a, bpl);
    std::memcpy(a, b, bpl);
    std::memcpy(b, rowBuffer, bpl);
  }
}
