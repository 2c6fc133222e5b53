// dznc: compiles a JSON animation source into a DZN document.
//   dznc [-q] [-o OUTPUT.dzn] SOURCE.json
// The output defaults to the source's name with the extension .dzn. Progress and warnings go
// to standard error; an error names the source file and the JSON path, and the exit status
// is 1 (2 for bad arguments or an unwritable output, 3 when the compiled document fails the
// player's checks (format/dzncheck.h) or holds a bitmap that does not decode, which would be
// a fault of the compiler).
#include <cstdio>
#include <string>

#include "common/file.h"
#include "common/options.h"
#include "dzncompile.h"
#include "dznreader.h"

int main(int argc, char** argv) {
  std::string output;
  bool quiet = false;
  const tools::tooldeft tool = {
      "dznc",
      "SOURCE.json",
      "Compiles a readable JSON animation source (bitmaps from PNG or JPEG, shapes, sprites,\n"
      "tweens; docs/dzn-source.md) into a DZN document. Progress and warnings go to standard\n"
      "error. Exit status: 1 for a faulty source, 2 for bad arguments or an unwritable output.",
      {
          {"output", 'o', "OUTPUT.dzn", "where to write (default: SOURCE with the extension .dzn)",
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
  if (output.empty()) output = tools::withExtension(source, ".dzn");
  if (output == source) {
    std::fprintf(stderr, "%s: the output would overwrite the source; give -o\n", source.c_str());
    return 2;
  }
  dznc_options options;
  if (!quiet) options.progress = [](const std::string& line) { std::fprintf(stderr, "dznc: %s\n", line.c_str()); };
  dznc_output out;
  std::string error;
  if (!dznc_compileFile(source, out, error, options)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (const std::string& w : out.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
  std::vector<uint8_t> bytes = dznw_serialize(out.doc);
  // The engine reads a file in one call of at most 16 MiB.
  if (bytes.size() > 16777216) {
    std::fprintf(stderr, "%s: the document would be %zu bytes; the engine reads files of at most 16777216 bytes\n",
                 source.c_str(), bytes.size());
    return 1;
  }
  // The compiled file must pass the checks the player makes, and every bitmap must decode:
  // a failure is a fault of the compiler.
  dznr_file check;
  if (!dznr_read(bytes.data(), bytes.size(), check)) {
    std::fprintf(stderr, "%s: internal error, the compiled document would be refused: %s\n", source.c_str(),
                 check.errors[0].c_str());
    return 3;
  }
  for (size_t i = 0; i < check.bitmapInfo.size(); i++)
    if (!check.bitmapInfo[i].decodes) {
      std::fprintf(stderr, "%s: internal error, bitmap %zu of the compiled document does not decode\n", source.c_str(),
                   i);
      return 3;
    }
  if (!tools::writeFile(output, bytes, &error)) {
    std::fprintf(stderr, "%s: cannot write: %s\n", output.c_str(), error.c_str());
    return 2;
  }
  if (!quiet)
    std::fprintf(stderr, "dznc: wrote %s: %zu bytes, %zu bitmaps, %zu shapes, %zu timelines, %zu frames\n",
                 output.c_str(), bytes.size(), out.doc.bitmaps.size(), out.doc.shapes.size(), out.doc.movies.size(),
                 out.doc.movies[0].frames.size());
  return 0;
}
