// DZN writer: an in-memory builder of animation documents at the level of the file's records,
// the bitmap encoders, and serialisation to the relocatable container ("DZN!", R, payload,
// relocation table). Records are laid out at the offsets the format header states (the one
// statement of the format that the player and the checker use as well); the tests check the
// bytes against layouts written out by hand.
//
// Two levels:
//   - dznw_document: bitmaps, shapes, timelines and per-frame command lists; dznw_build lays it
//     out as a payload image and dznw_serialize wraps that in the container.
//   - dznw_image: a raw payload with allocation, 32-bit stores and pointer fields (each pointer
//     store records a relocation entry). Tests use it (or patch a built one) to make damaged
//     documents: cycles, pointers out of the block, odd relocation tables.
//
// Damaged files, for example (lay from dznw_build(doc, &lay)):
//   cycle:            img.putPtr(lay.commands[0][0][1] + 8, lay.commands[0][0][0]);
//   pointer outside:  img.put32(lay.movies[0] + 4, 0x7FFFFF00);  (listed or not, as wanted)
//   duplicate entry:  img.relocs.push_back(img.relocs[0]);
//   entry outside:    img.relocs.push_back(100000);
//   N = 0 or 1, bad R: dznw_containerOptions{.count / .relocOffset}
//   truncation:       resize the bytes dznw_container returned.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/relocimage.h"
#include "common/transform2d.h"
#include "format/dzn.h"

// Magic values, bitmap kinds, lossless formats, command types and every record's layout are
// the format header's (format/dzn.h): DZN_MAGIC, BITMAP_JPEG .. BITMAP_LOSSLESS_ALPHA,
// LOSSLESS_PALETTE .. LOSSLESS_ARGB32, CMD_REMOVE .. CMD_SPRITE, sizeof(designt) and
// offsetof(placet, depth) and so on.

// 2D transform: the toolbox's, (x, y) -> (xx*x + xy*y + tx, yx*x + yy*y + ty), by default
// the identity.
using dznw_matrix = tools::transform2dt;
// Colour transform: multiplier and offset (1/255 units) per channel, alpha first.
struct dznw_cxform {
  float aMul = 1;
  int32_t aAdd = 0;
  float rMul = 1;
  int32_t rAdd = 0;
  float gMul = 1;
  int32_t gAdd = 0;
  float bMul = 1;
  int32_t bAdd = 0;
};

// A bitmap record: character ID, kind (2 to 5, or any value for tests) and the encoded bytes.
// Empty `data` writes a null `raw` with size 0.
struct dznw_bitmap {
  int32_t id = 0;
  int32_t kind = BITMAP_LOSSLESS;
  std::vector<uint8_t> data;
};

// A shape: quadrilateral outline filled with bitmap `bitmap` (an ID) through `fill`.
// `points` holds x, y pairs; a drawable shape has 5 (four corners and the first again).
struct dznw_shape {
  int32_t id = 0;
  int32_t kind = 0;
  float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<float> points;
  int32_t numPoints = -1;  // -1: points.size() / 2; anything else is written as given
  int32_t bitmap = 0;
  dznw_matrix fill;
};

// One display-list command.
//   REMOVE: `depth`.  Other types (not 0..2): `data` is written as the data word.
//   PLACE:  `id` (shape), `depth`, optional `object` (index into dznw_document::shapes, giving a
//           non-null object pointer in the file), optional matrix and colour transform.
//   SPRITE: `id` (sprite, or -1), `depth`, optional name, matrix and colour transform.
struct dznw_command {
  int32_t type = CMD_REMOVE;
  int32_t depth = 0;
  int32_t id = 0;
  int32_t object = -1;
  std::optional<dznw_matrix> matrix;
  std::optional<dznw_cxform> cxform;
  std::optional<std::string> name;
  int32_t data = 0;
};

dznw_command dznw_remove(int32_t depth);
dznw_command dznw_placeShape(int32_t id, int32_t depth, std::optional<dznw_matrix> matrix = {},
                             std::optional<dznw_cxform> cxform = {});
dznw_command dznw_placeSprite(int32_t id, int32_t depth, std::optional<std::string> name = {},
                              std::optional<dznw_matrix> matrix = {},
                              std::optional<dznw_cxform> cxform = {});

struct dznw_frame {
  std::vector<dznw_command> commands;  // applied in this order; empty: null `commands`
};

// A timeline: movies[0] of a document is the main one, the others are sprites.
struct dznw_movie {
  int32_t id = 0;
  std::vector<dznw_frame> frames;
  int32_t numFrames = -1;  // -1: frames.size(); anything else is written as given
};

