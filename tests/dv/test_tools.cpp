// The video tools: dvenc writes DV files the library loads and decodes to the pictures that
// went in; dvdump writes the asked frames as PNG pictures and refuses what is not a video.
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "core/interfaces.h"
#include "dvtest.h"
#include "dvwriter.h"
#include "support/command.h"

namespace {

using testsupport::runCommand;

// Reads an 8-bit RGB PNG; false when it is not one.
bool readRgbPng(const std::string& path, int* w, int* h, std::vector<uint8_t>& rgb) {
  // The simplified libpng API needs a zeroed png_image with its version set before begin_read, or
  // libpng rejects the struct.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The file's own format is recorded before it is overwritten. finish_read converts any PNG to
  // the format set next, so this flag is the only way a grey or RGBA file still returns false even
  // though its pixels were read.
  bool rgbFile = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE uses the RGB format just set and packed rows, so a 72x40 picture needs 72 * 40
  // * 3 = 8640 bytes.
  rgb.assign(PNG_IMAGE_SIZE(image), 0);
  // A row stride of 0 means rows are packed back to back, matching the size allotted above.
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  *w = static_cast<int>(image.width), *h = static_cast<int>(image.height);
  return rgbFile;
}

// A failed ASSERT_TRUE here returns only from this helper, and the calling test keeps running;
// image.message carries libpng's reason.
void writeRgbPng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  // With stride 0 the picture must be packed 3-byte pixels, w * h * 3 bytes with no row padding.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) << image.message;
}

// Every frame of data/<name> decoded in order through the library; checks sides and count.
std::vector<std::vector<uint8_t>> decodeFile(const char* name, int w, int h, int count) {
  // The checks are EXPECTs, so a wrong size or count is reported and decoding still goes on. A
  // null handle yields an empty vector, which the callers' ASSERT on size turns into a failure.
  dvt* dv = interfaces.dv->loadDV(name);
  EXPECT_NE(dv, nullptr);
  std::vector<std::vector<uint8_t>> out;
  if (!dv) return out;
  EXPECT_EQ(dv->width, w);
  EXPECT_EQ(dv->height, h);
  EXPECT_EQ(dv->numFrames, count);
  // decBegin is called once before any decDecode, and dv_decEnd after the last one.
  interfaces.dv->decBegin(dv, &dv->image);
  // The loop runs to the loaded numFrames, not to count, so a wrong frame count also shows as a
  // size mismatch in the caller.
  for (int i = 0; i < dv->numFrames; ++i) {
    interfaces.dv->decDecode(dv, i, &dv->image);
    // Each frame is copied out of dv->image.raw because the next decDecode writes into the same
    // buffer. Pixels are 4 bytes each: 96 x 64 copies 24576 bytes.
    out.emplace_back(dv->image.raw.get(), dv->image.raw.get() + size_t(w) * h * 4);
  }
  dv_decEnd(dv);
  return out;
}

// The encoder writes under data/, while the library is given only the bare name. 2>&1 puts the
// tool's error text into out, so a failure prints it.
TEST_F(DvTest, DvencProceduralSource) {
  std::string out;
  ASSERT_EQ(runCommand(std::string(DVENC_PATH) + " -p rings -n 12 -s 96x64 -k 5 -q 3 data/rings.dv 2>&1", out), 0)
      << out;
  std::vector<std::vector<uint8_t>> pictures = decodeFile("rings.dv", 96, 64, 12);
  ASSERT_EQ(pictures.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    std::vector<uint8_t> source;
    // The same procedural picture is regenerated at the same size to serve as the reference. PSNR
    // compares the 4-byte decoded pixels with the 3-byte source over 96 * 64 = 6144 pixels.
    ASSERT_TRUE(dvw_procedural("rings", i, 96, 64, source));
    EXPECT_GE(psnrBGRAvsRGB(pictures[i].data(), source.data(), 96 * 64), 28.0) << "frame " << i;
  }
}

