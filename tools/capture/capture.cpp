// capture: renders the show frame by frame at a fixed rate without a display or a sound
// card, through the same modules and OpenGL renderer as velspire. The music clock is
// replaced by the frame clock, so every frame is exactly on time. Writes numbered PNG
// frames and a WAV of the decoded soundtrack, or, with --no-write, only times the frames.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "system/mainprog.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "player/dzn.h"
#include "render/letterbox.h"
#include "render/record/record.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "sound/vorbis.h"
#include "system/startup.h"
#include "video/video.h"

namespace {

struct Options {
  std::string dataDir = ".";   // the folder that holds data/
  std::string outDir = "capture";
  double fps = 50.0;
  double from = 0.0;
  double to = -1.0;  // < 0: to the end of the show
  int width = 640, height = 480;
  bool write = true;
  bool audio = true;
  bool stats = false;
  bool progress = true;
};

Options opt;

// The frame clock: the show time of the frame being drawn.
long frameIndex = 0;
double frameTime = 0.0;
bool stopRequested = false;

// The video system's own table: the capture's video table calls through to it.
const video_Interfacet* videoModule = nullptr;
const renderert* glRenderer = nullptr;

std::vector<uint8_t> pixels;   // B, G, R, A rows from GetBuffer, bottom row first
std::vector<uint8_t> rgbRows;  // R, G, B rows, top row first, for PNG
std::vector<double> frameMillis;
double frameStarted = 0.0;
long framesWritten = 0;
long totalFrames = 0;  // frames in the range, for the progress bar (0 while unknown)

void usage() {
  std::fprintf(stderr,
               "usage: capture [options]\n"
               "  --data DIR      folder holding data/ (default: .)\n"
               "  --out DIR       output folder (default: capture)\n"
               "  --fps N         frames per second (default 50)\n"
               "  --from S        first second of the show to write (default 0)\n"
               "  --to S          last second (default: the end of the show)\n"
               "  --size WxH      frame size (default 640x480); the 640x480 canvas is scaled into\n"
               "                  the largest centred 4:3 rectangle, black bars around it\n"
               "  --no-write      render and time the frames, write no files\n"
               "  --no-audio      write no WAV\n"
               "  --stats         print frame-time statistics at the end\n"
               "  --quiet         no progress bar\n");
}

bool parseNumber(const char* s, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s, &end);
  if (errno || end == s || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool parseArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "capture: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--data") {
      const char* v = value("--data");
      if (!v) return false;
      opt.dataDir = v;
    } else if (a == "--out") {
      const char* v = value("--out");
      if (!v) return false;
      opt.outDir = v;
    } else if (a == "--fps" || a == "--from" || a == "--to") {
      const char* v = value(a.c_str());
      double d;
      if (!v || !parseNumber(v, &d)) {
        std::fprintf(stderr, "capture: %s takes a number\n", a.c_str());
        return false;
      }
      if (a == "--fps") {
        if (d <= 0 || d > 1000) {
          std::fprintf(stderr, "capture: --fps must lie in (0, 1000]\n");
          return false;
        }
        opt.fps = d;
      } else if (a == "--from") {
        opt.from = d;
      } else {
        opt.to = d;
      }
    } else if (a == "--size") {
      const char* v = value("--size");
      int w = 0, h = 0;
      char extra;
      if (!v || std::sscanf(v, "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096) {
        std::fprintf(stderr, "capture: --size takes WxH, each side 16 to 4096\n");
        return false;
      }
      opt.width = w;
      opt.height = h;
    } else if (a == "--no-write") {
      opt.write = false;
    } else if (a == "--no-audio") {
      opt.audio = false;
    } else if (a == "--stats") {
      opt.stats = true;
    } else if (a == "--quiet") {
      opt.progress = false;
    } else if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else {
      std::fprintf(stderr, "capture: unknown option %s\n", a.c_str());
      usage();
      return false;
    }
  }
  if (opt.from < 0 || (opt.to >= 0 && opt.to < opt.from)) {
    std::fprintf(stderr, "capture: the time range must satisfy 0 <= from <= to\n");
    return false;
  }
  return true;
}

bool inRange(double t) { return t + 1e-9 >= opt.from && (opt.to < 0 || t <= opt.to + 1e-9); }

// ---- the frame clock: a sound output that plays nothing ------------------------------------
// A sound-output table of its own in place of the module's: it opens no audio device, and
// its stream time is the show time of the frame being drawn, which moves on by one frame
// each time the capture's showFrame has shown a frame.