struct dznw_document {
  std::vector<dznw_bitmap> bitmaps;
  std::vector<dznw_shape> shapes;
  std::vector<dznw_movie> movies;  // at least the main timeline for a playable document
};

// The little-endian 32-bit word at `p` (the byte order of every word in a DZN file).
inline uint32_t dznw_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A payload under construction. Offsets are payload offsets (the file offset minus 8).
using dznw_image = tools::relocImage;

// Where dznw_build put each record (payload offsets); 0 for a null pointer.
struct dznw_layout {
  uint32_t bitmapArray = 0, objectArray = 0, movieArray = 0;
  std::vector<uint32_t> bitmaps, bitmapData;
  std::vector<uint32_t> shapes, points;
  std::vector<uint32_t> movies, frameArrays;
  // [movie][frame][command]: the command record and its data record (placet / spritet)
  std::vector<std::vector<std::vector<uint32_t>>> commands, commandData;
};

// Lays out a document: design at 0, then the bitmap, object and movie pointer arrays, the
// timelines, their frames and commands, the shapes with their points, and the bitmap records
// with their data. Counts of zero give null array pointers.
dznw_image dznw_build(const dznw_document& doc, dznw_layout* layout = nullptr);

// The payload with `by` zero bytes put in at payload offset `at`: every record behind `at`
// moves by `by` bytes and the pointer fields (all listed for relocation) follow, as a writer
// that does not pad would lay the document out (records at any byte offset).
dznw_image dznw_shifted(const dznw_image& image, uint32_t at, uint32_t by);

// Container options; the defaults give a well-formed file.
struct dznw_containerOptions {
  uint32_t magic = DZN_MAGIC;
  int64_t relocOffset = -1;  // the R word; -1: the payload size (where the table really is)
  int64_t count = -1;        // the N word; -1: listed entries + 1 (the unused first entry)
  uint32_t firstEntry = 0;   // value of the unused first entry
  bool sort = true;          // entries in increasing offset order
  // When count is given, only min(count - 1, listed) entries follow the first one, so a
  // count larger than the list makes a table that runs past the end of the file.
};

// magic, R, payload, N, first entry, entries. Does not check anything: tests make odd tables.
std::vector<uint8_t> dznw_container(const dznw_image& image, const dznw_containerOptions& options = {});
// dznw_build followed by dznw_container with default options.
std::vector<uint8_t> dznw_serialize(const dznw_document& doc);

// ---- bitmap encoders ----------------------------------------------------------------------
// Pixels are R, G, B, A bytes, top row first, rows of width * 4 bytes.

// A complete zlib stream of the bytes (with its Adler-32 trailer).
std::vector<uint8_t> dznw_deflate(const uint8_t* data, size_t size, int level = 9);

// Kind 4/5 data from an already arranged inflated stream: the header (format, width, height,
// and for the palette format tableSize) followed by the zlib stream of `inflated`. The
// player inflates all but the last 4 bytes (the stream's checksum).
std::vector<uint8_t> dznw_losslessRaw(int format, int width, int height, int tableSize,
                                      const std::vector<uint8_t>& inflated);
// Palette format: at most 128 distinct colours (counting alpha for kind 5, ignoring it for
// kind 4); rows padded with index 0 to a multiple of 4. False when there are more colours.
bool dznw_encodePalette(const uint8_t* rgba, int width, int height, int kind, std::vector<uint8_t>& out);
// 16-bit 5-6-5, high byte first; rows padded to an even width. Alpha is dropped.
std::vector<uint8_t> dznw_encodeRGB565(const uint8_t* rgba, int width, int height);
// 32-bit A, R, G, B.
std::vector<uint8_t> dznw_encodeARGB32(const uint8_t* rgba, int width, int height);
// Kind 3 data: length of the JPEG stream, the stream, the zlib stream of the alpha plane
// (width * height bytes, top row first).
std::vector<uint8_t> dznw_encodeJpegAlpha(const std::vector<uint8_t>& jpeg, const uint8_t* alpha,
                                          int width, int height);
// Reads the frame header of a JPEG stream: picture size and number of colour components.
// False when no frame header comes before the image data.
bool dznw_jpegInfo(const uint8_t* data, size_t size, int* width, int* height, int* components);
// Encodes RGB(A) pixels as a baseline JPEG (alpha ignored). Uses the engine's libjpeg, whose
// memory layer draws on the malloc emulation: when that has no heap yet this call starts it
// with malloc_initSystem(16777216). False (and `error` set) on failure.
bool dznw_encodeJPEG(const uint8_t* rgba, int width, int height, int quality, std::vector<uint8_t>& out,
                     std::string* error = nullptr);
