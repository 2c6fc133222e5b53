// The capture tool renders chosen moments of the show; selected frames must match the
// reference pictures within a small tolerance (software rasterisers may differ by a level
// or two between processors). Set ZORVAN_UPDATE_REFERENCES=1 to write new references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/png.h"
#include "support/testsupport.h"

namespace {

using Picture = tools::rastert;

bool readPng(const std::string& path, Picture* out) { return tools::readPng(path, 3, out, nullptr); }

std::string dataRoot() {
  const char* d = std::getenv("ZORVAN_BINARY_DIR");
  return d ? d : ".";
}

int run(const std::string& cmd) {
  int r = std::system(cmd.c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// Moments of the show, in seconds, and the frame each one is at 25 frames per second.
struct Moment {
  const char* name;
  double second;
};
// The 3D scene and the videos run on interfaces.time, which the capture's frame clock drives:
// "ascent" is the spire in 3D through the full stage (a cut of its flying camera), "crystals"
// the two panels of the same scene at half and double speed around a video surface, with the
// video on the scene's screens, and "flight" the double-speed flight of the second build-up.
const Moment MOMENTS[] = {
    {"title", 20.0},
    {"ascent", 50.0},
    {"crystals", 64.0},
    {"flight", 77.2},
    {"ignition", 92.0},
};

TEST(Capture, ChosenFramesMatchTheReferences) {
  testsupport::TempDataDir dir;
  const bool update = std::getenv("ZORVAN_UPDATE_REFERENCES") != nullptr;
  for (const Moment& m : MOMENTS) {
    char cmd[2048];
    std::snprintf(cmd, sizeof cmd,
                  "'%s' --data '%s' --out '%s/out_%s' --fps 25 --from %.3f --to %.3f --size 320x240 "
                  "--no-audio --quiet",
                  CAPTURE_EXE, dataRoot().c_str(), dir.dir().c_str(), m.name, m.second, m.second);
    ASSERT_EQ(run(cmd), 0) << cmd;
    std::string frame = dir.dir() + "/out_" + m.name + "/frame000000.png";
    std::string ref = std::string(REFERENCE_DIR) + "/" + m.name + ".png";
    Picture got, want;
    ASSERT_TRUE(readPng(frame, &got)) << frame;
    ASSERT_EQ(got.width, 320);
    ASSERT_EQ(got.height, 240);
    if (update) {
      ASSERT_EQ(run("cp '" + frame + "' '" + ref + "'"), 0);
      continue;
    }
    ASSERT_TRUE(readPng(ref, &want)) << "missing reference " << ref;
    ASSERT_EQ(got.samples.size(), want.samples.size());
    double sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < got.samples.size(); ++i) {
      int d = std::abs(int(got.samples[i]) - int(want.samples[i]));
      sum += d;
      far += d > 24;
    }
    double mean = sum / static_cast<double>(got.samples.size());
    EXPECT_LT(mean, 2.0) << m.name << ": mean difference per channel";
    EXPECT_LT(static_cast<double>(far) / static_cast<double>(got.samples.size()), 0.005) << m.name;
    // The picture is not blank: a frame of one colour would match a blank reference.
    size_t distinct = 0;
    for (size_t i = 3; i < got.samples.size(); i += 3) distinct += got.samples[i] != got.samples[0];
    EXPECT_GT(distinct, got.samples.size() / 30) << m.name << " looks blank";
  }
}

// The show through renderer 16 (Direct3D 8 on our runtime) against renderer 32 (OpenGL) at
// moments where none of their designed differences dominates the picture (the Direct3D back
// end clears red where nothing is drawn, ignores the quads' tint, has no environment maps,
// and rolls its camera about the view axis where OpenGL tilts the up vector about the world's
// y axis, so rolled cameras that do not look along y see different pictures): the mean
// difference per channel stays below 4 levels.
TEST(Capture, RendererSixteenDrawsTheShowLikeOpenGL) {
  testsupport::TempDataDir dir;
  for (double second : {20.0, 35.0, 92.0}) {
    Picture pictures[2];
    const int renderers[2] = {16, 32};
    for (int k = 0; k < 2; ++k) {
      char cmd[2048];
      std::snprintf(cmd, sizeof cmd,
                    "'%s' --data '%s' --out '%s/r%d_%d' --renderer %d --fps 25 --from %.3f --to %.3f "
                    "--no-audio --quiet",
                    CAPTURE_EXE, dataRoot().c_str(), dir.dir().c_str(), renderers[k], static_cast<int>(second),
                    renderers[k], second, second);
      ASSERT_EQ(run(cmd), 0) << cmd;
      char frame[2048];
      std::snprintf(frame, sizeof frame, "%s/r%d_%d/frame000000.png", dir.dir().c_str(), renderers[k],
                    static_cast<int>(second));
      ASSERT_TRUE(readPng(frame, &pictures[k])) << frame;
    }
    ASSERT_EQ(pictures[0].samples.size(), pictures[1].samples.size());
    double sum = 0;
    for (size_t i = 0; i < pictures[0].samples.size(); ++i)
      sum += std::abs(int(pictures[0].samples[i]) - int(pictures[1].samples[i]));
    const double mean = sum / static_cast<double>(pictures[0].samples.size());
    EXPECT_LT(mean, 4.0) << "second " << second;
    RecordProperty("mean_difference_at_" + std::to_string(static_cast<int>(second)), std::to_string(mean));
  }
}

// Sizes of other shapes put the very picture of the 4:3 reference into the centred 4:3
// rectangle and leave black bars around it.
TEST(Capture, OtherShapesAreLetterboxed) {
  testsupport::TempDataDir dir;
  struct Shape {
    const char* name;
    int width, height, x, y;  // frame size, and where the 320 x 240 picture lies in it
  };
  const Shape shapes[] = {{"wide", 426, 240, 53, 0}, {"tall", 320, 256, 0, 8}};
  Picture want;
  ASSERT_TRUE(readPng(std::string(REFERENCE_DIR) + "/title.png", &want));
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    char cmd[2048];
    std::snprintf(cmd, sizeof cmd,
                  "'%s' --data '%s' --out '%s/out_%s' --fps 25 --from 20 --to 20 --size %dx%d "
                  "--no-audio --quiet",
                  CAPTURE_EXE, dataRoot().c_str(), dir.dir().c_str(), s.name, s.width, s.height);
    ASSERT_EQ(run(cmd), 0) << cmd;
    Picture got;
    ASSERT_TRUE(readPng(dir.dir() + "/out_" + s.name + "/frame000000.png", &got));
    ASSERT_EQ(got.width, s.width);
    ASSERT_EQ(got.height, s.height);
    double sum = 0;
    size_t litBars = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const uint8_t* p = &got.samples[(static_cast<size_t>(y) * s.width + x) * 3];
        int rx = x - s.x, ry = y - s.y;
        if (rx >= 0 && ry >= 0 && rx < 320 && ry < 240) {
          const uint8_t* q = &want.samples[(static_cast<size_t>(ry) * 320 + rx) * 3];
          for (int k = 0; k < 3; ++k) sum += std::abs(int(p[k]) - int(q[k]));
        } else {
          litBars += p[0] || p[1] || p[2];
        }
      }
    EXPECT_LT(sum / (320.0 * 240 * 3), 2.0) << "mean difference per channel from the reference";
    EXPECT_EQ(litBars, 0u) << "bar pixels that are not black";
  }
}

