// soundtrack: renders the show's music from its score and writes it as Ogg Vorbis.
//   soundtrack SCORE OUT.ogg [--quality Q] [--raw OUT.f32]
// Prints the section table (bars and times) it rendered. The output is the same bytes for
// the same score: fixed stream serial number, fixed noise seed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oggenc.h"
#include "score.h"
#include "synth.h"

int main(int argc, char** argv) {
  const char* scorePath = nullptr;
  const char* outPath = nullptr;
  const char* rawPath = nullptr;
  float quality = 0.3f;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--quality") && i + 1 < argc) quality = (float)std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--raw") && i + 1 < argc) rawPath = argv[++i];
    else if (!scorePath) scorePath = argv[i];
    else if (!outPath) outPath = argv[i];
    else scorePath = nullptr, outPath = nullptr, i = argc;
  }
  if (!scorePath || !outPath) {
    std::fprintf(stderr, "usage: soundtrack SCORE OUT.ogg [--quality Q] [--raw OUT.f32]\n");
    return 2;
  }
  score_t score;
  std::string error;
  if (!score_load(scorePath, &score, &error)) {
    std::fprintf(stderr, "soundtrack: %s: %s\n", scorePath, error.c_str());
    return 1;
  }
  const int rate = 44100;
  std::vector<float> pcm;
  synth_render(score, rate, &pcm);
  const int64_t frames = (int64_t)pcm.size() / 2;

  if (rawPath) {
    std::vector<uint8_t> raw(pcm.size() * sizeof(float));
    std::memcpy(raw.data(), pcm.data(), raw.size());
    if (!oggenc_writeFile(rawPath, raw)) {
      std::fprintf(stderr, "soundtrack: cannot write %s\n", rawPath);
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
  std::string tmp = std::string(outPath) + ".part";
  if (!oggenc_writeFile(tmp.c_str(), bytes) || std::rename(tmp.c_str(), outPath) != 0) {
    std::remove(tmp.c_str());
    std::fprintf(stderr, "soundtrack: cannot write %s\n", outPath);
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
