// The DZN reader and inspector: writer-made documents read back exactly; damaged files are
// reported by name and place, never crash, and make dzninspect exit with status 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <random>
#include <string>

#include "dznreader.h"
#include "dznwriter.h"
#include "support/command.h"
#include "common/file.h"

namespace {

// Fills w x h four-byte pixels with i * 7 mod 256, so bytes vary but repeat every time; byte 37,
// for example, is 259 mod 256 = 3.
std::vector<uint8_t> pictureRGBA(int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 7 % 256);
  return px;
}

// A document using every record and field: four bitmap kinds, two shapes, a sprite with a
// name, colour transforms, removes, an update with id -1 and a command of another type.
dznw_document richDocument() {
  // Three lossless bitmaps (palette, argb32, rgb565) of 8 x 4 pixels, two shapes, a main timeline
  // of four frames and sprite 20 with two frames.
  dznw_document doc;
  std::vector<uint8_t> px = pictureRGBA(8, 4);
  std::vector<uint8_t> pal(8 * 4 * 4, 0);
  // Red cycles through 0, 100 and 200 with full alpha, so the palette encoder sees exactly three
  // colours, as the inspector test expects.
  for (size_t i = 0; i < 32; i++) pal[4 * i] = uint8_t(i % 3 * 100), pal[4 * i + 3] = 255;
  // b1 starts with no data; the palette encoder fills it in below and must report success.
  dznw_bitmap b1{1, BITMAP_LOSSLESS, {}}, b2{2, BITMAP_LOSSLESS_ALPHA, dznw_encodeARGB32(px.data(), 8, 4)},
      b3{3, BITMAP_LOSSLESS, dznw_encodeRGB565(px.data(), 8, 4)};
  EXPECT_TRUE(dznw_encodePalette(pal.data(), 8, 4, BITMAP_LOSSLESS, b1.data));
  doc.bitmaps = {b1, b2, b3};
  // Shapes 10 and 11 both span 100 x 50 and use bitmaps 1 and 2.
  for (int i = 0; i < 2; i++) {
    dznw_shape s;
    s.id = 10 + i;
    s.bitmap = 1 + i;
    s.xMax = 100;
    s.yMax = 50;
    s.points = {0, 0, 100, 0, 100, 50, 0, 50, 0, 0};
    s.fill = dznw_matrix{50, 0, 0, 50, 0, 0};
    doc.shapes.push_back(s);
  }
  dznw_cxform half;
  half.aMul = 0.5f;
  half.rAdd = -20;
  dznw_movie main, sprite;
  main.frames.resize(4);
  // The object field set to 1 must survive the round trip, which the read test checks.
  dznw_command withObject = dznw_placeShape(11, 2, dznw_matrix{1, 0, 0, 1, 5, 6});
  withObject.object = 1;
  main.frames[0].commands = {dznw_placeShape(10, 1, dznw_matrix{}, half), withObject,
                             dznw_placeSprite(20, 3, std::string("spinner"), dznw_matrix{2, 0, 0, 2, 0, 0})};
  // A sprite update at depth 3 with id -1, which the inspector prints as an update rather than a
  // placement.
  main.frames[1].commands = {dznw_placeSprite(-1, 3, {}, dznw_matrix{2, 0, 0, 2, 10, 0}, half)};
  dznw_command other;
  other.type = 7;
  other.data = 1234;
  // Frame 2 stays empty; frame 3 removes depth 1 and holds a command of type 7, which the reader
  // only warns about.
  main.frames[3].commands = {dznw_remove(1), other};
  sprite.id = 20;
  sprite.frames.resize(2);
  sprite.frames[0].commands = {dznw_placeShape(10, 0, dznw_matrix{})};
  doc.movies = {main, sprite};
  return doc;
}

