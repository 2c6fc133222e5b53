// DZN reader: bounds-checked parsing of the container and the document records, for printing.
// Pointers are followed as payload offsets (the file is never relocated), every pointer field
// met is compared with the relocation table, and what looks wrong becomes a warning naming the
// record. The verdict is the shared checker's (format/dzncheck.h).
#include "dznreader.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "format/dzncheck.h"

namespace {

// MAX_DEPTH bounds the depth a command may use (0 to 99), and MAX_CHAIN caps how many commands one
// frame's list is walked for, so a very long chain that never loops still ends.
enum { MAX_DEPTH = 100, MAX_CHAIN = 1 << 20 };

// The attribute lets the compiler check each call's arguments against its printf-style format
// string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 512-byte buffer; vsnprintf cuts longer text, so a message is at most 511
// characters.
std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// One pass over a payload: `p` and `n` bound every read, findings and the rebuilt document go to
// `out`, and `pointerFields` collects each non-null pointer field met so checkRelocations can
// compare it with the table afterwards.
struct reader {
  const uint8_t* p = nullptr;  // payload
  uint32_t n = 0;              // payload bytes
  dznr_file* out = nullptr;
  // Filled by pointer() before its range check, so even a field pointing outside the payload must
  // still have a relocation entry.
  std::map<uint32_t, std::string> pointerFields;  // offset -> what it is (non-null pointers met)

  // The reader's own findings are warnings: the checker decides what the player refuses.
  void error(const std::string& s) { out->warnings.push_back(s); }
  // Same destination as error(); the two names only mark how serious the message is meant to be.
  void warn(const std::string& s) { out->warnings.push_back(s); }

