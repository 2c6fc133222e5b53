// Picture files for the DZN compiler: JPEG decoding through libjpeg (the engine's copy,
// whose memory layer is the malloc emulation); PNG files are the toolbox's.
#include "images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dznjpeg.h"
#include "dznwriter.h"
#include "memory/malloc.h"

bool dznc_hasAlpha(const tools::rastert& picture) {
  if (picture.channels != 4) return false;
  for (size_t i = 3; i < picture.samples.size(); i += 4)
    if (picture.samples[i] != 255) return true;
  return false;
}

bool dznc_decodeJPEG(const std::vector<uint8_t>& bytes, tools::rastert& out, std::string& error) {
  if (!malloc_heap()) malloc_initSystem(16777216);
  jpeg_decompress_struct cinfo;
  dznw_jpegError err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = dznw_jpegErrors(err);
  // The jump skips no destructor: the row buffer is a plain block freed on both paths.
  uint8_t* volatile row = nullptr;
  if (setjmp(err.escape)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    error = err.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out = tools::rastert(int(cinfo.output_width), int(cinfo.output_height), 4);
  std::fill(out.samples.begin(), out.samples.end(), uint8_t(255));
  row = static_cast<uint8_t*>(std::malloc(size_t(out.width) * 3));
  if (!row) {
    jpeg_destroy_decompress(&cinfo);
    error = "out of memory";
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row};
    size_t y = cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, rows, 1);
    uint8_t* d = out.pixel(0, int(y));
    for (int x = 0; x < out.width; x++) std::memcpy(d + 4 * x, &row[3 * size_t(x)], 3);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  return true;
}
