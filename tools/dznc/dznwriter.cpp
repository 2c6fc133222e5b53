// DZN writer: the records at the offsets of the format header, the container, and the
// lossless/alpha encoders.
#include "dznwriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

// ---- commands -------------------------------------------------------------------------------

dznw_command dznw_remove(int32_t depth) {
  // Only the type and the depth are set; putCommand writes a remove's depth straight into the
  // command's data word, so no separate record is allocated for it.
  dznw_command c;
  c.type = CMD_REMOVE;
  c.depth = depth;
  return c;
}

// The shape pointer is not set here: it comes from the command's `object` field, and putCommand
// records a fixup for it only when that field is 0 or more.
dznw_command dznw_placeShape(int32_t id, int32_t depth, std::optional<dznw_matrix> matrix,
                             std::optional<dznw_cxform> cxform) {
  dznw_command c;
  c.type = CMD_PLACE;
  c.id = id;
  c.depth = depth;
  c.matrix = matrix;
  c.cxform = cxform;
  return c;
}

// The name is optional; putCommand adds a string and points the sprite record at it only when a
// name is present.
dznw_command dznw_placeSprite(int32_t id, int32_t depth, std::optional<std::string> name,
                              std::optional<dznw_matrix> matrix, std::optional<dznw_cxform> cxform) {
  dznw_command c;
  c.type = CMD_SPRITE;
  c.id = id;
  c.depth = depth;
  c.name = name;
  c.matrix = matrix;
  c.cxform = cxform;
  return c;
}

// ---- document layout ------------------------------------------------------------------------

static uint32_t putMatrix(dznw_image& img, const dznw_matrix& m) {
  // Allocates a matrix2dt and writes the six floats at the struct's own offsets, so the bytes
  // follow the engine's layout. Returns the offset for the caller's pointer field.
  uint32_t at = img.alloc(sizeof(matrix2dt));
  img.putFloat(at + offsetof(matrix2dt, xx), m.xx);
  img.putFloat(at + offsetof(matrix2dt, xy), m.xy);
  img.putFloat(at + offsetof(matrix2dt, yx), m.yx);
  img.putFloat(at + offsetof(matrix2dt, yy), m.yy);
  img.putFloat(at + offsetof(matrix2dt, tx), m.tx);
  img.putFloat(at + offsetof(matrix2dt, ty), m.ty);
  return at;
}

static uint32_t putCxform(dznw_image& img, const dznw_cxform& c) {
  // Multipliers are written as floats and offsets as 32-bit integers, so a negative add is stored
  // in two's complement.
  uint32_t at = img.alloc(sizeof(cxformt));
  img.putFloat(at + offsetof(cxformt, aMul), c.aMul);
  img.put32(at + offsetof(cxformt, aAdd), uint32_t(c.aAdd));
  img.putFloat(at + offsetof(cxformt, rMul), c.rMul);
  img.put32(at + offsetof(cxformt, rAdd), uint32_t(c.rAdd));
  img.putFloat(at + offsetof(cxformt, gMul), c.gMul);
  img.put32(at + offsetof(cxformt, gAdd), uint32_t(c.gAdd));
  img.putFloat(at + offsetof(cxformt, bMul), c.bMul);
  img.put32(at + offsetof(cxformt, bAdd), uint32_t(c.bAdd));
  return at;
}