TEST(Capture, WritesTheSoundtrackAsWav) {
  testsupport::TempDataDir dir;
  std::string cmd = std::string("'") + CAPTURE_EXE + "' --data '" + dataRoot() + "' --out '" + dir.dir() +
                    "/out' --fps 10 --from 1 --to 2 --size 64x48 --quiet";
  ASSERT_EQ(run(cmd), 0);
  std::ifstream wav(dir.dir() + "/out/soundtrack.wav", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  EXPECT_EQ(u32(24), 44100u);
  // Seconds 1 to 2 at 10 frames per second: 11 frames, so 1.1 s of sound, stereo 16-bit.
  EXPECT_EQ(u32(40), 44100u * 11 / 10 * 4);
  // Frames 0 .. 10 of the range were written.
  EXPECT_EQ(access((dir.dir() + "/out/frame000010.png").c_str(), R_OK), 0);
  EXPECT_NE(access((dir.dir() + "/out/frame000011.png").c_str(), R_OK), 0);
  // The music is not silence.
  size_t loud = 0;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) loud += std::abs(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)) > 1000;
  EXPECT_GT(loud, 1000u);
}

// Off a terminal (a CI log) the progress is one line per tenth of the frames, never a bar
// redrawn with carriage returns on every frame.
TEST(Capture, ProgressOffATerminalIsALineEveryTenth) {
  testsupport::TempDataDir dir;
  const std::string log = dir.dir() + "/stderr.txt";
  // 16.0 to 16.4 s at 25 frames per second: 11 frames, so each frame passes a tenth but the first.
  const std::string cmd = std::string("'") + CAPTURE_EXE + "' --data '" + dataRoot() + "' --out '" + dir.dir() +
                          "/out' --fps 25 --from 16 --to 16.4 --size 160x120 --no-audio 2>'" + log + "'";
  ASSERT_EQ(run(cmd), 0) << cmd;
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  std::vector<std::string> progress;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    if (line.find('%') != std::string::npos) progress.push_back(line);
  }
  ASSERT_EQ(progress.size(), 10u) << text;
  EXPECT_EQ(progress.front(), "capture:  18%  frame 2 of 11  16.04 s");
  EXPECT_EQ(progress.back(), "capture: 100%  frame 11 of 11  16.40 s");
  // --quiet: no progress at all.
  ASSERT_EQ(run(std::string("'") + CAPTURE_EXE + "' --data '" + dataRoot() + "' --out '" + dir.dir() +
                "/quiet' --fps 25 --from 16 --to 16.1 --size 160x120 --no-audio --quiet 2>'" + log + "'"),
            0);
  std::ifstream quiet(log);
  const std::string quietText((std::istreambuf_iterator<char>(quiet)), std::istreambuf_iterator<char>());
  EXPECT_EQ(quietText.find('%'), std::string::npos) << quietText;
}

TEST(Capture, BadOptionsAreRefused) {
  const char* bad[] = {"--fps 0", "--fps x", "--size 10", "--from 5 --to 2", "--bogus"};
  for (const char* b : bad) EXPECT_EQ(run(std::string("'") + CAPTURE_EXE + "' " + b + " 2>/dev/null"), 2) << b;
}

}  // namespace
