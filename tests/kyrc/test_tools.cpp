// The command-line tools: kyrc compiles, refuses with the file and the JSON path, answers
// --help and --version; kyrinspect prints a compiled scene and reports damage by place.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "kyrcompile.h"
#include "kyrcwrite.h"
#include "kyrwriter.h"
#include "support/command.h"
#include "support/testsupport.h"

namespace {

const std::string KYRC = KYRC_PATH;
const std::string KYRINSPECT = KYRINSPECT_PATH;

// Appending 2>&1 puts stderr in the captured text as well, so refusals can be checked there. The
// tests compare the result against exit codes 0, 1 and 2.
int run(const std::string& cmd, std::string& out) { return testsupport::runCommand(cmd + " 2>&1", out); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The scene has one material, one mesh, one camera and one light, matching the inspector's
// expected summary line. The rotation track has two keys, frame 0 at 0 and frame 90 at 120.
const char* SCENE = R"({"length": 90,
  "materials": {"m": {"texture": "wood.jpg"}},
  "nodes": [
    {"name": "spin", "mesh": {"primitive": "torus"}, "material": "m",
     "tracks": {"rotation": [{"frame": 0, "value": 0}, {"frame": 90, "value": 120}]}},
    {"name": "cam", "camera": {"position": [0, -8, 3], "target": [0, 0, 0], "fov": 50}},
    {"name": "sun", "light": {"position": [1, 2, 3]}}]})";

TEST(Tools, HelpAndVersion) {
  std::string out;
  // Each tool must answer --help and --version with status 0. It must give 2 for a missing file
  // argument and for an unknown option.
  for (const std::string& tool : {KYRC, KYRINSPECT}) {
    EXPECT_EQ(run(tool + " --help", out), 0);
    EXPECT_TRUE(has(out, "usage: ")) << out;
    EXPECT_EQ(run(tool + " --version", out), 0);
    EXPECT_TRUE(has(out, " (Zorvan demo system tools)")) << out;
    EXPECT_EQ(run(tool, out), 2) << "no file";
    EXPECT_EQ(run(tool + " --nonsense x", out), 2);
  }
}

TEST(Tools, CompileAndInspect) {
  testsupport::TempDataDir dir;
  // The temporary ofstream is closed at the end of the statement, so the file is complete before
  // kyrc reads it.
  std::ofstream(dir.data("scene.json")) << SCENE;
  std::string out;
  ASSERT_EQ(run(KYRC + " " + dir.data("scene.json"), out), 0) << out;
  EXPECT_TRUE(has(out, "kyrc: wrote " + dir.data("scene.kyr") + ": ")) << out;
  ASSERT_EQ(run(KYRINSPECT + " --keys " + dir.data("scene.kyr"), out), 0) << out;
  // 14400 ticks over 90 frames is 160 ticks a frame. In the last line, w 0.5 and z -0.866025 are
  // cos 60 and -sin 60 degrees, half of the final key's 120.
  for (const char* line :
       {"scene: loop 90 frames (14400 ticks), 1 materials, 1 meshes, 1 cameras, 1 lights\n",
        "      colour map picture \"wood.jpg\"\n",
        "  objects[0]: 561 vertices, 1024 triangles, face normals, vertex normals, texture coordinates through faces, "
        "material 0\n",
        "    \"spin\" mesh objects[0]\n", "        rotation: TCB, 2 keys, frames 0 to 90\n",
        "        eye (0 -8 3) target (0 0 0) fov 50 degrees roll 0 degrees\n",
        "        stored (1 -3 -2), shown at (1 2 3)\n", "          frame 90: w 0.5 x 0 y 0 z -0.866025"})
    EXPECT_TRUE(has(out, line)) << "missing: " << line << "\nin:\n" << out;
  // -q: no progress; -o: another name.
  ASSERT_EQ(run(KYRC + " -q -o " + dir.data("other.kyr") + " " + dir.data("scene.json"), out), 0) << out;
  // With -q, a successful compile prints nothing, not even the wrote line.
  EXPECT_EQ(out, "");
  // Equal bytes from the two runs show that compiling is repeatable and that -o changes only the
  // output name.
  std::ifstream a(dir.data("scene.kyr"), std::ios::binary), b(dir.data("other.kyr"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}))
      << "the same source gives the same bytes";
}