// Writes one command record and what it points at; returns the command's offset and stores
// the data record's offset in *dataAt. Shape offsets are patched later (object pointers are
// recorded in `objectFixups`).
static uint32_t putCommand(dznw_image& img, const dznw_command& c, uint32_t* dataAt,
                           std::vector<std::pair<uint32_t, int32_t>>& objectFixups) {
  // A command record holds a type and one data word. That word is a pointer for place and sprite
  // commands, and an inline integer for remove and for every other type.
  uint32_t at = img.alloc(sizeof(commandt));
  const uint32_t data = at + offsetof(commandt, data);
  img.put32(at + offsetof(commandt, type), uint32_t(c.type));
  *dataAt = 0;
  // For place and sprite, *dataAt gets the offset of the separate record so the layout can report
  // it. For remove and other types it stays 0.
  if (c.type == CMD_PLACE) {
    uint32_t p = img.alloc(sizeof(placet));
    *dataAt = p;
    img.putPtr(data, p);
    img.put32(p + offsetof(placet, id), uint32_t(c.id));
    img.put32(p + offsetof(placet, depth), uint32_t(c.depth));
    // Shapes are laid out after every timeline, so the object pointer's target offset is not yet
    // known. The field offset and shape index are queued and resolved in dznw_build.
    if (c.object >= 0) objectFixups.emplace_back(p + offsetof(placet, object), c.object);
    if (c.matrix) img.putPtr(p + offsetof(placet, matrix), putMatrix(img, *c.matrix));
    if (c.cxform) img.putPtr(p + offsetof(placet, cxform), putCxform(img, *c.cxform));
  } else if (c.type == CMD_SPRITE) {
    uint32_t s = img.alloc(sizeof(spritet));
    *dataAt = s;
    img.putPtr(data, s);
    img.put32(s + offsetof(spritet, id), uint32_t(c.id));
    img.put32(s + offsetof(spritet, depth), uint32_t(c.depth));
    if (c.matrix) img.putPtr(s + offsetof(spritet, matrix), putMatrix(img, *c.matrix));
    if (c.cxform) img.putPtr(s + offsetof(spritet, cxform), putCxform(img, *c.cxform));
    if (c.name) img.putPtr(s + offsetof(spritet, name), img.addString(*c.name));
  } else if (c.type == CMD_REMOVE) {
    img.put32(data, uint32_t(c.depth));
  } else {
    // Any other command type copies `data` verbatim into the record's data word.
    img.put32(data, uint32_t(c.data));
  }
  return at;
}