TEST_F(DvTest, DvencVideoFile) {
  // An elementary stream file, read by libavformat and encoded anew at half the size.
  const videot& v = testVideo("plasma", 128, 96, 10, 4, 3);
  {
    // The inner scope closes the stream so the clip is flushed to disk before dvenc reads it.
    std::ofstream f("clip.m4v", std::ios::binary);
    f.write(reinterpret_cast<const char*>(v.stream.data()), static_cast<std::streamsize>(v.stream.size()));
  }
  std::string out;
  ASSERT_EQ(runCommand(std::string(DVENC_PATH) + " clip.m4v data/clip.dv 2>&1", out), 0) << out;
  // No size or count options are given, so the output must keep the clip's 128x96 and all 10
  // frames.
  std::vector<std::vector<uint8_t>> full = decodeFile("clip.dv", 128, 96, 10);
  ASSERT_EQ(full.size(), 10u);
  for (int i = 0; i < 10; ++i)
    EXPECT_GE(psnrBGRAvsRGB(full[i].data(), v.source[i].data(), 128 * 96), 27.0) << "frame " << i;
  // -s scales every picture and -n keeps only the first 4 frames. Only the count and sides are
  // checked for this file, not the pixels.
  ASSERT_EQ(runCommand(std::string(DVENC_PATH) + " -s 64x48 -n 4 clip.m4v data/half.dv 2>&1", out), 0) << out;
  EXPECT_EQ(decodeFile("half.dv", 64, 48, 4).size(), 4u);
}

TEST_F(DvTest, DvencPngSequence) {
  // The mkdir result is ignored because the folder may be left over from an earlier run.
  mkdir("shots", 0755);
  std::vector<std::vector<uint8_t>> sources;
  for (int i = 1; i <= 5; ++i) {
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(dvw_procedural("bars", i, 80, 60, rgb));
    char name[64];
    // %03d pads to three digits, so picture 1 becomes shots/s001.png.
    std::snprintf(name, sizeof name, "shots/s%03d.png", i);
    writeRgbPng(name, 80, 60, rgb);
    sources.push_back(rgb);
  }
  std::string out;
  // Numbering starts at 1 when there is no picture 0.
  ASSERT_EQ(runCommand(std::string(DVENC_PATH) + " -q 2 'shots/s%03d.png' data/shots.dv 2>&1", out), 0) << out;
  // sources[i] holds picture i + 1, because the files start at s001.
  std::vector<std::vector<uint8_t>> pictures = decodeFile("shots.dv", 80, 60, 5);
  ASSERT_EQ(pictures.size(), 5u);
  for (int i = 0; i < 5; ++i)
    EXPECT_GE(psnrBGRAvsRGB(pictures[i].data(), sources[i].data(), 80 * 60), 28.0) << "picture " << i + 1;
  // --start 3 begins at s003, leaving s003 to s005, which is 3 frames.
  ASSERT_EQ(runCommand(std::string(DVENC_PATH) + " --start 3 'shots/s%03d.png' data/three.dv 2>&1", out), 0) << out;
  EXPECT_EQ(decodeFile("three.dv", 80, 60, 3).size(), 3u);
}

// A refusal case: the arguments after the program path, the expected exit status, and a fragment
// that must appear somewhere in the combined output.
struct refusedt {
  const char* args;
  int status;
  const char* message;
};

// In the table, unreadable input and unwritable output exit with 1, while bad options and operands
// exit with 2. writeData puts the text file under data/, which is the path the second case names.
TEST_F(DvTest, DvencRefusesWithAClearMessage) {
  writeData("not-a-video.txt", {'h', 'e', 'l', 'l', 'o'});
  const refusedt cases[] = {
      {"missing.mp4 out.dv", 1, "missing.mp4: cannot read it as a video"},
      {"data/not-a-video.txt out.dv", 1, "not-a-video.txt"},
      {"'none%03d.png' out.dv", 1, "no picture numbered 1"},
      {"'bad%s.png' out.dv", 2, "one %d"},
      {"-p swirl out.dv", 2, "--procedural swirl: there is no such source"},
      {"-p bars -s 2000x10 out.dv", 2, "--size 2000x10: takes WxH"},
      {"-p bars -q 1 out.dv", 2, "--quantiser 1: takes 2 ... 31"},
      {"-p bars -k 0 out.dv", 2, "--key"},
      {"-p bars -n 2 /nonexistent-dir/out.dv", 1, "/nonexistent-dir/out.dv: cannot write"},
      {"only-one-operand", 2, "give an INPUT and an OUTPUT.dv"},
  };
  for (const refusedt& c : cases) {
    std::string out;
    EXPECT_EQ(runCommand(std::string(DVENC_PATH) + " " + c.args + " 2>&1", out), c.status) << c.args;
    // find only tests for a fragment, so short messages such as "--key" pin down the option being
    // named, not the whole wording.
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
  }
  std::string out;
  // --help and --version are run without 2>&1, so their text has to come on standard output.
  EXPECT_EQ(runCommand(std::string(DVENC_PATH) + " --help", out), 0);
  EXPECT_NE(out.find("usage: dvenc"), std::string::npos);
  EXPECT_EQ(runCommand(std::string(DVENC_PATH) + " --version", out), 0);
  EXPECT_NE(out.find("dvenc"), std::string::npos);
}

