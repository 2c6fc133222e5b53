// The DZN writer: exact record layout and container bytes, relocation listing, odd tables,
// and the bitmap encoders checked by decoding their output here.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "dznwriter.h"

namespace {

// Reads the little-endian 32-bit word at byte offset `at`, built from single bytes so the result
// does not depend on the host's byte order.
uint32_t word(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// One movie holding one frame with no commands, and no bitmaps or shapes, so the payload needs
// only the pointers that lead from the design to that frame.
dznw_document minimalDocument() {
  dznw_document doc;
  dznw_movie main;
  main.frames.resize(1);
  doc.movies.push_back(main);
  return doc;
}

// Leaves 16 spare bytes beyond `expect`, so a stream that inflates slightly too long still
// decompresses and the caller's size assertion reports the difference instead of uncompress
// failing; the vector is then cut to the length actually produced.
std::vector<uint8_t> inflateAll(const uint8_t* data, size_t size, size_t expect) {
  std::vector<uint8_t> out(expect + 16);
  uLongf len = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &len, data, uLong(size)), Z_OK);
  out.resize(len);
  return out;
}

}  // namespace

TEST(DznWriter, SmallestDocumentIsExactly84Bytes) {
  std::vector<uint8_t> file = dznw_serialize(minimalDocument());
  // The payload is words 2 to 15 (56 bytes, matching R), so the table starts at byte 64. N = 4
  // counts the unused first entry plus offsets 16, 24 and 32, giving 64 + 4 + 16 = 84. Those three
  // are the only non-null pointers: the design's movie array (24), that array's one movie (28) and
  // the movie's frames (48). The null design arrays at 0 and 8 are not listed.
  const uint32_t expect[21] = {
      0x214E5A44, 56,                       // magic "DZN!", R
      0, 0, 0, 0, 24, 1,                    // design
      28,                                   // movies array
      0, 48, 0, 1, 0,                       // moviet: id, frames, layers, numFrames, framePos
      0, 0,                                 // frame entry
      4, 0, 16, 24, 32};                    // N, unused first entry, entries
  ASSERT_EQ(file.size(), 84u);
  EXPECT_EQ(std::memcmp(file.data(), "DZN!", 4), 0);
  // Compares every word of the file, header and table included.
  for (int i = 0; i < 21; i++) EXPECT_EQ(word(file, 4 * size_t(i)), expect[i]) << "word " << i;
}

