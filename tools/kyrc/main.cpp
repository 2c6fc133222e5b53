// kyrc: compiles a JSON scene source into a 3D scene file.
//   kyrc [-q] [-o OUTPUT.kyr] SOURCE.json
// The output defaults to the source's name with the extension .kyr. Progress and warnings go
// to standard error; an error names the source file and the JSON path, and the exit status is
// 1 (2 for bad arguments or an unwritable output, 3 when the compiled file fails the engine's
// own checks, which would be a fault of the compiler).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/options.h"
#include "format/kyrcheck.h"
#include "kyrcompile.h"
#include "kyrcwrite.h"

int main(int argc, char** argv) {
  std::string output;
  bool quiet = false;
  const tools::tooldeft tool = {
      "kyrc",
      "SOURCE.json",
      "Compiles a readable JSON 3D scene (node tree, tracks, cameras, lights, materials, built-in\n"
      "primitives and models imported with Assimp; docs/kyr-source.md) into a scene file that the\n"
      "engine's checks pass. Progress and warnings go to standard error. Exit status: 1 for a\n"
      "faulty source or model, 2 for bad arguments or an unwritable output.",
      {
          {"output", 'o', "OUTPUT.kyr", "where to write (default: SOURCE with the extension .kyr)",
           [&](const char* v) { return output = v, std::string(); }},
          {"quiet", 'q', nullptr, "no progress lines", [&](const char*) { return quiet = true, std::string(); }},
      },
      1,
      1,
  };
  std::vector<std::string> operands;
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  const std::string& source = operands[0];
  if (output.empty()) output = tools::withExtension(source, ".kyr");
  if (output == source) {
    std::fprintf(stderr, "%s: the output would overwrite the source; give -o\n", source.c_str());
    return 2;
  }
  kyrc_options options;
  // On a terminal, a line that counts up while a model file is read (large ones take a while).
  static bool reading = false;
  auto endReading = [] {
    if (reading) std::fprintf(stderr, "\r\033[K");
    reading = false;
  };
  if (!quiet) {
    options.progress = [endReading](const std::string& line) {
      endReading();
      std::fprintf(stderr, "kyrc: %s\n", line.c_str());
    };
    if (isatty(STDERR_FILENO))
      options.reading = [](const std::string& file, float fraction) {
        static int shown = -1;
        const int percent = int(fraction * 100);
        if (reading && percent == shown) return;
        std::fprintf(stderr, "\rkyrc: reading %s: %3d%%", file.c_str(), percent);
        shown = percent;
        reading = true;
      };
  }
  kyrc_output out;
  std::string error;
  bool compiled = kyrc_compileFile(source, out, error, options);
  endReading();
  if (!compiled) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : out.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  kyrw_scene scene;
  kyrc_toWriter(out.scene, scene);
  std::vector<uint8_t> bytes;
  if (!kyrw_serialize(scene, &bytes, &error)) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), error.c_str());
    return 1;
  }
  if (bytes.size() > KYRC_MAX_FILE) {
    std::fprintf(stderr, "%s: the scene file would be %zu bytes; the engine reads files of at most %d bytes\n",
                 source.c_str(), bytes.size(), int(KYRC_MAX_FILE));
    return 1;
  }
  // The compiled file must pass the same checks the engine makes when it loads a scene.
  std::vector<kyr_fault> faults;
  if (!kyr_checkFile(bytes.data(), bytes.size(), &faults)) {
    std::fprintf(stderr, "%s: internal error, the compiled scene is damaged: %s\n", source.c_str(),
                 faults.empty() ? "?" : kyr_faultText(faults[0]).c_str());
    return 3;
  }
  if (!tools::writeFile(output, bytes, &error)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), error.c_str());
    return 2;
  }
  if (!quiet) {
    size_t verts = 0, faces = 0;
    for (const kyrc_mesh& m : out.scene.meshes) verts += m.verts.size(), faces += m.faces.size() / 3;
    std::fprintf(stderr, "kyrc: wrote %s: %zu bytes, %zu nodes, %zu meshes (%zu vertices, %zu triangles), %zu materials, %zu cameras, %zu lights\n",
                 output.c_str(), bytes.size(), out.scene.nodes.size(), out.scene.meshes.size(), verts, faces,
                 out.scene.materials.size(), scene.cameras.size(), scene.lights.size());
  }
  return 0;
}
