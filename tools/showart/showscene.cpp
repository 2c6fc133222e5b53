// showscene: writes the choreography of VELSPIRE's three documents as DZN sources.
//   showscene OUT-DIR                                   writes scene1.json, scene2.json, scene3.json
//   showscene --preview SCENE FRAME PICTURES OUT.png    sketches one frame in software
#include <cstdio>
#include <string>

#include "common/file.h"
#include "common/options.h"
#include "dznsource.h"
#include "pngio.h"
#include "preview.h"
#include "scenes.h"

using namespace showart;

// Picks the document by number: 1 and 2 give the first two scenes and any other value gives the
// third, so callers keep n within 1 to 3. Each call builds the whole choreography afresh.
static choreographyt scene(long n) { return n == 1 ? scenes_scene1() : n == 2 ? scenes_scene2() : scenes_scene3(); }

int main(int argc, char** argv) {
  bool preview = false;
  const tools::tooldeft tool = {
      "showscene",
      "OUT-DIR | --preview SCENE FRAME PICTURES OUT.png",
      "Writes the choreography of VELSPIRE's three documents as DZN sources OUT-DIR/scene1.json,\n"
      "scene2.json and scene3.json. With --preview, sketches frame FRAME of scene SCENE (1 to 3)\n"
      "in software from the pictures in the folder PICTURES and writes it to OUT.png.",
      {
          {"preview", 'p', nullptr, "sketch one frame instead",
           [&](const char*) { return preview = true, std::string(); }},
      },
      1,
      4,
  };
  std::vector<std::string> operands;
  // Any status other than OPTIONS_CONTINUE ends the run and is returned unchanged as the exit
  // code.
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  std::string error;
  if (preview) {
    long n = 0;
    double frame = 0;
    // Usage errors exit with 2 and failed work with 1. Preview needs exactly four operands, a
    // whole scene number from 1 to 3 and a numeric frame.
    if (operands.size() != 4 || !tools::parseInteger(operands[0].c_str(), &n) || n < 1 || n > 3 ||
        !tools::parseNumber(operands[1].c_str(), &frame)) {
      std::fprintf(stderr, "showscene: --preview takes SCENE (1 to 3), FRAME, PICTURES and OUT.png\n");
      return 2;
    }
    canvast c;
    // The frame is parsed as a double and narrowed to float. Both calls report into the same error
    // string, and the picture is written only if the sketch succeeded.
    if (!preview_frame(scene(n), float(frame), operands[2], &c, &error) ||
        !writePicture(operands[3], c, PNG_RGB, 0, &error)) {
      std::fprintf(stderr, "showscene: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  // Without --preview, the only operand is the output folder.
  if (operands.size() != 1) {
    std::fprintf(stderr, "showscene: give one OUT-DIR\n%s\n", tools::usageLine(tool).c_str());
    return 2;
  }
  // The scenes are written in order and the loop stops at the first failure, so the files of
  // earlier scenes stay written.
  for (int n = 1; n <= 3; n++) {
    std::string path = operands[0] + "/scene" + std::to_string(n) + ".json";
    if (!tools::writeFile(path, dznsource_write(scene(n)), &error)) {
      std::fprintf(stderr, "showscene: cannot write %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}
