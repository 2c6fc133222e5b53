// Picture files for the DZN compiler: PNG through libpng's simplified interface, JPEG
// decoding through libjpeg (the engine's copy, whose memory layer is the malloc emulation).
#include "images.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "dznjpeg.h"
#include "dznwriter.h"
#include "memory/malloc.h"

bool dznc_picture::hasAlpha() const {
  for (size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 255) return true;
  return false;
}

bool dznc_loadPNG(const std::string& path, dznc_picture& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  out.width = int(image.width);
  out.height = int(image.height);
  out.rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool dznc_savePNG(const std::string& path, const dznc_picture& pic, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(pic.width);
  image.height = png_uint_32(pic.height);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path.c_str(), 0, pic.rgba.data(), 0, nullptr)) {
    error = image.message;
    return false;
  }
  return true;
}

bool dznc_decodeJPEG(const std::vector<uint8_t>& bytes, dznc_picture& out, std::string& error) {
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
  out.width = int(cinfo.output_width);
  out.height = int(cinfo.output_height);
  out.rgba.assign(size_t(out.width) * size_t(out.height) * 4, 255);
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
    uint8_t* d = &out.rgba[y * size_t(out.width) * 4];
    for (int x = 0; x < out.width; x++) std::memcpy(d + 4 * x, &row[3 * size_t(x)], 3);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  return true;
}
