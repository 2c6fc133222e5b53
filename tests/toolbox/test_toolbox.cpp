// Tests of the tools' toolbox: options (help, version, every kind of usage error), whole-file
// reads and writes, PNG files read back as written, 2D transforms; and that every built tool
// answers --help and --version and refuses an unknown option with status 2.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/options.h"
#include "common/png.h"
#include "common/progress.h"
#include "common/transform2d.h"
#include "support/command.h"
#include "support/testsupport.h"

namespace {

// ---- options ---------------------------------------------------------------------------------

struct parsedt {
  // Whatever parseOptions returns: OPTIONS_CONTINUE when the tool should go on, 0 after help or
  // version, and 2 for a usage error.
  int status = 0;
  std::vector<std::string> operands;
  std::string out, err;
  std::string output;  // --output's value
  bool quiet = false;
  double speed = 1;
};

// Builds a demo tool whose option handlers write into r, puts the program name in front, and calls
// parseOptions with both output streams captured. This lets a test check the results and
// everything printed.
parsedt parse(std::vector<std::string> args) {
  parsedt r;
  // Each handler returns an empty string on success or a message. For example, --speed fast prints
  // "demo: --speed fast: takes a number". The trailing 1 and 2 are the operand bounds: no operands
  // gives "missing operand", and three give "too many operands".
  const tools::tooldeft tool = {
      "demo",
      "IN...",
      "Does nothing, for the tests.",
      {
          {"output", 'o', "FILE", "where to write", [&](const char* v) { return r.output = v, std::string(); }},
          {"quiet", 'q', nullptr, "say less", [&](const char*) { return r.quiet = true, std::string(); }},
          {"speed", 0, "N", "how fast",
           [&](const char* v) { return tools::parseNumber(v, &r.speed) ? std::string() : "takes a number"; }},
      },
      1,
      2,
  };
  args.insert(args.begin(), "demo");
  std::vector<char*> argv;
  // argv holds pointers into args. This is valid because args is not resized afterwards, and the
  // list ends with a null pointer like a real argv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Both streams are captured before parsing and collected after it, so nothing printed escapes
  // the check.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = tools::parseOptions(tool, int(args.size()), argv.data(), &r.operands);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(ToolboxOptions, AcceptedCommandLines) {
  struct caset {
    std::vector<std::string> args;
    std::vector<std::string> operands;
    std::string output;
    bool quiet;
    double speed;
  };
  // "-qox" bundles short options, and the rest after o ("x") is its value. "--" ends the options,
  // so "-a" becomes an operand.
  const caset cases[] = {
      {{"a"}, {"a"}, "", false, 1},
      {{"-q", "-o", "x", "a", "b"}, {"a", "b"}, "x", true, 1},
      {{"--output=y", "--speed", "2.5", "a"}, {"a"}, "y", false, 2.5},
      {{"-qox", "a"}, {"a"}, "x", true, 1},
      // After the first operand everything is an operand: frame numbers may be negative.
      {{"a", "-1"}, {"a", "-1"}, "", false, 1},
      {{"--", "-a"}, {"-a"}, "", false, 1},
  };
  for (const caset& c : cases) {
    parsedt r = parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, tools::OPTIONS_CONTINUE) << r.err;
    EXPECT_EQ(r.operands, c.operands);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.quiet, c.quiet);
    EXPECT_EQ(r.speed, c.speed);
    // An accepted command line prints nothing on either stream.
    EXPECT_EQ(r.out + r.err, "");
  }
}

