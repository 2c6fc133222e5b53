// JPEG encoding for DZN bitmaps (kinds 2 and 3) through the engine's libjpeg. The library's
// memory layer is the engine's, which allocates from the malloc emulation: its heap must exist.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "dznwriter.h"
#include "memory/malloc.h"

namespace {

struct errorManager {
  jpeg_error_mgr pub;
  jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  errorManager* err = reinterpret_cast<errorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->escape, 1);
}

void onMessage(j_common_ptr) {}

}  // namespace

bool dznw_encodeJPEG(const uint8_t* rgba, int width, int height, int quality, std::vector<uint8_t>& out,
                     std::string* error) {
  if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
    if (error) *error = "picture size out of range";
    return false;
  }
  if (!malloc_heap()) malloc_initSystem(16777216);

  // Everything the jump may cross is set up before setjmp and owns no destructor-bearing state.
  jpeg_compress_struct cinfo;
  errorManager err;
  std::memset(&cinfo, 0, sizeof cinfo);
  std::memset(&err, 0, sizeof err);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  unsigned char* row = static_cast<unsigned char*>(std::malloc(size_t(width) * 3));
  if (!row) return false;

  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = onMessage;
  if (setjmp(err.escape)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    std::free(row);
    if (error) *error = err.message;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src = rgba + size_t(cinfo.next_scanline) * size_t(width) * 4;
    for (int x = 0; x < width; x++) std::memcpy(row + 3 * x, src + 4 * x, 3);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  std::free(row);
  return true;
}