TEST(Tools, CompilerRefusalsNameTheFileAndPlace) {
  testsupport::TempDataDir dir;
  std::ofstream(dir.data("bad.json")) << R"({"nodes": [{"mesh": {"primitive": "cube", "size": [1, 0, 1]}}]})";
  std::string out;
  EXPECT_EQ(run(KYRC + " " + dir.data("bad.json"), out), 1);
  // The refusal gives the file path, then the JSON path of the bad value, then the reason. Here
  // the reason is the zero middle side.
  EXPECT_EQ(out, dir.data("bad.json") + ": nodes[0].mesh.size: the sides must be above 0\n");
  EXPECT_EQ(run(KYRC + " " + dir.data("missing.json"), out), 1);
  EXPECT_EQ(out, dir.data("missing.json") + ": cannot read: No such file or directory\n");
  // Naming the input as the output is a usage error (2), not a compile error (1).
  EXPECT_EQ(run(KYRC + " -o " + dir.data("bad.json") + " " + dir.data("bad.json"), out), 2);
}

TEST(Tools, CompilerRefusesAFileLargerThanTheEngineReads) {
  testsupport::TempDataDir dir;
  // Eight spheres of 40,401 vertices: each some 2.3 MB.
  std::string nodes;
  // Eight meshes of about 2.3 MB come to some 18 MB, above the 16777216 bytes the message names.
  // Even with -q the refusal is printed.
  for (int i = 0; i < 8; i++)
    nodes += std::string(i ? "," : "") + R"({"mesh": {"primitive": "sphere", "segments": 400, "rings": 100}})";
  std::ofstream(dir.data("huge.json")) << "{\"nodes\": [" + nodes + "]}";
  std::string out;
  EXPECT_EQ(run(KYRC + " -q " + dir.data("huge.json"), out), 1);
  EXPECT_TRUE(has(out, dir.data("huge.json") + ": the scene file would be ")) << out;
  EXPECT_TRUE(has(out, " bytes; the engine reads files of at most 16777216 bytes")) << out;
}

// Damaged files: the inspector names the place and exits with 1; an unreadable one gives 2.
TEST(Tools, InspectorReportsDamageByPlace) {
  testsupport::TempDataDir dir;
  kyrc_output compiled;
  std::string error;
  // Compiling in process keeps lay, which holds the offsets of faces, child arrays, nodes and the
  // scene inside the image. The damage cases write at those offsets.
  ASSERT_TRUE(kyrc_compileText(SCENE, "scene.json", "", compiled, error)) << error;
  kyrw_scene scene;
  kyrc_toWriter(compiled.scene, scene);
  kyrw_image img;
  kyrw_layout lay;
  ASSERT_TRUE(kyrw_build(scene, &img, &error, &lay)) << error;
  struct damage {
    const char* name;
    std::function<void(kyrw_image&)> apply;
    std::string place;
  };
  // faceIndex writes 99999 four bytes into the first face record, and the expected place is
  // faces[1]. cycle points the first child array back at node 0. rootOutside points the root near
  // 0x7FFFFF00, far past any file of at most 16777216 bytes.
  const damage cases[] = {
      {"faceIndex", [&](kyrw_image& i) { i.put32(lay.faces[0] + 4, 99999); }, "objects[0].faces[1]"},
      {"cycle", [&](kyrw_image& i) { i.repoint(lay.childArrays[0], lay.nodes[0]); }, "nodes[0].children[0]"},
      {"rootOutside", [&](kyrw_image& i) { i.repoint(lay.scene, 0x7FFFFF00); }, "scene.root"},
  };
  std::string out;
  for (const damage& d : cases) {
    // Each case damages its own copy, so earlier cases leave no damage behind for later ones.
    kyrw_image broken = img;
    d.apply(broken);
    std::vector<uint8_t> bytes = kyrw_container(broken);
    std::string path = dir.data(std::string(d.name) + ".kyr");
    ASSERT_TRUE(kyrw_writeFile(path, bytes));
    EXPECT_EQ(run(KYRINSPECT + " " + path, out), 1) << d.name;
    EXPECT_TRUE(has(out, "damage (")) << out;
    EXPECT_TRUE(has(out, "\n  " + d.place + ": ")) << d.name << ":\n" << out;
    // Truncated anywhere: still a clear refusal.
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(kyrw_writeFile(path, bytes));
    EXPECT_EQ(run(KYRINSPECT + " " + path, out), 1) << d.name;
    EXPECT_TRUE(has(out, "  container: ")) << out;
  }
  // A file that cannot be read at all exits with 2, unlike the 1 for a damaged file.
  EXPECT_EQ(run(KYRINSPECT + " " + dir.data("nothing.kyr"), out), 2);
  EXPECT_TRUE(has(out, "nothing.kyr: cannot read: ")) << out;
}

}  // namespace