TEST(DznWriter, EveryPointerFieldIsListedAndNothingElse) {
  dznw_document doc;
  doc.bitmaps.push_back({7, BITMAP_LOSSLESS, {1, 2, 3, 4, 5}});
  doc.bitmaps.push_back({8, 9, {}});  // odd kind, no data: null raw
  dznw_shape s;
  s.id = 1;
  s.bitmap = 7;
  s.points = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
  doc.shapes.push_back(s);
  dznw_movie main, sprite;
  main.frames.resize(2);
  dznw_command placed = dznw_placeShape(1, 3, dznw_matrix{}, dznw_cxform{});
  // Object 0 resolves to the first shape's record, as the object-pointer check further down shows.
  placed.object = 0;
  main.frames[0].commands = {placed, dznw_placeSprite(2, 4, std::string("spin"), dznw_matrix{}),
                             dznw_placeShape(1, 5)};
  main.frames[1].commands = {dznw_remove(3), dznw_placeSprite(-1, 4)};
  sprite.id = 2;
  sprite.frames.resize(1);
  doc.movies = {main, sprite};

  dznw_layout lay;
  dznw_image img = dznw_build(doc, &lay);
  // Offsets are payload-relative, as in the layout. The sprite movie's empty frame adds no command
  // pointers, and the second bitmap's null raw pointer at +24 is absent.
  std::vector<uint32_t> want = {0, 8, 16,                                     // design arrays
                                lay.bitmapArray, lay.bitmapArray + 4, lay.objectArray,
                                lay.movieArray, lay.movieArray + 4,
                                lay.movies[0] + 4, lay.movies[1] + 4,         // frames
                                lay.frameArrays[0], lay.frameArrays[0] + 8,   // commands
                                lay.shapes[0] + 24, lay.bitmaps[0] + 24};
  // c[f][i] is the payload offset of command i of frame f of the first movie, and d[f][i] is the
  // offset of its data record. In a command, +8 is the next pointer, listed for every command but
  // the last of its frame. +4 is listed too, except for a remove, which keeps its depth there.
  const auto& c = lay.commands[0];
  const auto& d = lay.commandData[0];
  want.insert(want.end(), {c[0][0] + 4, c[0][0] + 8, d[0][0] + 16, d[0][0] + 20, d[0][0] + 24,  // place
                           c[0][1] + 4, c[0][1] + 8, d[0][1] + 16, d[0][1] + 24,               // sprite
                           c[0][2] + 4,                                                       // bare place
                           c[1][0] + 8, c[1][1] + 4});                                        // remove, update
  // The third placement has no object, matrix or colour; the update sprite has no name,
  // matrix or colour; the last command of a frame has a null next.
  std::vector<uint32_t> got = img.relocs;
  // Both sides are sorted because the test fixes the set of relocated offsets, not their order.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  // Numbers, not pointers: a remove's depth, a shape's bitmap ID, a sprite's id -1.
  EXPECT_EQ(img.get32(c[1][0] + 4), 3u);
  // Shape +32 holds bitmap ID 7 as a plain number; +28 holds 5, the number of coordinate pairs in
  // the ten point values.
  EXPECT_EQ(img.get32(lay.shapes[0] + 32), 7u);
  EXPECT_EQ(img.get32(d[1][1] + 4), 0xFFFFFFFFu);
  EXPECT_EQ(img.get32(d[0][0] + 16), lay.shapes[0]);  // the object pointer
  EXPECT_EQ(img.get32(lay.shapes[0] + 28), 5u);
  EXPECT_EQ(img.get32(lay.bitmaps[1] + 4), 9u);
  EXPECT_EQ(img.get32(lay.bitmaps[1] + 24), 0u);
  // Before relocation the name pointer is a payload offset, so it indexes img.bytes directly; the
  // string is stored with a terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&img.bytes[img.get32(d[0][1] + 16)])), "spin");
}

TEST(DznWriter, OddRelocationTables) {
  dznw_image img = dznw_build(minimalDocument());
  struct Case {
    const char* name;
    dznw_containerOptions opt;
    std::vector<uint32_t> tail;  // words after the payload
    size_t size;
  };
  // Each option changes one thing about the table written after the same 56-byte payload, which
  // ends at byte 64.
  dznw_containerOptions n0, n1, bigN, badR, first;
  n0.count = 0;
  n1.count = 1;
  bigN.count = 10;
  badR.relocOffset = 0x7FFFFFF0;
  first.firstEntry = 0xDEADBEEF;
  // count replaces the N that is written but not the entries that follow. N = 0 leaves just the
  // count word (64 + 4 = 68), N = 1 keeps only the first entry (72), and N = 10 still writes all
  // four real entries (84). A changed R alters only the header word, not where the table goes.
  const Case cases[] = {
      {"N = 0", n0, {0}, 68},
      {"N = 1", n1, {1, 0}, 72},
      {"N past the end", bigN, {10, 0, 16, 24, 32}, 84},
      {"bad R", badR, {4, 0, 16, 24, 32}, 84},
      {"first entry", first, {4, 0xDEADBEEF, 16, 24, 32}, 84},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> f = dznw_container(img, k.opt);
    ASSERT_EQ(f.size(), k.size) << k.name;
    for (size_t i = 0; i < k.tail.size(); i++) EXPECT_EQ(word(f, 64 + 4 * i), k.tail[i]) << k.name << " " << i;
  }
  // The header word at byte 4 is R.
  EXPECT_EQ(word(dznw_container(img, badR), 4), 0x7FFFFFF0u);

  // Duplicate and out-of-payload entries are written as listed.
  dznw_image odd = img;
  odd.relocs.push_back(16);
  odd.relocs.push_back(1000);
  std::vector<uint8_t> f = dznw_container(odd);
  // Two extra entries make N = 6 and the file 84 + 8 = 92 bytes. Entries are read from byte 72,
  // past N at 64 and the first entry at 68. They come out in ascending order, with the duplicate
  // 16 kept, and 1000 kept although the payload is only 56 bytes.
  ASSERT_EQ(f.size(), 92u);
  EXPECT_EQ(word(f, 64), 6u);
  std::vector<uint32_t> entries;
  for (size_t i = 0; i < 5; i++) entries.push_back(word(f, 72 + 4 * i));
  EXPECT_EQ(entries, (std::vector<uint32_t>{16, 16, 24, 32, 1000}));
}

