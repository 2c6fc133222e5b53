// PNG reading and writing on libpng's simplified interface (see png.h). Pictures are encoded
// into memory and written through writeFile, so a failed write leaves no half file.
#include "common/png.h"

#include <png.h>

#include <cstring>

#include "common/file.h"

namespace tools {

namespace {

// The simplified interface expects a zeroed png_image with its version set before any begin or
// write call.
png_image blankImage() {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  return image;
}

// The buffer is sized by libpng's maximum for this image, so one pass always fits. On success size
// is cut to the bytes written, and only then is the file written, so an encoding failure creates
// no file.
bool encode(png_image* image, const void* samples, const void* colormap, const std::string& path,
            std::string* error) {
  // The largest file libpng can make of this picture: encoding once into it is enough.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(*image);
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(image, bytes.data(), &size, 0, samples, 0, colormap)) {
    if (error) *error = image->message;
    png_image_free(image);
    return false;
  }
  // png_image_write_to_memory has replaced size with the encoded length.
  bytes.resize(size);
  return writeFile(path, bytes, error);
}

}  // namespace

// Reads the whole file into memory, then decodes it; both steps report through the same error
// string.
bool readPng(const std::string& path, int channels, rastert* out, std::string* error) {
  std::vector<uint8_t> bytes;
  return readFile(path, &bytes, error) && decodePng(bytes, channels, out, error);
}

// Reads the header first, then sets the wanted format, so the final read converts whatever the
// file holds to 8-bit RGB or RGBA.
bool decodePng(const std::vector<uint8_t>& bytes, int channels, rastert* out, std::string* error) {
  if (channels != 3 && channels != 4) {
    if (error) *error = "a picture is read with 3 or 4 channels";
    return false;
  }
  png_image image = blankImage();
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    if (error) *error = image.message;
    png_image_free(&image);
    return false;
  }
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  rastert picture(int(image.width), int(image.height), channels);
  // PNG_IMAGE_SIZE is how many bytes libpng will write. Unless it equals the raster's sample
  // count, nothing is read, and the message is "picture too large" when libpng gave none.
  if (PNG_IMAGE_SIZE(image) != picture.samples.size() ||
      !png_image_finish_read(&image, nullptr, picture.samples.data(), 0, nullptr)) {
    if (error) *error = image.message[0] ? image.message : "picture too large";
    png_image_free(&image);
    return false;
  }
  *out = std::move(picture);
  return true;
}

bool writePng(const std::string& path, const rastert& picture, std::string* error, bool fast) {
  // Samples must fill width × height × channels exactly, for example 640 × 480 × 3 = 921600 bytes,
  // since encode reads them as packed rows.
  if ((picture.channels != 3 && picture.channels != 4) || picture.width <= 0 || picture.height <= 0 ||
      picture.samples.size() != size_t(picture.width) * size_t(picture.height) * size_t(picture.channels)) {
    if (error) *error = "not a picture of 3 or 4 channels";
    return false;
  }
  png_image image = blankImage();
  image.width = png_uint_32(picture.width);
  image.height = png_uint_32(picture.height);
  image.format = picture.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  if (fast) image.flags |= PNG_IMAGE_FLAG_FAST;
  return encode(&image, picture.samples.data(), nullptr, path, error);
}

bool writeIndexedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& indices,
                     const std::vector<rgbat>& palette, std::string* error) {
  if (width <= 0 || height <= 0 || indices.size() != size_t(width) * size_t(height) || palette.empty() ||
      palette.size() > 256) {
    if (error) *error = "not a colour-mapped picture of 1 to 256 entries";
    return false;
  }
  // Every index is checked against the palette, so a 16-entry map rejects any byte of 16 or more.
  for (uint8_t i : indices)
    if (i >= palette.size()) {
      if (error) *error = "a pixel indexes past the colour map";
      return false;
    }
  png_image image = blankImage();
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  // Palette entries are passed as RGBA, which is why rgbat holds four bytes.
  image.format = PNG_FORMAT_RGBA_COLORMAP;
  image.colormap_entries = png_uint_32(palette.size());
  return encode(&image, indices.data(), palette.data(), path, error);
}

}  // namespace tools