// Lays out, in order: the header at offset 0, the bitmap, object and movie pointer arrays, the
// movie records, each movie's frames and commands, the shapes, then the bitmaps. Every offset is
// recorded in a dznw_layout, which is handed to the caller only if `layoutOut` is given.
dznw_image dznw_build(const dznw_document& doc, dznw_layout* layoutOut) {
  dznw_image img;
  dznw_layout lay;
  // The header is allocated first so that it sits at offset 0 and its fields can be addressed by
  // offsetof alone.
  img.alloc(sizeof(designt));

  const uint32_t nb = uint32_t(doc.bitmaps.size()), ns = uint32_t(doc.shapes.size()),
                 nm = uint32_t(doc.movies.size());
  // With zero entries no array is allocated, and the header receives whatever offset the layout
  // holds by default.
  if (nb) lay.bitmapArray = img.alloc(4 * nb);
  if (ns) lay.objectArray = img.alloc(4 * ns);
  if (nm) lay.movieArray = img.alloc(4 * nm);
  img.putPtr(offsetof(designt, bitmaps), lay.bitmapArray);
  img.put32(offsetof(designt, numBitmaps), nb);
  img.putPtr(offsetof(designt, objects), lay.objectArray);
  img.put32(offsetof(designt, numObjects), ns);
  img.putPtr(offsetof(designt, movies), lay.movieArray);
  img.put32(offsetof(designt, numMovies), nm);

  // Timeline records first, then each timeline's frame array and display lists.
  for (uint32_t i = 0; i < nm; i++) {
    const dznw_movie& m = doc.movies[i];
    uint32_t at = img.alloc(sizeof(moviet));
    lay.movies.push_back(at);
    img.putPtr(lay.movieArray + 4 * i, at);
    img.put32(at + offsetof(moviet, id), uint32_t(m.id));
    // A negative numFrames means "use the frame count", so -1 with 3 frames writes 3. Any value of
    // 0 or more is written as given, even if it differs from the number of frame records.
    img.put32(at + offsetof(moviet, numFrames), uint32_t(m.numFrames >= 0 ? m.numFrames : int32_t(m.frames.size())));
  }
  std::vector<std::pair<uint32_t, int32_t>> objectFixups;
  lay.commands.resize(nm);
  lay.commandData.resize(nm);
  for (uint32_t i = 0; i < nm; i++) {
    const dznw_movie& m = doc.movies[i];
    // A movie's frames are one contiguous framet array, so frame f sits at frames + sizeof(framet)
    // * f.
    uint32_t frames = m.frames.empty() ? 0 : img.alloc(uint32_t(sizeof(framet)) * uint32_t(m.frames.size()));
    lay.frameArrays.push_back(frames);
    img.putPtr(lay.movies[i] + offsetof(moviet, frames), frames);
    for (size_t f = 0; f < m.frames.size(); f++) {
      std::vector<uint32_t> cmds, datas;
      for (const dznw_command& c : m.frames[f].commands) {
        uint32_t dataAt;
        cmds.push_back(putCommand(img, c, &dataAt, objectFixups));
        datas.push_back(dataAt);
      }
      // The frame points at its first command; a frame with no commands leaves the field
      // unwritten.
      if (!cmds.empty()) img.putPtr(frames + uint32_t(sizeof(framet)) * uint32_t(f) + offsetof(framet, commands), cmds[0]);
      // The commands form a singly linked list in source order; the last command's `next` is never
      // written.
      for (size_t k = 0; k + 1 < cmds.size(); k++) img.putPtr(cmds[k] + offsetof(commandt, next), cmds[k + 1]);
      // lay.commands[i][f] and lay.commandData[i][f] give frame f's command and data offsets in
      // the same order as the source commands.
      lay.commands[i].push_back(cmds);
      lay.commandData[i].push_back(datas);
    }
  }

  for (uint32_t i = 0; i < ns; i++) {
    const dznw_shape& s = doc.shapes[i];
    uint32_t at = img.alloc(sizeof(shapet));
    lay.shapes.push_back(at);
    img.putPtr(lay.objectArray + 4 * i, at);
    img.put32(at + offsetof(shapet, id), uint32_t(s.id));
    img.put32(at + offsetof(shapet, kind), uint32_t(s.kind));
    img.putFloat(at + offsetof(shapet, xMin), s.xMin);
    img.putFloat(at + offsetof(shapet, yMin), s.yMin);
    img.putFloat(at + offsetof(shapet, xMax), s.xMax);
    img.putFloat(at + offsetof(shapet, yMax), s.yMax);
    // Points are stored as x,y float pairs. A negative numPoints means half the float count, so 8
    // floats give 4 points.
    uint32_t pts = s.points.empty() ? 0 : img.addBytes(s.points.data(), s.points.size() * sizeof(float));
    lay.points.push_back(pts);
    img.putPtr(at + offsetof(shapet, points), pts);
    img.put32(at + offsetof(shapet, numPoints), uint32_t(s.numPoints >= 0 ? s.numPoints : int32_t(s.points.size() / 2)));
    img.put32(at + offsetof(shapet, bitmap), uint32_t(s.bitmap));
    // Unlike placement matrices, which are pointed to, the fill matrix is embedded inline in the
    // shape record.
    const uint32_t fill = at + offsetof(shapet, fillMatrix);
    img.putFloat(fill + offsetof(matrix2dt, xx), s.fill.xx);
    img.putFloat(fill + offsetof(matrix2dt, xy), s.fill.xy);
    img.putFloat(fill + offsetof(matrix2dt, yx), s.fill.yx);
    img.putFloat(fill + offsetof(matrix2dt, yy), s.fill.yy);
    img.putFloat(fill + offsetof(matrix2dt, tx), s.fill.tx);
    img.putFloat(fill + offsetof(matrix2dt, ty), s.fill.ty);
  }
  for (auto& fix : objectFixups) {
    // An index past the last shape writes a 0 pointer instead of failing the build. Negative
    // indices never reach this point because putCommand queues only indices of 0 or more.
    uint32_t target = fix.second < int32_t(lay.shapes.size()) ? lay.shapes[size_t(fix.second)] : 0;
    img.putPtr(fix.first, target);
  }

  for (uint32_t i = 0; i < nb; i++) {
    const dznw_bitmap& b = doc.bitmaps[i];
    uint32_t at = img.alloc(sizeof(dzn_bitmapt));
    lay.bitmaps.push_back(at);
    img.putPtr(lay.bitmapArray + 4 * i, at);
    img.put32(at + offsetof(dzn_bitmapt, id), uint32_t(b.id));
    // The bitmap's kind goes into the flags field, and size is the byte count of its encoded data.
    img.put32(at + offsetof(dzn_bitmapt, flags), uint32_t(b.kind));
    img.put32(at + offsetof(dzn_bitmapt, size), uint32_t(b.data.size()));
    uint32_t data = b.data.empty() ? 0 : img.addBytes(b.data.data(), b.data.size());
    lay.bitmapData.push_back(data);
    img.putPtr(at + offsetof(dzn_bitmapt, raw), data);
  }
  // The relocation table starts right after the payload; keep it 4-aligned.
  img.alloc(0);
  if (layoutOut) *layoutOut = std::move(lay);
  return img;
}