TEST(DznWriter, CommandCycleByPatching) {
  dznw_document doc = minimalDocument();
  doc.movies[0].frames[0].commands = {dznw_remove(1), dznw_remove(2)};
  dznw_layout lay;
  dznw_image img = dznw_build(doc, &lay);
  uint32_t second = lay.commands[0][0][1];
  // The second remove is the last command of its frame, so its next pointer at +8 was null.
  // Pointing it back at the first remove turns the two commands into a loop, which the container
  // still writes out as given.
  img.putPtr(second + 8, lay.commands[0][0][0]);  // second -> first -> second ...
  std::vector<uint8_t> f = dznw_container(img);
  // A file offset is the payload offset plus the 8-byte header, and the pointer is written
  // unrelocated.
  EXPECT_EQ(word(f, 8 + second + 8), lay.commands[0][0][0]);
  // The table starts right after the payload; N is the number of listed relocations plus one for
  // the unused first entry.
  uint32_t n = word(f, 8 + img.bytes.size());
  EXPECT_EQ(n, uint32_t(img.relocs.size() + 1));
}

TEST(DznWriter, LosslessEncodersRoundTrip) {
  // 3 x 2 picture: widths that need padding for both the palette and the 16-bit format.
  const uint8_t px[6][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0},
                            {248, 252, 248, 255}, {255, 0, 0, 255}, {0, 255, 0, 128}};
  const uint8_t* rgba = &px[0][0];

  std::vector<uint8_t> pal;
  // The palette header is six bytes: a format byte, then width and height as little-endian 16-bit
  // values, then the colour count minus one. The four distinct colours give 3.
  ASSERT_TRUE(dznw_encodePalette(rgba, 3, 2, BITMAP_LOSSLESS_ALPHA, pal));
  EXPECT_EQ(pal[0], 3);
  EXPECT_EQ(pal[1] | pal[2] << 8, 3);
  EXPECT_EQ(pal[3] | pal[4] << 8, 2);
  EXPECT_EQ(pal[5], 3);  // four colours
  // The stream holds four 4-byte palette entries (16 bytes), then one index byte per pixel, with
  // rows padded from 3 to 4 bytes: 2 × 4 = 8 bytes.
  std::vector<uint8_t> s = inflateAll(pal.data() + 6, pal.size() - 6, 16 + 8);
  ASSERT_EQ(s.size(), 16u + 8u);
  for (int i = 0; i < 6; i++) {
    int x = i % 3, y = i / 3;
    // The index for (x, y) sits at 16 + 4y + x, and its palette entry starts at index × 4.
    const uint8_t* e = &s[size_t(s[16 + size_t(y) * 4 + size_t(x)]) * 4];  // A, R, G, B
    EXPECT_EQ(e[0], px[i][3]);
    EXPECT_EQ(e[1], px[i][0]);
    EXPECT_EQ(e[2], px[i][1]);
    EXPECT_EQ(e[3], px[i][2]);
  }
  // Row 0, column 3 is padding and holds index 0.
  EXPECT_EQ(s[16 + 3], 0);  // padding index

  // This format has a 5-byte header. Each row of 3 two-byte pixels is padded to 8 bytes, and each
  // pixel is stored high byte first. Red 255,0,0 gives 0xF800, green 0x07E0 and blue 0x001F;
  // 248,252,248 at row 1 (byte 8) gives 31, 63, 31, that is 0xFFFF.
  std::vector<uint8_t> w = dznw_encodeRGB565(rgba, 3, 2);
  EXPECT_EQ(w[0], 4);
  std::vector<uint8_t> s2 = inflateAll(w.data() + 5, w.size() - 5, 16);
  ASSERT_EQ(s2.size(), 16u);  // rows of 4 two-byte pixels
  EXPECT_EQ(s2[0], 0xF8);
  EXPECT_EQ(s2[1], 0x00);
  EXPECT_EQ(s2[2], 0x07);
  EXPECT_EQ(s2[3], 0xE0);
  EXPECT_EQ(s2[4], 0x00);
  EXPECT_EQ(s2[5], 0x1F);
  EXPECT_EQ(s2[8], 0xFF);  // 248, 252, 248
  EXPECT_EQ(s2[9], 0xFF);

  // A row of 3 × 4 = 12 bytes needs no padding. Bytes 4 to 7 are the second pixel in A, R, G, B
  // order: alpha 128, then 0, 255, 0.
  std::vector<uint8_t> a = dznw_encodeARGB32(rgba, 3, 2);
  std::vector<uint8_t> s3 = inflateAll(a.data() + 5, a.size() - 5, 24);
  ASSERT_EQ(s3.size(), 24u);
  EXPECT_EQ((std::vector<uint8_t>(s3.begin() + 4, s3.begin() + 8)), (std::vector<uint8_t>{128, 0, 255, 0}));

  // The last four bytes are the stream's checksum, which the player never passes to inflate:
  // without them the pixels still come out whole.
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  std::vector<uint8_t> out(24);
  z.next_in = a.data() + 5;
  // The 5 header bytes and the final 4 checksum bytes are left out. Z_SYNC_FLUSH lets inflate
  // return Z_OK with all 24 pixel bytes even though it never reaches the stream's end.
  z.avail_in = uInt(a.size() - 9);
  z.next_out = out.data();
  z.avail_out = 24;
  EXPECT_EQ(inflate(&z, Z_SYNC_FLUSH), Z_OK);
  EXPECT_EQ(z.avail_out, 0u);
  inflateEnd(&z);
  EXPECT_EQ(out, s3);
}