void clockInit() {}
void clockFree() {}
ssab_streamt* clockStart(vorbis_streamt*) {
  static int token;
  return reinterpret_cast<ssab_streamt*>(&token);
}
void clockStop(ssab_streamt*) {}
double clockTime(ssab_streamt*) { return frameTime; }
void clockSkip(ssab_streamt*, int) {}

const ssab_Interfacet frameClock = {
    clockInit,   // initSystem
    clockFree,   // freeSystem
    clockStart,  // startStream
    clockStop,   // stopStream
    clockTime,   // getStreamTime
    clockSkip,   // setStreamTime
};

// ---- output --------------------------------------------------------------------------------

bool writePng(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::fprintf(stderr, "capture: PNG encoding failed for %s\n", path.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, opt.width, opt.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < opt.height; ++y) png_write_row(png, &rgbRows[static_cast<size_t>(y) * opt.width * 3]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

void progressBar() {
  if (!opt.progress || totalFrames <= 0) return;
  int pct = static_cast<int>(100.0 * static_cast<double>(framesWritten) / static_cast<double>(totalFrames));
  pct = std::min(pct, 100);
  char bar[41];
  int filled = pct * 40 / 100;
  for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : '.';
  bar[40] = 0;
  std::fprintf(stderr, "\rcapture [%s] %3d%%  frame %ld  %.2f s", bar, pct, framesWritten, frameTime);
  std::fflush(stderr);
}

// Replaces the video system's showFrame: reads the finished frame back, writes it, then
// presents it and moves the frame clock on.
void captureShowFrame() {
  if (inRange(frameTime)) {
    if (opt.write) {
      // GetBuffer counts from the canvas rectangle's corner: step back over the bars to read
      // the whole frame.
      kyr_rectt canvas = kyr_canvasRect(opt.width, opt.height, 640, 480);
      glRenderer->GetBuffer(-canvas.x, -kyr_rectBottom(canvas, opt.height), opt.width,
                            opt.height, pixels.data());
      for (int y = 0; y < opt.height; ++y) {
        const uint8_t* src = &pixels[static_cast<size_t>(opt.height - 1 - y) * opt.width * 4];
        uint8_t* dst = &rgbRows[static_cast<size_t>(y) * opt.width * 3];
        for (int x = 0; x < opt.width; ++x) {
          dst[3 * x] = src[4 * x + 2];
          dst[3 * x + 1] = src[4 * x + 1];
          dst[3 * x + 2] = src[4 * x];
        }
      }
      char name[32];
      std::snprintf(name, sizeof name, "/frame%06ld.png", framesWritten);
      if (!writePng(opt.outDir + name)) std::exit(1);
    }
    videoModule->showFrame();
    double now = plat_monotonicSeconds();
    frameMillis.push_back((now - frameStarted) * 1000.0);
    ++framesWritten;
    progressBar();
  } else {
    videoModule->showFrame();
  }
  ++frameIndex;
  frameTime = static_cast<double>(frameIndex) / opt.fps;
  if (opt.to >= 0 && frameTime > opt.to + 1e-9) stopRequested = true;
  // Frames before the range are played without drawing (the player still steps every
  // timeline), so the range starts in exactly the state the full show reaches.
  interfaces.kyr = inRange(frameTime) ? glRenderer : &record_nullInterface;
  frameStarted = plat_monotonicSeconds();
}

int captureDone() { return stopRequested || videoModule->done(); }

// Decodes the whole soundtrack through the Ogg Vorbis module and writes the range as WAV.
bool writeWav(double showSeconds) {
  vorbis_streamt* s = interfaces.vorbis->initStream("velspire.ogg");
  std::vector<int16_t> block(static_cast<size_t>(VORBIS_MAX_FRAMES) * 2);
  std::vector<int16_t> all;
  bool fedAll = false;
  for (;;) {
    int n = interfaces.vorbis->getBlock(block.data(), s);
    if (n > 0) {
      all.insert(all.end(), block.begin(), block.begin() + 2 * n);
    } else if (n < 0) {
      break;
    } else if (fedAll) {
      break;  // everything fed and nothing more decodes: a stream without its last page
    } else if (interfaces.vorbis->nextBlock(s) < 0) {
      fedAll = true;
    }
  }
  interfaces.vorbis->closeStream(s);
  long first = std::lround(opt.from * SAMPLE_RATE);
  long last = static_cast<long>(all.size() / 2);
  double end = opt.to >= 0 ? opt.to + 1.0 / opt.fps : showSeconds;
  last = std::min(last, std::lround(end * SAMPLE_RATE));
  if (first > last) first = last;
  uint32_t frames = static_cast<uint32_t>(last - first);
  uint32_t bytes = frames * 4;
  std::string path = opt.outDir + "/soundtrack.wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "capture: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  auto u32 = [&](uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(SAMPLE_RATE);
  u32(SAMPLE_RATE * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  for (long i = first; i < last; ++i) {  // little-endian samples
    u16(static_cast<uint16_t>(all[2 * i]));
    u16(static_cast<uint16_t>(all[2 * i + 1]));
  }
  return std::fclose(f) == 0;
}

// Frames of a document's main timeline: the scene lasts that many 25ths of a second.
int movieFrames(designt* d) {
  moviet* main = d ? d->movies.get()[0].get() : nullptr;
  return main ? main->numFrames : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!parseArgs(argc, argv)) return 2;
  // No display is needed: SDL's offscreen driver gives a real OpenGL context.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (chdir(opt.dataDir.c_str()) != 0) {
    std::fprintf(stderr, "capture: cannot enter %s: %s\n", opt.dataDir.c_str(), std::strerror(errno));
    return 1;
  }
  for (const char* f : {"data/scene1.dzn", "data/scene2.dzn", "data/scene3.dzn", "data/velspire.ogg"}) {
    if (access(f, R_OK) != 0) {
      std::fprintf(stderr, "capture: %s/%s is missing\n", opt.dataDir.c_str(), f);
      return 1;
    }
  }
  if (opt.write && mkdir(opt.outDir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "capture: cannot make %s: %s\n", opt.outDir.c_str(), std::strerror(errno));
    return 1;
  }

  // The sound output is the frame clock (no audio device is opened), and the video system's
  // table is the capture's own copy whose showFrame writes each frame and whose done stops at
  // the end of the range.
  videoModule = video_getInterface();
  static video_Interfacet captureVideo = *videoModule;
  captureVideo.showFrame = captureShowFrame;
  captureVideo.done = captureDone;
  interfacest standIns = {};
  standIns.ssab = &frameClock;
  standIns.video = &captureVideo;
  interfaces_replace(&standIns);

  static int fileParamWord;
  systemParamst params;
  params.heapSize = 128000000;
  params.fileParam = &fileParamWord;
  initSystem(&params);

  // A window of the frame size; the renderer maps its 640 x 480 canvas onto it, letterboxed
  // when the size is not 4:3.
  interfaces.video->setMode(opt.width, opt.height, 32, 0, 32);
  interfaces.video->setCaption("VELSPIRE capture");
  glRenderer = interfaces.kyr;
  pixels.resize(static_cast<size_t>(opt.width) * opt.height * 4);
  rgbRows.resize(static_cast<size_t>(opt.width) * opt.height * 3);

  main_initScene1();
  main_initScene2();
  main_initScene3();
  double showSeconds = (movieFrames(design1) + movieFrames(design2) + movieFrames(design3)) / 25.0;
  double end = opt.to >= 0 ? std::min(opt.to, showSeconds) : showSeconds;
  totalFrames = std::max(0L, static_cast<long>(std::floor(end * opt.fps + 1e-9)) -
                                 static_cast<long>(std::ceil(opt.from * opt.fps - 1e-9)) + 1);

  oggStream = interfaces.vorbis->initStream("velspire.ogg");
  soundStream = interfaces.ssab->startStream(oggStream);
  interfaces.kyr = inRange(0.0) ? glRenderer : &record_nullInterface;
  frameStarted = plat_monotonicSeconds();
  main_scene1();
  main_scene2();
  main_scene3();
  interfaces.ssab->stopStream(soundStream);
  interfaces.vorbis->closeStream(oggStream);
  interfaces.kyr = glRenderer;
  if (opt.progress) std::fputc('\n', stderr);

  bool ok = true;
  if (opt.write && opt.audio) ok = writeWav(showSeconds);

  if (opt.stats && !frameMillis.empty()) {
    std::vector<double> sorted = frameMillis;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) {
      size_t i = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size()))) - 1;
      return sorted[std::min(i, sorted.size() - 1)];
    };
    size_t worst = static_cast<size_t>(std::max_element(frameMillis.begin(), frameMillis.end()) - frameMillis.begin());
    std::printf("frames %zu  median %.2f ms  p99 %.2f ms  max %.2f ms (frame %zu)\n", sorted.size(), pct(0.5),
                pct(0.99), sorted.back(), worst);
  }
  std::fprintf(stderr, "capture: %ld frames%s\n", framesWritten,
               opt.write ? (" written to " + opt.outDir).c_str() : " rendered");
  freeSystem();
  return ok ? 0 : 1;
}