// True when any line contains the given part as a substring.
bool hasLine(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Writes v little-endian at byte offset at; for example, 0x7FFFFFF0 becomes F0 FF FF 7F.
void put(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(DznReader, WriterDocumentsReadBackExactly) {
  // The smallest document with one timeline of one empty frame, read alongside the rich one.
  const dznw_document docs[] = {dznw_document{{}, {}, {dznw_movie{0, {dznw_frame{}}, -1}}}, richDocument()};
  for (const dznw_document& doc : docs) {
    std::vector<uint8_t> file = dznw_serialize(doc);
    dznr_file f;
    // The errors are joined into the failure message, so a failed read shows every reason.
    ASSERT_TRUE(dznr_read(file.data(), file.size(), f)) << joined(f.errors);
    EXPECT_EQ(joined(f.errors), "");
    // Writing what was read gives the same bytes: every field and pointer was understood.
    EXPECT_EQ(dznw_serialize(f.doc), file);
  }
  std::vector<uint8_t> file = dznw_serialize(richDocument());
  dznr_file f;
  ASSERT_TRUE(dznr_read(file.data(), file.size(), f));
  // One info entry per bitmap, in the order the bitmaps were written.
  ASSERT_EQ(f.bitmapInfo.size(), 3u);
  EXPECT_EQ(f.bitmapInfo[0].format, LOSSLESS_PALETTE);
  EXPECT_EQ(f.bitmapInfo[0].tableSize, 2);
  EXPECT_EQ(f.bitmapInfo[1].format, LOSSLESS_ARGB32);
  EXPECT_EQ(f.bitmapInfo[2].format, LOSSLESS_RGB565);
  for (const dznr_bitmapInfo& b : f.bitmapInfo) {
    EXPECT_EQ(b.width, 8);
    EXPECT_EQ(b.height, 4);
    EXPECT_TRUE(b.decodes);
  }
  EXPECT_EQ(f.doc.movies[0].frames[0].commands[1].object, 1);
  EXPECT_TRUE(hasLine(f.warnings, "command type 7 is skipped"));
}

// A writer need not pad: records and relocation entries at any byte offset are neither
// damage nor worth a warning, and read back as the same document.
TEST(DznReader, UnalignedRecordsAreReadLikeAlignedOnes) {
  const dznw_document doc = richDocument();
  dznr_file aligned;
  const std::vector<uint8_t> file = dznw_serialize(doc);
  ASSERT_TRUE(dznr_read(file.data(), file.size(), aligned));
  for (uint32_t by : {1u, 2u, 3u}) {
    SCOPED_TRACE(by);
    // Builds the same image with the records after the design record shifted by 1, 2 or 3 bytes,
    // then wraps it in the container.
    const std::vector<uint8_t> shifted = dznw_container(dznw_shifted(dznw_build(doc), sizeof(designt), by));
    dznr_file f;
    EXPECT_TRUE(dznr_read(shifted.data(), shifted.size(), f)) << joined(f.errors);
    EXPECT_EQ(joined(f.errors), "");
    // Shifting may add no warning of its own; the only warnings are those of the aligned file.
    EXPECT_EQ(joined(f.warnings), joined(aligned.warnings));
    EXPECT_EQ(dznw_serialize(f.doc), file);
  }
}

TEST(DznReader, DamageIsReportedByPlace) {
  dznw_layout lay;
  // The layout gives the payload offset of each record, so each case can damage one exact field.
  dznw_image img = dznw_build(richDocument(), &lay);
  const std::vector<uint8_t> good = dznw_container(img);
  // R is the payload size: the relocation count sits at file offset P + R, and four-byte entries
  // follow from P + R + 4.
  const size_t R = img.bytes.size();
  const size_t P = 8;  // payload start in the file
  // The verdict is the shared checker's (`fault`, in errors; null when the player takes the
  // file); the reader adds what it noticed itself (`note`, in warnings).
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* fault;
    const char* note;
  };
  // The first two commands of main frame 0; writing the first one's offset into the second's field
  // at +8 makes the list loop back.
  const uint32_t firstCmd = lay.commands[0][0][0], secondCmd = lay.commands[0][0][1];
  // Some messages can be traced by hand. A count of 100000 at P + 12 gives 400000 bytes, four per
  // shape. The palette byte 200 gives 201 entries. "N = 1" keeps a single entry, so later pointers
  // lose theirs. Cases whose fault is null damage only data the player still takes.
  const Case cases[] = {
      {"header cut", [](std::vector<uint8_t>& f) { f.resize(6); }, "the file is 6 bytes long, too short",
       "too short for the 8-byte header"},
      {"scene file", [](std::vector<uint8_t>& f) { std::memcpy(f.data(), "KYR!", 4); }, "not a DZN file!",
       "3D scene file"},
      {"bad magic", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, "not a DZN file!", "bad magic"},
      {"R past the end", [](std::vector<uint8_t>& f) { put(f, 4, 0x7FFFFFF0); },
       "the relocation table offset 2147483632 lies beyond the end of the file", "past the end of the file"},
      {"file cut in the payload", [](std::vector<uint8_t>& f) { f.resize(f.size() / 2); },
       "lies beyond the end of the file", "past the end of the file"},
      {"N too large", [&](std::vector<uint8_t>& f) { put(f, P + R, 1000); },
       "the relocation table of 1000 entries runs past the end of the file", "the file holds only"},
      {"N negative", [&](std::vector<uint8_t>& f) { put(f, P + R, 0xFFFFFFFF); }, "the relocation count -1 is negative",
       "is negative"},
      {"N = 1", [&](std::vector<uint8_t>& f) { put(f, P + R, 1); f.resize(P + R + 8); },
       "the bitmap list (12 bytes) lies outside the document", "has no relocation entry"},
      {"entry outside", [&](std::vector<uint8_t>& f) { put(f, P + R + 8, 0x100000); },
       "relocation entry 1 (offset 1048576) lies outside the payload", "lies outside the payload"},
      {"entry twice", [&](std::vector<uint8_t>& f) { put(f, P + R + 12, 16); put(f, P + R + 8, 16); },
       "the bitmap list (12 bytes) lies outside the document", "listed more than once"},
      {"entry on a number", [&](std::vector<uint8_t>& f) { put(f, P + R + 8, 20); },
       "the bitmap list (12 bytes) lies outside the document", "not a pointer field of any record"},
      {"command cycle", [&](std::vector<uint8_t>& f) { put(f, P + secondCmd + 8, firstCmd); },
       "main timeline, frame 0, command 2: the command list runs in a cycle", "loops back"},
      {"pointer outside", [&](std::vector<uint8_t>& f) { put(f, P + lay.movies[0] + 4, 0x7FFFFF00); },
       "main timeline: the frame list (32 bytes) lies outside the document", "movies[0].frames: pointer 0x7fffff00"},
      {"count too large", [&](std::vector<uint8_t>& f) { put(f, P + 12, 100000); },
       "the shape list (400000 bytes) lies outside the document", "design.objects: pointer"},
      {"bad zlib", [&](std::vector<uint8_t>& f) { f[P + lay.bitmapData[1] + 8] ^= 0xFF; }, nullptr,
       "does not inflate"},
      {"palette too big", [&](std::vector<uint8_t>& f) { f[P + lay.bitmapData[0] + 5] = 200; }, nullptr,
       "colour table of 201 entries"},
      {"depth 100", [&](std::vector<uint8_t>& f) { put(f, P + lay.commandData[0][0][0] + 4, 100); },
       "main timeline, frame 0, command 0: the shape placement names depth 100; depths run from 0 to 99",
       "shape placed at depth 100"},
      {"unknown shape", [&](std::vector<uint8_t>& f) { put(f, P + lay.commandData[0][0][0], 99); },
       "main timeline, frame 0, command 0: the shape placement names character 99, which the document does not "
       "hold",
       "names id 99, which is no shape"},
      {"object not a shape", [&](std::vector<uint8_t>& f) { put(f, P + lay.commandData[0][0][1] + 16, 4); },
       "main timeline, frame 0, command 1: the shape placement points at a shape that is not in the document's "
       "shape list",
       "object pointer 0x4 is not one of the shapes"},
  };
  // Each case damages a fresh copy of the good file.
  for (const Case& k : cases) {
    std::vector<uint8_t> f = good;
    k.damage(f);
    dznr_file out;
    // The read succeeds exactly when the case expects no fault.
    EXPECT_EQ(dznr_read(f.data(), f.size(), out), k.fault == nullptr) << k.name;
    if (k.fault) {
      ASSERT_FALSE(out.errors.empty()) << k.name;
      // Only the first error must name the fault.
      EXPECT_NE(out.errors[0].find(k.fault), std::string::npos) << k.name << ":\n" << joined(out.errors);
    } else {
      EXPECT_EQ(joined(out.errors), "") << k.name;
    }
    // Every case, taken or refused, must leave its note among the warnings.
    EXPECT_TRUE(hasLine(out.warnings, k.note)) << k.name << ":\n" << joined(out.warnings);
  }
}

// A surface sprite with a well-formed name is accepted; a malformed name is refused, and one
// whose timeline does not open with a shape placement stops the player at once.
TEST(DznReader, SurfaceSpritesAreChecked) {
  dznw_document doc = richDocument();
  // Renames the "spinner" placement; a video name with both arguments is accepted.
  doc.movies[0].frames[0].commands[2].name = std::string("video(clip.dv,128)");
  std::vector<uint8_t> f = dznw_serialize(doc);
  dznr_file out;
  EXPECT_TRUE(dznr_read(f.data(), f.size(), out)) << joined(out.errors);
  doc.movies[0].frames[0].commands[2].name = std::string("scene(s.kyr,cam,0)");
  f = dznw_serialize(doc);
  // The scene name has three arguments where four are expected, so it is refused.
  EXPECT_FALSE(dznr_read(f.data(), f.size(), out));
  ASSERT_FALSE(out.errors.empty());
  EXPECT_EQ(out.errors[0],
            "main timeline, frame 0, command 2: the sprite instance \"scene(s.kyr,cam,0)\": the start frame argument "
            "has no comma after it (expected scene(file,camera,start,N))");
  doc.movies[0].frames[0].commands[2].name = std::string("video(clip.dv,128)");
  // Sprite 20's timeline now opens with a removal instead of a shape placement.
  doc.movies[1].frames[0].commands.insert(doc.movies[1].frames[0].commands.begin(), dznw_remove(4));
  f = dznw_serialize(doc);
  EXPECT_FALSE(dznr_read(f.data(), f.size(), out));
  ASSERT_FALSE(out.errors.empty());
  EXPECT_EQ(out.errors[0], "fuck up!");
  EXPECT_TRUE(hasLine(out.warnings, "surface sprite \"video(clip.dv,128)\" must place a shape")) << joined(out.warnings);
}

// Every truncation and a few thousand random byte changes: the reader stays inside the
// buffer (the sanitizer build checks that) and a cut file is always reported.
TEST(DznReader, MutatedFilesNeverCrash) {
  const std::vector<uint8_t> good = dznw_serialize(richDocument());
  // Every prefix shorter than the whole file, including the empty one, must be refused with at
  // least one error.
  for (size_t n = 0; n < good.size(); n++) {
    std::vector<uint8_t> f(good.begin(), good.begin() + long(n));
    dznr_file out;
    EXPECT_FALSE(dznr_read(f.data(), f.size(), out)) << "cut to " << n;
    EXPECT_FALSE(out.errors.empty());
  }
  // A fixed seed makes the same damage on every run.
  std::mt19937 rng(12345);
  int damaged = 0;
  for (int i = 0; i < 3000; i++) {
    std::vector<uint8_t> f = good;
    // Four random bytes per round; a byte may get its old value back, so not every round damages
    // the file.
    for (int k = 0; k < 4; k++) f[rng() % f.size()] = uint8_t(rng());
    dznr_file out;
    if (!dznr_read(f.data(), f.size(), out)) damaged++;
  }
  // More than a third of the 3000 rounds must be refused.
  EXPECT_GT(damaged, 1000);
}

// Runs dzninspect on a good document, on one with the relocation table offset out of range and on
// a missing file, and checks the printed records and the exit statuses 0, 1 and 2.
TEST(DznInspect, PrintsRecordsAndReportsDamage) {
  char dir[] = "/tmp/dzninspect-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string good = std::string(dir) + "/good.dzn", bad = std::string(dir) + "/bad.dzn";
  std::vector<uint8_t> file = dznw_serialize(richDocument());
  ASSERT_TRUE(tools::writeFile(good, file));
  // The same damage as the "R past the end" case, so the same message is expected.
  put(file, 4, 0x7FFFFFF0);
  ASSERT_TRUE(tools::writeFile(bad, file));

  auto run = [](const std::string& args, std::string& out) {
    return testsupport::runCommand(std::string(DZNINSPECT_PATH) + " " + args + " 2>/dev/null", out);
  };
  std::string out;
  EXPECT_EQ(run(good, out), 0) << out;
  EXPECT_NE(out.find("design: 3 bitmaps, 2 shapes, 2 timelines"), std::string::npos) << out;
  EXPECT_NE(out.find("bitmaps[0] id 1: kind 4 (lossless)"), std::string::npos) << out;
  EXPECT_NE(out.find("8x4, palette of 3 colours"), std::string::npos) << out;
  EXPECT_NE(out.find("place sprite 20 depth 3 name \"spinner\" matrix [2 0 0 2 0 0]"), std::string::npos) << out;
  EXPECT_NE(out.find("update sprite depth 3"), std::string::npos) << out;
  EXPECT_NE(out.find("remove depth 1"), std::string::npos) << out;
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;

  EXPECT_EQ(run(bad, out), 1) << out;
  EXPECT_NE(out.find("error: the relocation table offset 2147483632 lies beyond the end of the file"),
            std::string::npos)
      << out;
  // A missing file ends with status 2.
  EXPECT_EQ(run(std::string(dir) + "/missing.dzn", out), 2);
  std::remove(good.c_str());
  std::remove(bad.c_str());
  rmdir(dir);
}