  // Computed in 64 bits so at + size cannot wrap: at 0xFFFFFFF0 with size 0x20 gives 0x100000010,
  // which fails against any 32-bit n.
  bool fits(uint64_t at, uint64_t size) const { return at + size <= n; }
  uint32_t u32(uint32_t at) const { return dznw_le32(p + at); }
  int32_t i32(uint32_t at) const { return int32_t(u32(at)); }
  float f32(uint32_t at) const {
    uint32_t v = u32(at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }

  // A pointer field at `at` (inside a record already checked to fit) whose target must hold
  // `size` bytes. Returns the target, or 0 for null or an unusable pointer (reported).
  uint32_t pointer(uint32_t at, uint64_t size, const std::string& what) {
    // Payload offsets are used as they stand: the file is not relocated, so a pointer's value is
    // its target's payload offset.
    uint32_t target = u32(at);
    // Null is neither recorded nor reported; callers that need a record decide whether null is an
    // error.
    if (!target) return 0;
    pointerFields[at] = what;
    if (!fits(target, size)) {
      // Example: target 0x7FFFFF00 for 24 bytes in a 1000-byte payload is reported here and
      // returns 0, the same as null.
      error(format("%s: pointer 0x%x to %llu bytes lies outside the payload (%u bytes)", what.c_str(), target,
                   (unsigned long long)size, n));
      return 0;
    }
    return target;
  }

  // Six floats in the order xx, xy, yx, yy, tx, ty, 4 bytes apart.
  dznw_matrix matrix(uint32_t at) const {
    dznw_matrix m;
    m.xx = f32(at);
    m.xy = f32(at + 4);
    m.yx = f32(at + 8);
    m.yy = f32(at + 12);
    m.tx = f32(at + 16);
    m.ty = f32(at + 20);
    return m;
  }
  // Eight words: per channel, alpha first, a float multiplier then an integer offset.
  dznw_cxform cxform(uint32_t at) const {
    dznw_cxform c;
    c.aMul = f32(at);
    c.aAdd = i32(at + 4);
    c.rMul = f32(at + 8);
    c.rAdd = i32(at + 12);
    c.gMul = f32(at + 16);
    c.gAdd = i32(at + 20);
    c.bMul = f32(at + 24);
    c.bAdd = i32(at + 28);
    return c;
  }

  // Array of `count` pointers at the design field `field`; returns the array's offset or 0.
  uint32_t array(uint32_t field, int32_t count, const char* what) {
    // A negative count is reported and gives no array, so the callers' loops over `count` do not
    // run.
    if (count < 0) {
      error(format("design.%s: negative count %d", what, count));
      return 0;
    }
    // The count is widened before multiplying by 4, so a huge count cannot wrap into a small size
    // that would fit.
    uint32_t at = pointer(field, uint64_t(count) * 4, format("design.%s", what));
    // Reported separately from pointer(), which is silent for null.
    if (count > 0 && !u32(field)) error(format("design.%s: null array for %d entries", what, count));
    return at;
  }

  // Entry `i` of the record-pointer array at `arrayAt`, for a record of `size` bytes named
  // `what`. Returns the record, or 0 for a null or unusable pointer (reported).
  uint32_t entry(uint32_t arrayAt, int32_t i, uint64_t size, const std::string& what) {
    // The array was checked to hold `count` words, so the entry word itself is readable for i
    // below count.
    uint32_t at = pointer(arrayAt + 4 * uint32_t(i), size, what);
    if (!at) error(what + ": null or unusable record pointer");
    return at;
  }

  // The transform and colour transform fields of a placement, into `cmd`.
  void transforms(uint32_t matrixField, uint32_t cxformField, const std::string& what, dznw_command& cmd) {
    // Each transform is optional: a null field leaves the std::optional empty, which the writer
    // turns back into a null pointer.
    if (uint32_t mx = pointer(matrixField, sizeof(matrix2dt), what + ".matrix")) cmd.matrix = matrix(mx);
    if (uint32_t cx = pointer(cxformField, sizeof(cxformt), what + ".cxform")) cmd.cxform = cxform(cx);
  }

  // Scans for the terminating zero byte up to the payload's end; the name may run into other
  // records' bytes.
  bool readString(uint32_t at, std::string& s, const std::string& what) {
    for (uint32_t i = at; i < n; i++) {
      if (!p[i]) {
        s.assign(reinterpret_cast<const char*>(p + at), i - at);
        return true;
      }
    }
    error(format("%s: name is not terminated inside the payload", what.c_str()));
    return false;
  }

  // Members defined below; dznr_read calls them in order bitmaps, shapes, movies, then
  // checkReferences and checkRelocations.
  void bitmaps(uint32_t arrayAt, int32_t count);
  void shapes(uint32_t arrayAt, int32_t count);
  void movies(uint32_t arrayAt, int32_t count);
  void checkReferences();
  void checkRelocations();
};

// ---- bitmaps --------------------------------------------------------------------------------

// Inflates `in` into exactly `want` bytes the way the player does (Z_SYNC_FLUSH, no checksum
// needed). Returns true when all bytes came out.
bool inflateExactly(const uint8_t* in, size_t inSize, std::vector<uint8_t>& outBytes, size_t want) {
  // The output is sized first so z.avail_out reaches 0 exactly when `want` bytes have come out.
  outBytes.assign(want, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(inSize);
  z.next_out = outBytes.data();
  z.avail_out = uInt(want);
  // With want 0 nothing is inflated and the result counts as success, since avail_out is already
  // 0.
  int r = want ? inflate(&z, Z_SYNC_FLUSH) : Z_OK;
  // A stream ending early leaves avail_out above 0 and fails; extra input after `want` bytes does
  // not count against it.
  bool ok = (r == Z_OK || r == Z_STREAM_END) && z.avail_out == 0;
  inflateEnd(&z);
  return ok;
}

// Only width and height are needed; the component count is read and dropped.
bool jpegSize(const uint8_t* d, size_t size, int& w, int& h) {
  int components;
  return dznw_jpegInfo(d, size, &w, &h, &components);
}

// Records whose pointer is unusable are skipped, so doc.bitmaps and bitmapInfo can have fewer
// entries than `count`, while layout indices still match doc.bitmaps.
void reader::bitmaps(uint32_t arrayAt, int32_t count) {
  if (!arrayAt) return;
  for (int32_t i = 0; i < count; i++) {
    std::string what = format("bitmaps[%d]", i);
    uint32_t at = entry(arrayAt, i, sizeof(dzn_bitmapt), what);
    if (!at) continue;
    dznw_bitmap b;
    dznr_bitmapInfo info;
    // Record fields: id at 0, kind at 4, data size at 20, data pointer at 24.
    b.id = i32(at);
    b.kind = i32(at + 4);
    int32_t size = i32(at + 20);
    what = format("bitmaps[%d] (id %d)", i, b.id);
    uint32_t data = 0;
    if (size < 0) {
      error(format("%s: negative data size %d", what.c_str(), size));
    } else {
      // A size of 0 with a non-null pointer still records the field and gives empty data.
      data = pointer(at + 24, uint32_t(size), what + ".raw");
      if (data) b.data.assign(p + data, p + data + size);
      else if (size > 0 && !u32(at + 24)) error(what + ": null data for a non-empty bitmap");
    }
    out->layout.bitmaps.push_back(at);
    out->layout.bitmapData.push_back(data);

    const std::vector<uint8_t>& d = b.data;
    std::vector<uint8_t> inflated;
    switch (b.kind) {
      case BITMAP_JPEG:
        if (!jpegSize(d.data(), d.size(), info.width, info.height))
          error(what + ": JPEG data has no readable frame header");
        else
          info.decodes = true;
        break;
      case BITMAP_JPEG_ALPHA: {
        if (d.size() < 4) {
          error(what + ": too short for the JPEG length word");
          break;
        }
        // The first word of kind-3 data is the JPEG stream's length, little-endian; the alpha
        // plane's zlib stream follows the JPEG bytes.
        info.jpegLength = dznw_le32(d.data());
        // Widened so a length near 0xFFFFFFFF cannot wrap when 4 is added.
        if (uint64_t(info.jpegLength) + 4 > d.size()) {
          error(format("%s: JPEG length %u runs past the data (%zu bytes)", what.c_str(), info.jpegLength, d.size()));
          break;
        }
        if (!jpegSize(d.data() + 4, info.jpegLength, info.width, info.height)) {
          error(what + ": JPEG data has no readable frame header");
          break;
        }
        size_t alphaAt = 4 + info.jpegLength;
        // The alpha plane must inflate to one byte per pixel, e.g. 10x20 needs exactly 200 bytes.
        info.decodes = inflateExactly(d.data() + alphaAt, d.size() - alphaAt, inflated,
                                      size_t(info.width) * size_t(info.height));
        if (!info.decodes) error(what + ": the alpha plane does not inflate to width x height bytes");
        break;
      }
      case BITMAP_LOSSLESS:
      case BITMAP_LOSSLESS_ALPHA: {
        // 10 bytes covers the longest header (6 bytes, palette) plus the 4-byte checksum that is
        // never inflated, so d.size() - skip - 4 below cannot go negative.
        if (d.size() < 10) {
          error(format("%s: lossless data of %zu bytes is too short", what.c_str(), d.size()));
          break;
        }
        info.format = d[0];
        // Width and height are 16-bit little-endian values at bytes 1-2 and 3-4.
        info.width = d[1] | d[2] << 8;
        info.height = d[3] | d[4] << 8;
        // Colour table entries are 4 bytes with alpha (kind 5) and 3 without (kind 4).
        size_t entry = b.kind == BITMAP_LOSSLESS_ALPHA ? 4 : 3;
        size_t want, skip, paddedW;
        if (info.format == LOSSLESS_PALETTE) {
          // The stored byte is the number of entries minus one, so 127 means 128 colours.
          info.tableSize = d[5];
          if (info.tableSize > 127) {
            error(format("%s: colour table of %d entries (at most 128)", what.c_str(), info.tableSize + 1));
            break;
          }
          // Rows are padded to a multiple of 4 indices: width 5 gives 8. Example: tableSize 3,
          // kind 5, 5x2 picture needs 4*4 + 8*2 = 32 bytes.
          paddedW = (size_t(info.width) + 3) & ~size_t(3);
          want = (size_t(info.tableSize) + 1) * entry + paddedW * size_t(info.height);
          skip = 6;
        } else if (info.format == LOSSLESS_RGB565) {
          // Rows are padded to an even number of pixels at 2 bytes each: a 3x2 picture needs 4*2*2
          // = 16 bytes.
          paddedW = (size_t(info.width) + 1) & ~size_t(1);
          want = paddedW * size_t(info.height) * 2;
          skip = 5;
        } else if (info.format == LOSSLESS_ARGB32) {
          // ARGB32 rows are not padded: 4 bytes per pixel.
          want = size_t(info.width) * size_t(info.height) * 4;
          skip = 5;
        } else {
          error(format("%s: unknown lossless format %d", what.c_str(), info.format));
          break;
        }
        // The player passes all but the last four bytes (the stream's checksum) to inflate.
        info.decodes = inflateExactly(d.data() + skip, d.size() - skip - 4, inflated, want);
        if (!info.decodes)
          error(format("%s: zlib data does not inflate to the %zu bytes a %dx%d format-%d picture needs", what.c_str(),
                       want, info.width, info.height, info.format));
        break;
      }
      default:
        warn(format("%s: kind %d is not a bitmap kind (2 to 5); the player leaves it undecoded", what.c_str(), b.kind));
    }
    // Checked on whatever size was decoded; for an unknown kind the size stays at the info's
    // defaults.
    if (info.width == 640 && info.height == 480)
      warn(what + ": a 640x480 picture is skipped by the player");
    if (info.width > 1024 || info.height > 1024)
      error(format("%s: %dx%d is larger than the 1024 pixel texture limit", what.c_str(), info.width, info.height));
    // Zero size is only reported for the four bitmap kinds, since other kinds never fill in a
    // size.
    if ((info.width == 0 || info.height == 0) && b.kind >= 2 && b.kind <= 5)
      error(format("%s: empty picture %dx%d", what.c_str(), info.width, info.height));
    out->doc.bitmaps.push_back(std::move(b));
    out->bitmapInfo.push_back(info);
  }
}

// ---- shapes ---------------------------------------------------------------------------------

void reader::shapes(uint32_t arrayAt, int32_t count) {
  // As with bitmaps, skipped records leave no entry, so doc.shapes indices follow the readable
  // records only.
  if (!arrayAt) return;
  for (int32_t i = 0; i < count; i++) {
    std::string what = format("objects[%d]", i);
    uint32_t at = entry(arrayAt, i, sizeof(shapet), what);
    if (!at) continue;
    dznw_shape s;
    // Shape record: id 0, kind 4, bounds 8 to 20, points pointer 24, point count 28, bitmap ID 32,
    // fill matrix from 36.
    s.id = i32(at);
    s.kind = i32(at + 4);
    s.xMin = f32(at + 8);
    s.yMin = f32(at + 12);
    s.xMax = f32(at + 16);
    s.yMax = f32(at + 20);
    int32_t np = i32(at + 28);
    s.bitmap = i32(at + 32);
    s.fill = matrix(at + 36);
    what = format("objects[%d] (id %d)", i, s.id);
    uint32_t pts = 0;
    if (np < 0) {
      error(format("%s: negative point count %d", what.c_str(), np));
    } else {
      // Each point is two floats, 8 bytes, so np points need np * 8 bytes.
      pts = pointer(at + 24, uint64_t(np) * 8, what + ".points");
      if (pts) {
        for (int32_t k = 0; k < 2 * np; k++) s.points.push_back(f32(pts + 4 * uint32_t(k)));
      } else if (np > 0 && !u32(at + 24)) {
        error(format("%s: null points for %d points", what.c_str(), np));
      }
    }
    // numPoints stays -1 (derived from points) when the points were read in full; otherwise the
    // file's count is kept so a rebuilt document writes it unchanged. Example: np 5 with a null
    // pointer leaves 0 points and numPoints 5.
    if (uint32_t(np) * 2 != s.points.size()) s.numPoints = np;
    if (np != 5) warn(format("%s: %d points; only shapes of 5 points are drawn", what.c_str(), np));
    if (s.kind != 0) warn(format("%s: kind 0x%x in the file (preparation decides it)", what.c_str(), s.kind));
    out->layout.shapes.push_back(at);
    out->layout.points.push_back(pts);
    out->doc.shapes.push_back(std::move(s));
  }
}

// ---- timelines ------------------------------------------------------------------------------

void reader::movies(uint32_t arrayAt, int32_t count) {
  if (!arrayAt) return;
  std::map<uint32_t, int> shapeIndex;
  // Maps each readable shape's offset to its index, so a placement's object pointer can be turned
  // back into dznw_command::object; this needs shapes() to have run first.
  for (size_t i = 0; i < out->layout.shapes.size(); i++) shapeIndex[out->layout.shapes[i]] = int(i);

  for (int32_t i = 0; i < count; i++) {
    std::string what = format("movies[%d]", i);
    uint32_t at = entry(arrayAt, i, sizeof(moviet), what);
    dznw_movie m;
    // A null or unusable movie still gets empty entries, keeping doc.movies and every per-movie
    // layout vector at the same index as the movie array.
    if (!at) {
      out->doc.movies.push_back(m);
      out->layout.movies.push_back(0);
      out->layout.frameArrays.push_back(0);
      out->layout.commands.emplace_back();
      out->layout.commandData.emplace_back();
      continue;
    }
    m.id = i32(at);
    int32_t nf = i32(at + 12);
    uint32_t frames = 0;
    // Reported but not fatal; a count of 0 or below reads no frames.
    if (nf < 1) {
      error(format("%s: %d frames (a timeline has at least 1)", what.c_str(), nf));
    }
    if (nf > 0) {
      frames = pointer(at + 4, uint64_t(nf) * sizeof(framet), what + ".frames");
      if (!frames && !u32(at + 4)) error(format("%s: null frame array for %d frames", what.c_str(), nf));
    }
    // Without a readable frame array, frames stays empty, so the file's count is kept to be
    // written as given.
    if (!frames) m.numFrames = nf;
    std::vector<std::vector<uint32_t>> cmdOffsets, dataOffsets;
    std::set<uint32_t> seenInMovie;
    for (int32_t f = 0; frames && f < nf; f++) {
      dznw_frame fr;
      std::vector<uint32_t> co, dof;
      std::string fwhat = format("%s.frames[%d]", what.c_str(), f);
      // The first word of each frame record is the head of that frame's command list.
      uint32_t field = frames + sizeof(framet) * uint32_t(f);
      std::set<uint32_t> seen;
      // Each command's word at +8 links to the next; the walk stops at null, at a command already
      // met in this frame, at an unusable pointer, or after MAX_CHAIN steps.
      for (int k = 0; k < MAX_CHAIN; k++) {
        std::string cwhat = format("%s.commands[%d]", fwhat.c_str(), k);
        uint32_t c = u32(field);
        if (!c) break;
        // Checked on the raw value before pointer(), so a loop ends here; the field is still
        // recorded because it is a non-null pointer that needs a relocation entry.
        if (seen.count(c)) {
          error(format("%s: the command list loops back to the command at 0x%x", cwhat.c_str(), c));
          pointerFields[field] = cwhat;
          break;
        }
        // Sharing a command between frames of one movie is only a warning; reuse inside a single
        // frame is handled as a loop above.
        if (seenInMovie.count(c))
          warn(format("%s: the command at 0x%x is shared with another frame", cwhat.c_str(), c));
        c = pointer(field, sizeof(commandt), cwhat);
        if (!c) break;
        seen.insert(c);
        seenInMovie.insert(c);
        dznw_command cmd;
        cmd.type = i32(c);
        uint32_t dataAt = 0;
        if (cmd.type == CMD_REMOVE) {
          cmd.depth = i32(c + 4);
          // Depth must be 0 to 99 (MAX_DEPTH).
          if (cmd.depth < 0 || cmd.depth >= MAX_DEPTH)
            error(format("%s: remove at depth %d (0 to 99)", cwhat.c_str(), cmd.depth));
        } else if (cmd.type == CMD_PLACE) {
          // Placement record: shape ID 0, depth 4, object pointer 16, matrix pointer 20, colour
          // transform pointer 24.
          dataAt = pointer(c + 4, sizeof(placet), cwhat + ".place");
          if (!dataAt) {
            error(cwhat + ": shape placement without a placement record");
          } else {
            cmd.id = i32(dataAt);
            cmd.depth = i32(dataAt + 4);
            // Read directly rather than through pointer(): the target must be the start of a known
            // shape record, not just some range inside the payload.
            uint32_t obj = u32(dataAt + 16);
            if (obj) {
              pointerFields[dataAt + 16] = cwhat + ".object";
              auto it = shapeIndex.find(obj);
              if (it == shapeIndex.end())
                error(format("%s: object pointer 0x%x is not one of the shapes", cwhat.c_str(), obj));
              else
                cmd.object = it->second;
            }
            transforms(dataAt + 20, dataAt + 24, cwhat, cmd);
            if (cmd.depth < 0 || cmd.depth >= MAX_DEPTH)
              error(format("%s: shape placed at depth %d (0 to 99)", cwhat.c_str(), cmd.depth));
          }
        } else if (cmd.type == CMD_SPRITE) {
          // Sprite record: ID 4, depth 8, name pointer 16, sMovie 20, matrix pointer 24, colour
          // transform pointer 28.
          dataAt = pointer(c + 4, sizeof(spritet), cwhat + ".sprite");
          if (!dataAt) {
            error(cwhat + ": sprite placement without a placement record");
          } else {
            cmd.id = i32(dataAt + 4);
            cmd.depth = i32(dataAt + 8);
            // Only one byte is required to fit; readString finds where the name ends.
            if (uint32_t nm = pointer(dataAt + 16, 1, cwhat + ".name")) {
              std::string s;
              if (readString(nm, s, cwhat)) cmd.name = s;
            }
            transforms(dataAt + 24, dataAt + 28, cwhat, cmd);
            if (u32(dataAt + 20)) warn(cwhat + ": sMovie is not 0 in the file (preparation overwrites it)");
            if (cmd.depth < 0 || cmd.depth >= MAX_DEPTH)
              error(format("%s: sprite placed at depth %d (0 to 99)", cwhat.c_str(), cmd.depth));
          }
        } else {
          // Unknown types keep their second word as `data` so the document can be written back as
          // found.
          cmd.data = i32(c + 4);
          warn(format("%s: command type %d is skipped by the player", cwhat.c_str(), cmd.type));
        }
        co.push_back(c);
        dof.push_back(dataAt);
        fr.commands.push_back(std::move(cmd));
        // The next link lives in this command record, at +8.
        field = c + 8;
      }
      m.frames.push_back(std::move(fr));
      cmdOffsets.push_back(std::move(co));
      dataOffsets.push_back(std::move(dof));
    }
    out->layout.movies.push_back(at);
    out->layout.frameArrays.push_back(frames);
    out->layout.commands.push_back(std::move(cmdOffsets));
    out->layout.commandData.push_back(std::move(dataOffsets));
    out->doc.movies.push_back(std::move(m));
  }
}

// ID lookups the player does at preparation, and the contracts it trusts.
void reader::checkReferences() {
  // Runs after all records are read, so every ID lookup sees the whole document.
  const dznw_document& doc = out->doc;
  auto shapeById = [&](int32_t id) {
    for (size_t i = 0; i < doc.shapes.size(); i++)
      if (doc.shapes[i].id == id) return int(i);
    return -1;
  };
  auto spriteById = [&](int32_t id) {
    // Starts at 1: movies[0] is the main timeline and cannot be named by a sprite placement.
    for (size_t i = 1; i < doc.movies.size(); i++)
      if (doc.movies[i].id == id) return int(i);
    return -1;
  };
  for (size_t i = 0; i < doc.shapes.size(); i++) {
    bool found = false;
    // A shape's bitmap field is matched against bitmap IDs, not indices.
    for (const dznw_bitmap& b : doc.bitmaps) found = found || b.id == doc.shapes[i].bitmap;
    if (!found)
      warn(format("objects[%zu] (id %d): bitmap id %d names no bitmap; the shape draws nothing", i,
                  doc.shapes[i].id, doc.shapes[i].bitmap));
  }
  for (size_t m = 0; m < doc.movies.size(); m++) {
    for (size_t f = 0; f < doc.movies[m].frames.size(); f++) {
      const auto& cmds = doc.movies[m].frames[f].commands;
      for (size_t k = 0; k < cmds.size(); k++) {
        const dznw_command& c = cmds[k];
        std::string cwhat = format("movies[%zu].frames[%zu].commands[%zu]", m, f, k);
        // Only placements whose record was read and whose object pointer did not resolve to a
        // shape are looked up by ID.
        if (c.type == CMD_PLACE && c.object < 0 && out->layout.commandData[m][f][k]) {
          if (shapeById(c.id) < 0) {
            if (spriteById(c.id) >= 0)
              error(format("%s: shape placement names id %d, which is a sprite", cwhat.c_str(), c.id));
            else
              error(format("%s: shape placement names id %d, which is no shape", cwhat.c_str(), c.id));
          }
        } else if (c.type == CMD_SPRITE && c.id != -1 && out->layout.commandData[m][f][k]) {
          // The shape lookup comes before the sprite lookup, so an ID shared by a shape and a
          // sprite counts as a shape and is reported.
          if (shapeById(c.id) >= 0) {
            error(format("%s: sprite placement names id %d, which is found as a shape first", cwhat.c_str(), c.id));
            continue;
          }
          int s = spriteById(c.id);
          if (s < 0) {
            warn(format("%s: sprite placement names id %d, which is no sprite", cwhat.c_str(), c.id));
            continue;
          }
          // rfind(prefix, 0) == 0 tests that the name starts with "video(" or "scene(".
          if (c.name && (c.name->rfind("video(", 0) == 0 || c.name->rfind("scene(", 0) == 0)) {
            const dznw_movie& sm = doc.movies[size_t(s)];
            if (sm.frames.empty() || sm.frames[0].commands.empty() ||
                sm.frames[0].commands[0].type != CMD_PLACE)
              error(format("%s: surface sprite \"%s\" must place a shape as the first command of its first frame",
                           cwhat.c_str(), c.name->c_str()));
          }
        }
      }
    }
  }
}

// Every non-null pointer field must be listed once; every listed offset must be one.
void reader::checkRelocations() {
  // Counts occurrences per offset to find duplicates.
  std::map<uint32_t, int> listed;
  for (size_t i = 0; i < out->entries.size(); i++) {
    uint32_t e = out->entries[i];
    // Numbered from 1 with the unused first entry as 1, so entries[0] is entry 2.
    std::string what = format("relocation entry %zu", i + 2);
    // The offset must leave room for a whole 4-byte pointer word inside the payload.
    if (uint64_t(e) + 4 > n) {
      error(format("%s: offset 0x%x lies outside the payload (%u bytes)", what.c_str(), e, n));
      continue;
    }
    // Fires only on the second occurrence: an offset listed three times is reported once.
    if (listed[e]++ == 1) error(format("%s: offset 0x%x is listed more than once", what.c_str(), e));
    if (!pointerFields.count(e)) {
      error(format("%s: offset 0x%x is not a pointer field of any record reached from the design", what.c_str(), e));
    }
  }
  // The opposite direction: each pointer field met while reading must appear in the table.
  for (const auto& f : pointerFields)
    if (!listed.count(f.first))
      error(format("%s: pointer field at 0x%x has no relocation entry", f.second.c_str(), f.first));
}

}  // namespace

bool dznr_read(const uint8_t* data, size_t size, dznr_file& out) {
  // Everything from an earlier call is cleared; the return value is true only when the shared
  // checker found no fault.
  out = dznr_file();
  out.fileSize = size;
  std::vector<dzn_fault> faults;
  // The checker's faults alone become `errors`; all of the reader's own findings are warnings.
  dzn_checkFile(data, size, &faults);
  for (const dzn_fault& f : faults) out.errors.push_back(dzn_faultText(f));
  if (size < 8) {
    out.warnings.push_back(format("file of %zu bytes is too short for the 8-byte header", size));
    return false;
  }
  // File offsets: a payload offset is 8 less, because the payload starts after the magic and R
  // words.
  auto fileWord = [&](size_t at) { return dznw_le32(data + at); };
  out.magic = fileWord(0);
  out.relocOffset = fileWord(4);
  if (out.magic == KYR_MAGIC) {
    out.warnings.push_back("magic \"KYR!\": this is a 3D scene file, not a DZN document");
    return false;
  }
  if (out.magic != DZN_MAGIC) {
    out.warnings.push_back(format("bad magic 0x%08x (a DZN document starts with \"DZN!\")", out.magic));
    return false;
  }
  reader r;
  r.p = data + 8;
  r.out = &out;
  const uint64_t R = out.relocOffset;
  // The table needs at least its N word, at file offset R + 8 through R + 11.
  bool haveTable = R + 12 <= size;
  if (!haveTable) {
    out.warnings.push_back(format("relocation offset R = %llu puts the table (at file offset %llu) past the end of "
                                "the file (%zu bytes)",
                                (unsigned long long)R, (unsigned long long)(R + 8), size));
    // With no usable table, every byte after the header is read as payload.
    r.n = uint32_t(size - 8);
  } else {
    r.n = uint32_t(R);
    out.count = int32_t(fileWord(8 + R));
    // How many table words fit after the N word, the first entry included. Example: a 100-byte
    // file with R 60 has (100 - 12 - 60) / 4 = 7.
    uint64_t room = (size - 12 - R) / 4;
    if (out.count < 0) {
      out.warnings.push_back(format("relocation count N = %d is negative", out.count));
    } else {
      uint64_t have = uint64_t(out.count);
      if (have > room) {
        out.warnings.push_back(format("relocation table: N = %d entries but the file holds only %llu", out.count,
                                    (unsigned long long)room));
        have = room;
      } else if (have < room) {
        // Trailing bytes: whole unused words plus the 0 to 3 bytes left over from the division.
        out.warnings.push_back(format("%llu bytes follow the relocation table", (unsigned long long)(room - have) * 4 +
                                                                                    (size - 12 - R) % 4));
      }
      // The first entry is kept on its own and is not treated as an offset.
      if (have >= 1) out.firstEntry = fileWord(12 + R);
      for (uint64_t i = 1; i < have; i++) out.entries.push_back(fileWord(12 + R + 4 * i));
    }
  }
  out.payloadSize = r.n;

  // The design record holds bitmaps pointer and count at 0 and 4, objects at 8 and 12, movies at
  // 16 and 20.
  if (r.n < sizeof(designt)) {
    out.warnings.push_back(format("payload of %u bytes cannot hold the 24-byte design record", r.n));
    // The reader cannot go on, but the verdict is still the checker's.
    return out.errors.empty();
  }
  int32_t nb = r.i32(4), ns = r.i32(12), nm = r.i32(20);
  uint32_t ba = r.array(0, nb, "bitmaps");
  uint32_t oa = r.array(8, ns, "objects");
  uint32_t ma = r.array(16, nm, "movies");
  if (nm < 1) out.warnings.push_back(format("design.numMovies = %d: there is no main timeline", nm));
  out.layout.bitmapArray = ba;
  out.layout.objectArray = oa;
  out.layout.movieArray = ma;
  // Order matters: movies() maps object pointers through the shapes read before it, and
  // checkReferences needs all three lists.
  r.bitmaps(ba, nb);
  r.shapes(oa, ns);
  r.movies(ma, nm);
  r.checkReferences();
  // Without a table that was actually read there are no entries to compare, so the relocation
  // checks are skipped.
  if (haveTable && out.count >= 0) r.checkRelocations();
  return out.errors.empty();
}
