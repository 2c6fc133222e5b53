// soundtrack: renders the show's music from its score and writes it as Ogg Vorbis.
//   soundtrack [--quality Q] [--raw OUT.f32] SCORE OUT.ogg
// Prints the section table (bars and times) it rendered. The output is the same bytes for
// the same score: fixed stream serial number, fixed noise seed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file.h"
#include "common/options.h"
#include "common/progress.h"
#include "oggenc.h"
#include "score.h"
#include "synth.h"

int main(int argc, char** argv) {
  const char* rawPath = nullptr;
  float quality = 0.3f;
  const tools::tooldeft tool = {
      "soundtrack",
      "SCORE OUT.ogg",
      "Renders the score SCORE (content/music/) with the show's own synthesizer and writes it as\n"
      "Ogg Vorbis to OUT.ogg, then prints the section table it rendered. The same score always\n"
      "gives the same bytes.",
      {
          {"quality", 0, "Q", "variable bit rate quality, -0.1 to 1 (default 0.3)",
           [&](const char* v) -> std::string {
             double q = 0;
             if (!tools::parseNumber(v, &q) || q < -0.1 || q > 1) return "takes a number from -0.1 to 1";
             quality = float(q);
             return "";
           }},
          {"raw", 0, "OUT.f32", "also write the samples as raw 32-bit floats, interleaved stereo",
           [&](const char* v) { return rawPath = v, std::string(); }},
      },
      2,
      2,
  };
  std::vector<std::string> operands;
  int status = tools::parseOptions(tool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  const char* scorePath = operands[0].c_str();
  const char* outPath = operands[1].c_str();
  score_t score;
  std::string error;
  if (!score_load(scorePath, &score, &error)) {
    std::fprintf(stderr, "soundtrack: %s: %s\n", scorePath, error.c_str());
    return 1;
  }
  const int rate = 44100;
  std::vector<float> pcm;
  tools::progresst bar = tools::progressStart("soundtrack");
  synth_render(score, rate, &pcm, [&](double done) { tools::progressUpdate(&bar, done, "rendering"); });
  tools::progressEnd(&bar);
  const int64_t frames = (int64_t)pcm.size() / 2;

  if (rawPath) {
    if (!tools::writeFile(rawPath, pcm.data(), pcm.size() * sizeof(float), &error)) {
      std::fprintf(stderr, "soundtrack: cannot write %s: %s\n", rawPath, error.c_str());
      return 1;
    }
  }

  oggenc_optionst options;
  options.quality = quality;
  options.title = score.title;
  std::vector<uint8_t> bytes;
  if (!oggenc_encode(pcm.data(), frames, options, &bytes, &error)) {
    std::fprintf(stderr, "soundtrack: %s\n", error.c_str());
    return 1;
  }
  // Written beside the target and renamed, so a failed run never leaves half a file.
  if (!tools::writeFile(outPath, bytes, &error)) {
    std::fprintf(stderr, "soundtrack: cannot write %s: %s\n", outPath, error.c_str());
    return 1;
  }

  std::printf("soundtrack: %s: %d bars at %g BPM, %lld frames (%.3f s), %zu bytes\n",
              score.title.c_str(), score_totalBars(score), score.tempo, (long long)frames,
              (double)frames / rate, bytes.size());
  for (const score_sectiont& s : score.sections)
    std::printf("  %-12s bars %3d-%3d  %7.3f s - %7.3f s\n", s.name.c_str(), s.firstBar + 1,
                s.firstBar + s.bars, score_barTime(score, s.firstBar),
                score_barTime(score, s.firstBar + s.bars));
  return 0;
}
