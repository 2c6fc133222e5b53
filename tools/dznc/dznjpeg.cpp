// JPEG encoding for DZN bitmaps (kinds 2 and 3) through the engine's libjpeg, and the library's
// error handling that the compiler's decoder shares. The library's memory layer is the
// engine's, which allocates from the malloc emulation: its heap must exist.
#include "dznjpeg.h"

#include <cstdlib>
#include <cstring>

#include "dznwriter.h"
#include "memory/malloc.h"

namespace {

void onError(j_common_ptr cinfo) {
  dznw_jpegError* err = reinterpret_cast<dznw_jpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->escape, 1);
}

void onMessage(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* dznw_jpegErrors(dznw_jpegError& err) {
  std::memset(&err, 0, sizeof err);
  jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = onMessage;
  return &err.pub;
}

bool dznw_encodeJPEG(const uint8_t* rgba, int width, int height, int quality, std::vector<uint8_t>& out,
                     std::string* error) {
  if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
    if (error) *error = "picture size out of range";
    return false;
  }
  if (!malloc_heap()) malloc_initSystem(16777216);

  // Everything the jump may cross is set up before setjmp and owns no destructor-bearing state.
  jpeg_compress_struct cinfo;
  dznw_jpegError err;
  std::memset(&cinfo, 0, sizeof cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  unsigned char* row = static_cast<unsigned char*>(std::malloc(size_t(width) * 3));
  if (!row) return false;

  cinfo.err = dznw_jpegErrors(err);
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