// Inserts `by` zero bytes at `at`, clamped to the end of the image, and rewrites every relocated
// pointer. Fields and targets at or past `at` move by `by`. With at=16 and by=8, a field at 20
// pointing to 40 becomes a field at 28 pointing to 48, while a field at 4 pointing to 12 is
// unchanged.
dznw_image dznw_shifted(const dznw_image& image, uint32_t at, uint32_t by) {
  dznw_image out;
  out.bytes = image.bytes;
  out.bytes.insert(out.bytes.begin() + std::min<size_t>(at, out.bytes.size()), by, 0);
  for (uint32_t field : image.relocs) {
    uint32_t target = image.get32(field);
    if (target >= at) target += by;
    out.putPtr(field >= at ? field + by : field, target);
  }
  return out;
}

// ---- container ------------------------------------------------------------------------------

static void append32(std::vector<uint8_t>& out, uint32_t v) {
  // Little-endian, low byte first.
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes the magic, the relocation offset (by default the payload size), the payload, an entry
// count, `firstEntry`, and then the relocation entries. The default count is the number of entries
// plus one, to cover firstEntry.
std::vector<uint8_t> dznw_container(const dznw_image& image, const dznw_containerOptions& o) {
  std::vector<uint32_t> entries = image.relocs;
  // Without sorting, entries stay in the order the pointers were written.
  if (o.sort) std::sort(entries.begin(), entries.end());
  std::vector<uint8_t> out;
  out.reserve(16 + image.bytes.size() + 4 * entries.size());
  append32(out, o.magic);
  append32(out, uint32_t(o.relocOffset >= 0 ? o.relocOffset : int64_t(image.bytes.size())));
  out.insert(out.end(), image.bytes.begin(), image.bytes.end());
  // An overriding count lists min(count - 1, entries) entries. A count of 0 writes neither
  // firstEntry nor any entry, and a count above entries + 1 lists every entry while the header
  // still claims the larger number.
  int64_t n = o.count >= 0 ? o.count : int64_t(entries.size()) + 1;
  append32(out, uint32_t(n));
  if (n >= 1) {
    append32(out, o.firstEntry);
    size_t listed = std::min<size_t>(size_t(n - 1), entries.size());
    for (size_t i = 0; i < listed; i++) append32(out, entries[i]);
  }
  return out;
}

std::vector<uint8_t> dznw_serialize(const dznw_document& doc) { return dznw_container(dznw_build(doc)); }

// ---- encoders -------------------------------------------------------------------------------

std::vector<uint8_t> dznw_deflate(const uint8_t* data, size_t size, int level) {
  // Empty input is given a non-null pointer to an empty string, since `data` may then be null. If
  // compression fails, an empty vector is returned.
  uLongf bound = compressBound(uLong(size));
  std::vector<uint8_t> out(bound);
  if (compress2(out.data(), &bound, size ? data : reinterpret_cast<const Bytef*>(""), uLong(size), level) != Z_OK)
    return {};
  out.resize(bound);
  return out;
}

std::vector<uint8_t> dznw_losslessRaw(int format, int width, int height, int tableSize,
                                      const std::vector<uint8_t>& inflated) {
  std::vector<uint8_t> out;
  // The header is a format byte followed by width and height as 16-bit little-endian values. Only
  // palette data adds a table-size byte before the deflated stream.
  out.push_back(uint8_t(format));
  out.push_back(uint8_t(width));
  out.push_back(uint8_t(width >> 8));
  out.push_back(uint8_t(height));
  out.push_back(uint8_t(height >> 8));
  if (format == LOSSLESS_PALETTE) out.push_back(uint8_t(tableSize));
  std::vector<uint8_t> z = dznw_deflate(inflated.data(), inflated.size());
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

bool dznw_encodePalette(const uint8_t* rgba, int width, int height, int kind, std::vector<uint8_t>& out) {
  const bool alpha = kind == BITMAP_LOSSLESS_ALPHA;
  // Index rows are padded to a multiple of 4 bytes: a width of 5 gives 8. The padding bytes stay
  // 0.
  const int padded = (width + 3) & ~3;
  std::map<uint32_t, uint8_t> index;
  std::vector<uint32_t> colours;
  std::vector<uint8_t> indices(size_t(padded) * size_t(height), 0);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint8_t* p = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
      // The key packs r, g and b, plus the pixel's alpha or else opaque 0xFF. For the non-alpha
      // kind, pixels that differ only in alpha therefore share one entry.
      uint32_t key = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                     (alpha ? uint32_t(p[3]) << 24 : 0xFF000000u);
      auto it = index.find(key);
      if (it == index.end()) {
        // The first new colour beyond 128 makes the encoder return false, leaving `out` untouched.
        if (colours.size() == 128) return false;
        it = index.emplace(key, uint8_t(colours.size())).first;
        colours.push_back(key);
      }
      indices[size_t(y) * size_t(padded) + size_t(x)] = it->second;
    }
  }
  // An image with no pixels still gets one opaque black entry, so the table-size byte (count minus
  // one) is 0 rather than -1.
  if (colours.empty()) colours.push_back(0xFF000000u);
  std::vector<uint8_t> stream;
  // Each table entry is an optional alpha byte followed by r, g, b.
  for (uint32_t c : colours) {
    if (alpha) stream.push_back(uint8_t(c >> 24));
    stream.push_back(uint8_t(c));
    stream.push_back(uint8_t(c >> 8));
    stream.push_back(uint8_t(c >> 16));
  }
  stream.insert(stream.end(), indices.begin(), indices.end());
  // The table size is written as the colour count minus one, so 1 to 128 colours are stored as 0
  // to 127.
  out = dznw_losslessRaw(LOSSLESS_PALETTE, width, height, int(colours.size()) - 1, stream);
  return true;
}

