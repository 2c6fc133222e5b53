// dzninspect: prints what a DZN document holds (container, bitmaps, shapes, timelines and
// their display lists), every fault the player's checker finds in it and what looks odd.
// Exit status 0 when the player takes the file, 1 when it would refuse it, 2 when the file
// cannot be read.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/file.h"
#include "common/options.h"
#include "dznreader.h"

// Gives the label printed after a bitmap's kind number; any value outside the four known kinds
// prints "unknown", so a damaged file still lists.
static const char* kindName(int kind) {
  switch (kind) {
    case BITMAP_JPEG: return "JPEG";
    case BITMAP_JPEG_ALPHA: return "JPEG + alpha";
    case BITMAP_LOSSLESS: return "lossless";
    case BITMAP_LOSSLESS_ALPHA: return "lossless + alpha";
    default: return "unknown";
  }
}

// Only reached when the reader set a lossless format (format >= 0), so JPEG kinds never print a
// format name.
static const char* formatName(int format) {
  switch (format) {
    case LOSSLESS_PALETTE: return "palette";
    case LOSSLESS_RGB565: return "16-bit 5-6-5";
    case LOSSLESS_ARGB32: return "32-bit";
    default: return "unknown format";
  }
}

static void printMatrix(const dznw_matrix& m) {
  std::printf(" matrix [%g %g %g %g %g %g]", m.xx, m.xy, m.yx, m.yy, m.tx, m.ty);
}

static void printCxform(const dznw_cxform& c) {
  // Each channel prints its multiplier and then its adder with a forced sign, so aMul 1 with aAdd
  // -16 prints "a 1-16" and the two numbers stay apart.
  std::printf(" cxform [a %g%+d r %g%+d g %g%+d b %g%+d]", c.aMul, c.aAdd, c.rMul, c.rAdd, c.gMul, c.gAdd, c.bMul,
              c.bAdd);
}

// Prints one indented line per display-list command; a type it does not know prints its raw type
// and data. The matrix and colour transform are appended only when the command holds them.
static void printCommand(const dznw_command& c) {
  switch (c.type) {
    case CMD_REMOVE:
      std::printf("      remove depth %d", c.depth);
      break;
    case CMD_PLACE:
      std::printf("      place shape %d depth %d", c.id, c.depth);
      // The object index is printed only when it is non-negative.
      if (c.object >= 0) std::printf(" object objects[%d]", c.object);
      break;
    case CMD_SPRITE:
      // An id of -1 prints as an update of the sprite at that depth rather than as a placement.
      if (c.id == -1) std::printf("      update sprite depth %d", c.depth);
      else std::printf("      place sprite %d depth %d", c.id, c.depth);
      if (c.name) std::printf(" name \"%s\"", c.name->c_str());
      break;
    default:
      std::printf("      type %d data %d", c.type, c.data);
  }
  if (c.matrix) printMatrix(*c.matrix);
  if (c.cxform) printCxform(*c.cxform);
  std::printf("\n");
}