// Each message must start standard error, and the usage line must follow somewhere in it.
// "--quiet=yes" is an unknown option, not a flag given a value.
TEST(ToolboxOptions, UsageErrorsSayWhatIsWrongAndExitWith2) {
  struct caset {
    std::vector<std::string> args;
    std::string message;
  };
  const caset cases[] = {
      {{"--bogus", "a"}, "demo: unknown option --bogus\n"},
      {{"-x", "a"}, "demo: unknown option -x\n"},
      {{"a", "b", "-o"}, "demo: too many operands\n"},  // -o after an operand is an operand
      {{"-o"}, "demo: -o needs a value\n"},
      {{"--output"}, "demo: --output needs a value\n"},
      {{"--speed", "fast", "a"}, "demo: --speed fast: takes a number\n"},
      {{"--quiet=yes", "a"}, "demo: unknown option --quiet=yes\n"},
      {{}, "demo: missing operand\n"},
      {{"a", "b", "c"}, "demo: too many operands\n"},
  };
  for (const caset& c : cases) {
    parsedt r = parse(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    EXPECT_NE(r.err.find("usage: demo [options] IN..."), std::string::npos) << r.err;
  }
}

TEST(ToolboxOptions, HelpAndVersionPrintAndEndWith0) {
  parsedt help = parse({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* line : {"usage: demo [options] IN...", "Does nothing, for the tests.", "-o, --output FILE",
                           "where to write", "-q, --quiet", "--speed N", "-h, --help", "--version"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line << " missing from\n" << help.out;
  // -h prints exactly what --help prints.
  EXPECT_EQ(parse({"-h"}).out, help.out);
  // Help wins over an otherwise incomplete command line.
  EXPECT_EQ(parse({"-q", "--help"}).status, 0);

  parsedt version = parse({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version line has the form "<tool> <TOOLS_VERSION> (Zorvan demo system tools)", the same
  // line every built tool must print.
  EXPECT_EQ(version.out, std::string("demo ") + tools::TOOLS_VERSION + " (Zorvan demo system tools)\n");
}

TEST(ToolboxOptions, Numbers) {
  double d = -1;
  long n = -1;
  EXPECT_TRUE(tools::parseNumber("-2.5e1", &d));
  EXPECT_EQ(d, -25.0);
  // parseNumber rejects empty input, trailing characters, infinities, NaN and values that overflow
  // a double.
  for (const char* bad : {"", "x", "1x", "inf", "nan", "1e999", " "}) EXPECT_FALSE(tools::parseNumber(bad, &d)) << bad;
  EXPECT_TRUE(tools::parseInteger("-17", &n));
  EXPECT_EQ(n, -17);
  // parseInteger rejects fractions, hex notation and values beyond a long.
  for (const char* bad : {"", "1.5", "0x10", "99999999999999999999"}) EXPECT_FALSE(tools::parseInteger(bad, &n)) << bad;
}

// ---- files -------------------------------------------------------------------------------------

TEST(ToolboxFiles, WriteThenReadGivesTheSameBytesAndLeavesNoPart) {
  testsupport::TempDataDir dir;
  std::string path = dir.dir() + "/f.bin", error;
  std::vector<uint8_t> bytes(200000);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + i / 300);
  ASSERT_TRUE(tools::writeFile(path, bytes, &error)) << error;
  // Starts with stale content to show that readFile replaces the vector rather than appending to
  // it.
  std::vector<uint8_t> back = {1, 2, 3};
  ASSERT_TRUE(tools::readFile(path, &back, &error)) << error;
  EXPECT_EQ(back, bytes);
  // The write goes through a <path>.part file, which must be gone after success.
  EXPECT_NE(access((path + ".part").c_str(), F_OK), 0);
  // Rewriting replaces the whole file, and an empty file reads as nothing.
  ASSERT_TRUE(tools::writeFile(path, std::string("short"), &error)) << error;
  std::string text;
  ASSERT_TRUE(tools::readTextFile(path, &text, &error));
  EXPECT_EQ(text, "short");
  ASSERT_TRUE(tools::writeFile(path, std::string(), &error)) << error;
  ASSERT_TRUE(tools::readFile(path, &back, &error));
  // An empty file is a successful read of zero bytes, not an error.
  EXPECT_TRUE(back.empty());
  // A device is written in place.
  EXPECT_TRUE(tools::writeFile("/dev/null", bytes, &error)) << error;
}

TEST(ToolboxFiles, FailuresGiveTheSystemsReason) {
  testsupport::TempDataDir dir;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(tools::readFile(dir.dir() + "/missing", &bytes, &error));
  // The error text is the system's description of the failure (ENOENT here, EISDIR below).
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(tools::readFile(dir.dir(), &bytes, &error));
  EXPECT_EQ(error, "Is a directory");
  std::string inMissingFolder = dir.dir() + "/no/f.bin";
  EXPECT_FALSE(tools::writeFile(inMissingFolder, std::string("x"), &error));
  EXPECT_EQ(error, "No such file or directory");
  // A target that cannot be replaced (a folder) keeps what it was, and no .part is left.
  mkdir((dir.dir() + "/folder").c_str(), 0755);
  // Replacing a folder fails: no .part is left behind, and the folder is still a folder.
  EXPECT_FALSE(tools::writeFile(dir.dir() + "/folder", std::string("x"), &error));
  EXPECT_NE(access((dir.dir() + "/folder.part").c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(stat((dir.dir() + "/folder").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// withExtension replaces only the file name's last extension, or adds one when there is none; the
// dot in "art.v2" is not counted. folderOf gives "" for a bare name and "/" for the root.
TEST(ToolboxFiles, PathPieces) {
  struct {
    const char *path, *withKyr, *folder;
  } cases[] = {
      {"scene.json", "scene.kyr", ""},
      {"art/scene.json", "art/scene.kyr", "art"},
      {"/scene.json", "/scene.kyr", "/"},
      {"art.v2/scene", "art.v2/scene.kyr", "art.v2"},
      {"a/b.c.json", "a/b.c.kyr", "a"},
      {"scene", "scene.kyr", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tools::withExtension(c.path, ".kyr"), c.withKyr) << c.path;
    EXPECT_EQ(tools::folderOf(c.path), c.folder) << c.path;
  }
}

// ---- PNG -----------------------------------------------------------------------------------------

tools::rastert pattern(int w, int h, int channels) {
  tools::rastert r(w, h, channels);
  // A deterministic byte pattern, so two rasters of the same size compare equal sample by sample.
  for (size_t i = 0; i < r.samples.size(); i++) r.samples[i] = uint8_t(i * 37 + i / 11);
  return r;
}

TEST(ToolboxPng, TrueColourReadsBackAsWritten) {
  testsupport::TempDataDir dir;
  for (int channels : {3, 4})
    for (bool fast : {false, true}) {
      // The trace value encodes the case, e.g. 41 means four channels written with fast set.
      SCOPED_TRACE(channels * 10 + fast);
      tools::rastert picture = pattern(13, 7, channels), back;
      std::string path = dir.dir() + "/p.png", error;
      ASSERT_TRUE(tools::writePng(path, picture, &error, fast)) << error;
      ASSERT_TRUE(tools::readPng(path, channels, &back, &error)) << error;
      EXPECT_EQ(back.width, 13);
      EXPECT_EQ(back.height, 7);
      EXPECT_EQ(back.channels, channels);
      // Samples are stored as given, colour above alpha included (the art is premultiplied).
      EXPECT_EQ(back.samples, picture.samples);
    }
}

TEST(ToolboxPng, RgbReadsAsOpaqueRgba) {
  testsupport::TempDataDir dir;
  tools::rastert picture = pattern(5, 4, 3), back;
  std::string path = dir.dir() + "/p.png", error;
  ASSERT_TRUE(tools::writePng(path, picture, &error)) << error;
  // A 3-channel file read as 4 channels keeps the colours and gets an opaque alpha of 255.
  ASSERT_TRUE(tools::readPng(path, 4, &back, &error)) << error;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 5; x++) {
      EXPECT_EQ(0, std::memcmp(back.pixel(x, y), picture.pixel(x, y), 3));
      EXPECT_EQ(back.pixel(x, y)[3], 255);
    }
}

TEST(ToolboxPng, ColourMappedReadsBackAsItsEntries) {
  testsupport::TempDataDir dir;
  const std::vector<tools::rgbat> palette = {{0, 0, 0, 0}, {255, 0, 0, 255}, {10, 20, 30, 128}, {1, 2, 3, 255}};
  std::vector<uint8_t> index(6 * 5);
  // Uses all four entries in a mixed order, e.g. i = 7 gives (21 + 1) % 4 = 2.
  for (size_t i = 0; i < index.size(); i++) index[i] = uint8_t((i * 3 + i / 6) % palette.size());
  std::string path = dir.dir() + "/p.png", error;
  ASSERT_TRUE(tools::writeIndexedPng(path, 6, 5, index, palette, &error)) << error;
  tools::rastert back;
  ASSERT_TRUE(tools::readPng(path, 4, &back, &error)) << error;
  for (size_t i = 0; i < index.size(); i++)
    EXPECT_EQ(0, std::memcmp(&back.samples[4 * i], palette[index[i]].data(), 4)) << i;
  // The same picture gives the same file.
  std::vector<uint8_t> first, second;
  ASSERT_TRUE(tools::readFile(path, &first));
  ASSERT_TRUE(tools::writeIndexedPng(path, 6, 5, index, palette, &error)) << error;
  ASSERT_TRUE(tools::readFile(path, &second));
  EXPECT_EQ(first, second);
}

TEST(ToolboxPng, RefusalsCarryAReason) {
  testsupport::TempDataDir dir;
  std::string path = dir.dir() + "/p.png", error;
  ASSERT_TRUE(tools::writePng(path, pattern(16, 16, 4), &error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(tools::readFile(path, &bytes));
  tools::rastert back;
  struct caset {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flipped = bytes;
  flipped[bytes.size() / 2] ^= 0xFF;  // inside the image data: its checksum fails
  const caset damaged[] = {
      {"empty", {}},
      {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0}},
      {"signature only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)},
      {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(bytes.size() / 2))},
      {"damaged data", flipped},
  };
  for (const caset& c : damaged) {
    error.clear();
    // Each damaged input is refused with a non-empty reason instead of crashing or decoding
    // garbage.
    EXPECT_FALSE(tools::decodePng(c.bytes, 4, &back, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  EXPECT_FALSE(tools::readPng(dir.dir() + "/missing.png", 4, &back, &error));
  EXPECT_EQ(error, "No such file or directory");
  // Two channels is not a layout readPng can return, so the read is refused.
  EXPECT_FALSE(tools::decodePng(bytes, 2, &back, &error));

  tools::rastert wrong = pattern(4, 4, 4);
  // One sample short of 4 × 4 × 4, so the size does not match width, height and channels.
  wrong.samples.pop_back();
  EXPECT_FALSE(tools::writePng(path, wrong, &error));
  EXPECT_FALSE(tools::writeIndexedPng(path, 2, 2, {0, 1, 2, 3}, {{0, 0, 0, 255}}, &error));  // index past the map
  // An empty colour map leaves index 0 without an entry.
  EXPECT_FALSE(tools::writeIndexedPng(path, 2, 2, {0, 0, 0, 0}, {}, &error));
}

// ---- transforms ----------------------------------------------------------------------------------

void apply(const tools::transform2dt& m, float x, float y, float* ox, float* oy) {
  *ox = m.xx * x + m.xy * y + m.tx;
  *oy = m.yx * x + m.yy * y + m.ty;
}

TEST(ToolboxTransform, ComposeAppliesTheInnerFirst) {
  float x, y;
  // Scale by 2, then move by (10, 0): (1, 1) -> (12, 2).
  apply(tools::compose(tools::translation(10, 0), tools::scaling(2, 2)), 1, 1, &x, &y);
  EXPECT_FLOAT_EQ(x, 12);
  EXPECT_FLOAT_EQ(y, 2);
  // A quarter turn takes x onto y (clockwise on a screen whose y points down).
  apply(tools::rotation(90), 1, 0, &x, &y);
  EXPECT_NEAR(x, 0, 1e-6);
  EXPECT_NEAR(y, 1, 1e-6);
  tools::transform2dt m =
      tools::compose(tools::translation(3, -4), tools::compose(tools::rotation(30), tools::scaling(2, 0.5f)));
  // inverse(m) composed with m must act as the identity, within float error.
  apply(tools::compose(tools::inverse(m), m), 7, -9, &x, &y);
  EXPECT_NEAR(x, 7, 1e-4);
  EXPECT_NEAR(y, -9, 1e-4);
}

// ---- progress ----------------------------------------------------------------------------------

// A bar is for a person at a terminal: standard error captured into a pipe gets nothing.
TEST(ToolboxProgress, NothingButOnATerminal) {
  testing::internal::CaptureStderr();
  tools::progresst bar = tools::progressStart("work");
  tools::progressUpdate(&bar, 0.5, "half");
  tools::progressEnd(&bar);
  // Captured stderr is a pipe, not a terminal, so no bar is shown and nothing is written.
  EXPECT_FALSE(bar.shown);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(tools::progressStart("work", true).shown);
}

// ---- every tool ------------------------------------------------------------------------------------

std::vector<std::string> toolPaths() {
  std::vector<std::string> paths;
  // TOOL_PATHS is a colon-separated list of tool paths; empty pieces are skipped.
  std::stringstream list(TOOL_PATHS);
  std::string p;
  while (std::getline(list, p, ':'))
    if (!p.empty()) paths.push_back(p);
  return paths;
}

TEST(ToolboxTools, EveryToolAnswersHelpVersionAndAWrongOption) {
  std::vector<std::string> paths = toolPaths();
  // Guards against a short or empty list that would let the loop pass without checking anything.
  ASSERT_GE(paths.size(), 12u);
  for (const std::string& path : paths) {
    std::string name = path.substr(path.find_last_of('/') + 1), out;
    SCOPED_TRACE(name);
    ASSERT_EQ(testsupport::runCommand("'" + path + "' --help", out), 0);
    // rfind(..., 0) == 0 means the help output starts with "usage: <name> ".
    EXPECT_EQ(out.rfind("usage: " + name + " ", 0), 0u) << out;
    EXPECT_NE(out.find("--version"), std::string::npos);
    ASSERT_EQ(testsupport::runCommand("'" + path + "' --version", out), 0);
    EXPECT_EQ(out, name + " " + tools::TOOLS_VERSION + " (Zorvan demo system tools)\n");
    // A wrong option is named on standard error, with exit status 2.
    ASSERT_EQ(testsupport::runCommand("'" + path + "' --no-such-option 2>&1 >/dev/null", out), 2);
    EXPECT_NE(out.find("--no-such-option"), std::string::npos) << out;
  }
}

}  // namespace