TEST(DznWriter, PaletteRefusesMoreThan128Colours) {
  std::vector<uint8_t> rgba(16 * 16 * 4, 255);
  // Only the red channel varies, giving 256 distinct colours.
  for (int i = 0; i < 256; i++) rgba[size_t(i) * 4] = uint8_t(i);
  std::vector<uint8_t> out;
  EXPECT_FALSE(dznw_encodePalette(rgba.data(), 16, 16, BITMAP_LOSSLESS, out));
  // i % 128 leaves exactly 128 distinct colours, which is accepted, and the count byte holds 127.
  for (int i = 0; i < 256; i++) rgba[size_t(i) * 4] = uint8_t(i % 128);
  EXPECT_TRUE(dznw_encodePalette(rgba.data(), 16, 16, BITMAP_LOSSLESS, out));
  EXPECT_EQ(out[5], 127);
}

TEST(DznWriter, JpegAndAlphaPlane) {
  std::vector<uint8_t> rgba(8 * 8 * 4);
  for (size_t i = 0; i < 64; i++) {
    rgba[4 * i] = uint8_t(i * 4);
    rgba[4 * i + 1] = 100;
    rgba[4 * i + 2] = 50;
    rgba[4 * i + 3] = uint8_t(i);
  }
  std::vector<uint8_t> jpeg;
  std::string err;
  ASSERT_TRUE(dznw_encodeJPEG(rgba.data(), 8, 8, 90, jpeg, &err)) << err;
  ASSERT_GT(jpeg.size(), 4u);
  // Checks the JPEG start-of-image (FF D8) and end-of-image (FF D9) markers.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

  std::vector<uint8_t> alpha(64);
  for (size_t i = 0; i < 64; i++) alpha[i] = uint8_t(i);
  // The result is the JPEG's length as a word, then the JPEG bytes unchanged, then a zlib stream
  // of the 64 alpha bytes.
  std::vector<uint8_t> k3 = dznw_encodeJpegAlpha(jpeg, alpha.data(), 8, 8);
  ASSERT_EQ(word(k3, 0), jpeg.size());
  EXPECT_EQ(std::memcmp(k3.data() + 4, jpeg.data(), jpeg.size()), 0);
  EXPECT_EQ(inflateAll(k3.data() + 4 + jpeg.size(), k3.size() - 4 - jpeg.size(), 64), alpha);
}
