// dznc: compiles a JSON animation source into a DZN document.
//   dznc [-o OUTPUT] SOURCE.json
// The output defaults to the source's name with the extension .dzn. Progress and warnings go
// to standard error; an error names the source file and the JSON path, and the exit status
// is 1 (2 for bad arguments or an unwritable output, 3 when the compiled document fails the
// inspector's checks, which would be a fault of the compiler).
#include <cstdio>
#include <cstring>
#include <string>

#include "dzncompile.h"
#include "dznreader.h"

int main(int argc, char** argv) {
  std::string source, output;
  bool quiet = false;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
      output = argv[++i];
    } else if (!std::strcmp(argv[i], "-q")) {
      quiet = true;
    } else if (argv[i][0] == '-' || !source.empty()) {
      source.clear();
      break;
    } else {
      source = argv[i];
    }
  }
  if (source.empty()) {
    std::fprintf(stderr, "usage: dznc [-q] [-o OUTPUT.dzn] SOURCE.json\n");
    return 2;
  }
  if (output.empty()) {
    size_t dot = source.find_last_of('.');
    size_t slash = source.find_last_of('/');
    output = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? source.substr(0, dot) : source) +
             ".dzn";
  }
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
  // The compiled file must pass the same checks as any file the inspector reads.
  dznr_file check;
  if (!dznr_read(bytes.data(), bytes.size(), check)) {
    std::fprintf(stderr, "%s: internal error, the compiled document is damaged: %s\n", source.c_str(),
                 check.errors[0].c_str());
    return 3;
  }
  if (!dznw_writeFile(output, bytes)) {
    std::fprintf(stderr, "%s: cannot write\n", output.c_str());
    return 2;
  }
  if (!quiet)
    std::fprintf(stderr, "dznc: wrote %s: %zu bytes, %zu bitmaps, %zu shapes, %zu timelines, %zu frames\n",
                 output.c_str(), bytes.size(), out.doc.bitmaps.size(), out.doc.shapes.size(), out.doc.movies.size(),
                 out.doc.movies[0].frames.size());
  return 0;
}