std::vector<uint8_t> dznw_encodeRGB565(const uint8_t* rgba, int width, int height) {
  // Rows are padded to an even pixel count, and each pixel is a big-endian RGB565 value. Red
  // (255,0,0) becomes 0xF800, written as F8 00.
  const int padded = (width + 1) & ~1;
  std::vector<uint8_t> stream(size_t(padded) * size_t(height) * 2, 0);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint8_t* p = rgba + (size_t(y) * size_t(width) + size_t(x)) * 4;
      uint16_t v = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | (p[2] >> 3));
      uint8_t* d = &stream[(size_t(y) * size_t(padded) + size_t(x)) * 2];
      d[0] = uint8_t(v >> 8);
      d[1] = uint8_t(v);
    }
  }
  return dznw_losslessRaw(LOSSLESS_RGB565, width, height, 0, stream);
}

std::vector<uint8_t> dznw_encodeARGB32(const uint8_t* rgba, int width, int height) {
  // There is no row padding; each RGBA pixel is reordered to A, R, G, B.
  std::vector<uint8_t> stream(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < size_t(width) * size_t(height); i++) {
    stream[4 * i + 0] = rgba[4 * i + 3];
    stream[4 * i + 1] = rgba[4 * i + 0];
    stream[4 * i + 2] = rgba[4 * i + 1];
    stream[4 * i + 3] = rgba[4 * i + 2];
  }
  return dznw_losslessRaw(LOSSLESS_ARGB32, width, height, 0, stream);
}

std::vector<uint8_t> dznw_encodeJpegAlpha(const std::vector<uint8_t>& jpeg, const uint8_t* alpha, int width,
                                          int height) {
  std::vector<uint8_t> out;
  // The layout is a 4-byte little-endian JPEG length, the JPEG bytes, and then the deflated alpha
  // plane at one unpadded byte per pixel.
  append32(out, uint32_t(jpeg.size()));
  out.insert(out.end(), jpeg.begin(), jpeg.end());
  std::vector<uint8_t> z = dznw_deflate(alpha, size_t(width) * size_t(height));
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

bool dznw_jpegInfo(const uint8_t* d, size_t size, int* width, int* height, int* components) {
  // The data must start with the start-of-image marker. The parser then walks the segments until
  // it reaches a start-of-frame marker.
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t i = 2;
  while (i + 4 <= size) {
    if (d[i] != 0xFF) return false;
    uint8_t m = d[i + 1];
    if (m == 0xFF) {  // fill byte
      i++;
      continue;
    }
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {  // markers without a length
      i += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return false;  // end of image or scan data before any frame
    // The big-endian segment length counts its own two bytes, so the next marker is at i + 2 +
    // len.
    size_t len = size_t(d[i + 2]) << 8 | d[i + 3];
    // Start-of-frame markers C0..CF, except DHT (C4), JPG (C8) and DAC (CC).
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      // The frame segment holds the length (2 bytes), precision (1), height (2), width (2) and
      // component count (1), so the bytes through d[i+9] must exist.
      if (i + 10 > size || len < 8) return false;
      *height = d[i + 5] << 8 | d[i + 6];
      *width = d[i + 7] << 8 | d[i + 8];
      *components = d[i + 9];
      return true;
    }
    i += 2 + len;
  }
  return false;
}
