// The kyrtrace tool: its output lines are a contract, checked here line by line; options,
// and errors said on standard error with the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kyrwriter.h"
#include "support/kyrscenes.h"
#include "support/testsupport.h"

namespace {

// Exit status, standard output and standard error of one kyrtrace run; status is -1 when the
// process could not be started or did not exit normally.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs kyrtrace through the shell with standard error sent to kyrtrace.err in the working
// directory. Standard output is read to its end before pclose, so the child cannot block on a full
// pipe while pclose waits for it.
Outcome run(const std::string& args) {
  const std::string errFile = "kyrtrace.err";
  // The arguments go into the shell command unquoted, so callers single-quote scene names to keep
  // their parentheses and commas from the shell.
  FILE* p = popen((std::string(KYRTRACE_EXE) + " " + args + " 2>" + errFile).c_str(), "r");
  Outcome r{-1, "", ""};
  if (!p) return r;
  char buf[4096];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
  const int st = pclose(p);
  // A run ended by a signal gives -1, so a crash never passes for the expected 0, 2 or 255.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  // The error file is read only after pclose, once the child has finished writing; if it cannot be
  // opened, err stays empty.
  if (FILE* e = std::fopen(errFile.c_str(), "r")) {
    while ((got = std::fread(buf, 1, sizeof buf, e)) > 0) r.err.append(buf, got);
    std::fclose(e);
  }
  return r;
}

// The sixteen entries of an identity matrix in the tracer's four-decimal format, as printed for an
// untransformed object.
const char* const identity = "1.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 0.0000 0.0000 1.0000 0.0000 0.0000 0.0000 0.0000 1.0000";

}  // namespace

// Clearing the materials and giving the mesh none leaves the file with no texture names to look up
// in the data directory.
TEST(KyrTrace, PrintsEveryRendererCallOfEachFrame) {
  testsupport::TempDataDir dir;
  kyrw_scene s = kyrt_sample();
  s.materials.clear();
  s.meshes[0].material = -1;
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(kyrw_serialize(s, &bytes, &error)) << error;
  dir.write("s.kyr", std::string(bytes.begin(), bytes.end()));
  // Two times after the scene name give two blocks of lines, each opened by the camera line and
  // closed by its own end line.
  const Outcome r = run("--data " + dir.dir() + " 'scene(s.kyr,cam,0,128)' 0 1.5");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected = std::string() +
      "0.0000 camera 0.0000 -10.0000 0.0000 0.0000 0.0000 0.0000 0.0000 1.0000\n"
      "0.0000 light 0 0.0000 -5.0000 5.0000\n"
      "0.0000 object box " + identity + "\n"
      "0.0000 object lid " + identity + "\n"
      "0.0000 lightsoff\n"
      "0.0000 end\n"
      // 1.5 s: frame 15 of the 30-frame loop, the box halfway along its position and scale keys.
      "1.5000 camera 0.0000 -10.0000 0.0000 0.0000 0.0000 0.0000 0.0000 1.0000\n"
      "1.5000 light 0 0.0000 -5.0000 5.0000\n"
      "1.5000 object box 1.5000 0.0000 0.0000 0.0000 0.0000 1.5000 0.0000 0.0000 0.0000 0.0000 1.5000 0.0000 "
      "0.5000 0.0000 0.0000 1.0000\n"
      "1.5000 object lid 1.5000 0.0000 0.0000 0.0000 0.0000 1.5000 0.0000 0.0000 0.0000 0.0000 1.5000 0.0000 "
      "0.5000 0.0000 0.0000 1.0000\n"
      "1.5000 lightsoff\n"
      "1.5000 end\n";
  EXPECT_EQ(r.out, expected);

  // A camera name the scene does not hold draws nothing.
  const Outcome other = run("--data " + dir.dir() + " 'scene(s.kyr,nobody,3,64)' 0.25");
  ASSERT_EQ(other.status, 0) << other.err;
  // An unknown camera is not an error: the status stays 0 and the frame holds only its end line.
  EXPECT_EQ(other.out, "0.2500 end\n");
}

// Usage errors exit with 2 before anything is printed on standard output; a file the loader
// refuses exits with 255, and the loader's message names its place.
TEST(KyrTrace, OptionsAndErrors) {
  testsupport::TempDataDir dir;
  Outcome r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: kyrtrace"), std::string::npos);
  EXPECT_NE(r.out.find("--data"), std::string::npos);
  r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("kyrtrace"), std::string::npos);
  r = run("'video(a.dv,128)' 0");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("not a scene name"), std::string::npos) << r.err;
  r = run("'scene(s.kyr,cam,0,128)' soon");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("soon: not a time"), std::string::npos) << r.err;
  r = run("--data " + dir.dir() + " 'scene(missing.kyr,cam,0,128)' 0");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("loadkyr(19)"), std::string::npos) << r.err;
}