int main(int argc, char** argv) {
  bool brief = false;
  const tools::tooldeft tool = {
      "dzninspect",
      "FILE",
      "Prints what a DZN document holds (container, bitmaps, shapes, timelines and their display\n"
      "lists), every fault the player's own checker finds in it (\"error:\", by place) and what\n"
      "looks odd (\"warning:\"). Exit status: 0 when the player takes the file, 1 when it would\n"
      "refuse it, 2 when the file cannot be read.",
      {
          {"brief", 'b', nullptr, "leave out the display lists", [&](const char*) { return brief = true, std::string(); }},
      },
      1,
      1,
  };
  std::vector<std::string> operands;
  // Any status other than OPTIONS_CONTINUE is returned as it stands. The definition above allows
  // exactly one operand (minimum 1, maximum 1), so operands[0] is the file.
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  const char* path = operands[0].c_str();
  std::vector<uint8_t> bytes;
  std::string err;
  // Exit status 2 is kept for a file that cannot be read at all. A file that reads but fails the
  // checker exits with 1.
  if (!tools::readFile(path, &bytes, &err)) {
    std::fprintf(stderr, "%s: cannot read: %s\n", path, err.c_str());
    return 2;
  }
  dznr_file f;
  // Everything the reader gathered is printed whatever it returns; ok only decides the exit status
  // and the closing message.
  bool ok = dznr_read(bytes.data(), bytes.size(), f);

  std::printf("%s: %zu bytes\n", path, f.fileSize);
  // Without the magic, the container and design listings are skipped, but the warnings and errors
  // below still print.
  if (f.magic == DZN_MAGIC) {
    std::printf("container: magic \"DZN!\", R = %u, N = %d (%zu entries applied), payload %u bytes\n", f.relocOffset,
                f.count, f.entries.size(), f.payloadSize);
    const dznw_document& d = f.doc;
    std::printf("design: %zu bitmaps, %zu shapes, %zu timelines\n", d.bitmaps.size(), d.shapes.size(), d.movies.size());
    for (size_t i = 0; i < d.bitmaps.size(); i++) {
      const dznw_bitmap& b = d.bitmaps[i];
      // bitmapInfo and layout.bitmapData are read at the same index i as doc.bitmaps.
      const dznr_bitmapInfo& in = f.bitmapInfo[i];
      std::printf("  bitmaps[%zu] id %d: kind %d (%s), %zu bytes at 0x%x", i, b.id, b.kind, kindName(b.kind),
                  b.data.size(), f.layout.bitmapData[i]);
      if (in.width >= 0) std::printf(", %dx%d", in.width, in.height);
      if (in.format >= 0) std::printf(", %s", formatName(in.format));
      // tableSize holds entries minus one, so a stored 255 prints as "of 256 colours".
      if (in.tableSize >= 0) std::printf(" of %d colours", in.tableSize + 1);
      if (b.kind == BITMAP_JPEG_ALPHA) std::printf(", JPEG %u bytes", in.jpegLength);
      std::printf("%s\n", in.decodes ? "" : ", NOT DECODABLE");
    }
    for (size_t i = 0; i < d.shapes.size(); i++) {
      const dznw_shape& s = d.shapes[i];
      std::printf("  objects[%zu] id %d: bitmap %d, box (%g, %g)-(%g, %g), %zu points", i, s.id, s.bitmap, s.xMin,
                  s.yMin, s.xMax, s.yMax, s.points.size() / 2);
      for (size_t k = 0; k + 1 < s.points.size(); k += 2) std::printf(" (%g, %g)", s.points[k], s.points[k + 1]);
      std::printf(", fill");
      printMatrix(s.fill);
      std::printf("\n");
    }
    for (size_t m = 0; m < d.movies.size(); m++) {
      const dznw_movie& mv = d.movies[m];
      size_t commands = 0;
      for (const dznw_frame& fr : mv.frames) commands += fr.commands.size();
      if (m == 0) std::printf("  movies[0] main timeline: ");
      else std::printf("  movies[%zu] sprite id %d: ", m, mv.id);
      // A negative numFrames falls back to the number of frames read; for example, -1 with 12
      // frames prints 12.
      std::printf("%d frames, %zu commands\n", mv.numFrames >= 0 ? mv.numFrames : int(mv.frames.size()), commands);
      if (brief) continue;
      for (size_t fi = 0; fi < mv.frames.size(); fi++) {
        // Empty frames are skipped, but the printed frame numbers keep their index, so gaps show.
        if (mv.frames[fi].commands.empty()) continue;
        std::printf("    frame %zu:\n", fi);
        for (const dznw_command& c : mv.frames[fi].commands) printCommand(c);
      }
    }
  }
  // Warnings and errors go to standard output; only the refusal summary goes to standard error.
  for (const std::string& w : f.warnings) std::printf("warning: %s\n", w.c_str());
  for (const std::string& e : f.errors) std::printf("error: %s\n", e.c_str());
  if (!ok) std::fprintf(stderr, "%s: the player would refuse this file (%zu faults)\n", path, f.errors.size());
  return ok ? 0 : 1;
}