TEST_F(DvTest, DvdumpWritesTheAskedFrames) {
  // The reference pictures come from the library's own decode of the same file, so dvdump must
  // reproduce them exactly.
  const videot& v = testVideo("rings", 72, 40, 9, 4);
  writeData("r.dv", v.file);
  std::vector<std::vector<uint8_t>> pictures = decodeFile("r.dv", 72, 40, 9);
  std::string out;
  // From another working directory with --data, the frames in any order.
  mkdir("elsewhere", 0755);
  // The frames are asked out of order (7 2 0), and --out pics resolves inside elsewhere.
  ASSERT_EQ(runCommand("cd elsewhere && " + std::string(DVDUMP_PATH) + " --data .. r.dv --out pics 7 2 0 2>&1", out),
            0)
      << out;
  for (int k : {0, 2, 7}) {
    char name[64];
    // Names use six-digit padding, so frame 7 is frame000007.png.
    std::snprintf(name, sizeof name, "elsewhere/pics/frame%06d.png", k);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(readRgbPng(name, &w, &h, rgb)) << name;
    ASSERT_EQ(w, 72);
    ASSERT_EQ(h, 40);
    // Each decoded pixel stores its first three bytes in reverse order. PNG byte c must equal
    // decoded byte 2 - c: red (c = 0) is decoded byte 2. The fourth byte is dropped.
    for (int p = 0; p < w * h; ++p)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(rgb[p * 3 + c], pictures[k][p * 4 + 2 - c]) << name << " pixel " << p;
  }
  struct stat st;
  // Frame 1 was not asked for, so stat must fail on its file.
  EXPECT_NE(stat("elsewhere/pics/frame000001.png", &st), 0) << "only the asked frames are written";
  // DIR defaults to the working directory.
  ASSERT_EQ(runCommand(std::string(DVDUMP_PATH) + " r.dv --out here 8 2>&1", out), 0) << out;
  // Without --out's parent being given, here is made relative to the test's working directory.
  EXPECT_EQ(stat("here/frame000008.png", &st), 0);
}

TEST_F(DvTest, DvdumpRefusesWhatIsNotAVideo) {
  writeData("text.dv", {'n', 'o', 't', ' ', 'a', ' ', 'v', 'i', 'd', 'e', 'o'});
  std::vector<uint8_t> cut = testVideo("bars", 32, 32, 3).file;
  // Ten bytes cut from the end of the last frame must be reported as damage in frame 2, the last
  // of three.
  cut.resize(cut.size() - 10);
  writeData("cut.dv", cut);
  // The container from dvw_buildFrames is well formed, but each of its three 300-byte frames is
  // filler. Loading succeeds and decoding fails, and the message names frame 0 although frame 1
  // was asked.
  std::vector<std::vector<uint8_t>> noise(3, std::vector<uint8_t>(300, 0x55));
  writeData("noise.dv", dvw_buildFrames(32, 32, noise));
  writeData("good.dv", testVideo("bars", 32, 32, 3).file);
  // good.dv has frames 0 to 2, so 3 is past the end. -1, 1x, an empty frame list and a missing
  // --out are all usage errors with status 2.
  const refusedt cases[] = {
      {"text.dv --out o 0", 1, "DV error: text.dv not a DV file!"},
      {"missing.dv --out o 0", 1, "DV error: missing.dv not a DV file!"},
      {"cut.dv --out o 0", 1, "DV error: cut.dv is damaged: frame 2 ("},
      {"noise.dv --out o 1", 1, "noise.dv: frame 0 does not decode"},
      {"good.dv --out o 3", 2, "frame 3 is past the last"},
      {"good.dv --out o -1", 2, "usage: dvdump"},
      {"good.dv --out o 1x", 2, "FRAME is a frame number"},
      {"good.dv --out o", 2, "usage: dvdump"},
      {"good.dv 0", 2, "usage: dvdump"},
  };
  for (const refusedt& c : cases) {
    std::string out;
    // timeout bounds a tool that hangs on broken input. Its own exit status then fails the status
    // check instead of stalling the suite.
    EXPECT_EQ(runCommand("timeout 60 " + std::string(DVDUMP_PATH) + " " + c.args + " 2>&1", out), c.status)
        << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
  }
  std::string out;
  EXPECT_EQ(runCommand(std::string(DVDUMP_PATH) + " --help", out), 0);
  // The whole usage line is matched, not just a fragment.
  EXPECT_NE(out.find("usage: dvdump [--data DIR] FILE --out OUTDIR FRAME..."), std::string::npos);
  EXPECT_EQ(runCommand(std::string(DVDUMP_PATH) + " --version", out), 0);
}

}  // namespace
