// capture: renders the show frame by frame at a fixed rate without a display or a sound
// card, through the same modules and renderer as velspire (OpenGL, or Direct3D 8 on request).
// The music clock is replaced by the frame clock, and the frame clock drives interfaces.time
// itself (the document's own frame count over the rate), so documents, 3D scenes and videos
// are exactly on time in every frame. Writes numbered PNG
// frames and a WAV of the decoded soundtrack, or, with --no-write, only times the frames.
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

#include "common/file.h"
#include "common/options.h"
#include "common/png.h"
#include "core/interfaces.h"
#include "system/mainprog.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "player/dzn.h"
#include "player/zintra.h"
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
  int renderer = 32;  // 32 OpenGL, 16 Direct3D 8
  bool write = true;
  bool audio = true;
  bool stats = false;
  bool progress = true;
  bool terminal = false;  // standard error is a terminal: the bar is redrawn in place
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
tools::rastert frameRows;      // R, G, B rows, top row first, for PNG
std::vector<double> frameMillis;
double frameStarted = 0.0;
long framesWritten = 0;
long totalFrames = 0;  // frames in the range, for the progress bar (0 while unknown)

// The options; each check names what is wrong with a value.
const tools::tooldeft captureTool = {
    "capture",
    "",
    "Renders the show VELSPIRE frame by frame without a display or sound card, through the same\n"
    "modules and renderer as velspire (OpenGL unless --renderer 16 asks for Direct3D 8), with\n"
    "the music clock replaced by a frame clock.\n"
    "Writes OUT/frame000000.png, OUT/frame000001.png, ... and OUT/soundtrack.wav.",
    {
        {"data", 0, "DIR", "folder holding data/ (default: .)",
         [](const char* v) { return opt.dataDir = v, std::string(); }},
        {"out", 0, "DIR", "output folder (default: capture)", [](const char* v) { return opt.outDir = v, std::string(); }},
        {"fps", 0, "N", "frames per second, above 0 and at most 1000 (default 50)",
         [](const char* v) -> std::string {
           if (!tools::parseNumber(v, &opt.fps)) return "takes a number";
           return opt.fps > 0 && opt.fps <= 1000 ? "" : "must lie in (0, 1000]";
         }},
        {"from", 0, "S", "first second of the show to write (default 0)",
         [](const char* v) { return tools::parseNumber(v, &opt.from) ? std::string() : "takes a number"; }},
        {"to", 0, "S", "last second (default: the end of the show)",
         [](const char* v) { return tools::parseNumber(v, &opt.to) ? std::string() : "takes a number"; }},
        {"size", 0, "WxH", "frame size, each side 16 to 4096 (default 640x480); the 640x480\n"
                            "canvas fills its largest centred 4:3 rectangle, black bars around it",
         [](const char* v) -> std::string {
           int w = 0, h = 0;
           char extra;
           if (std::sscanf(v, "%dx%d%c", &w, &h, &extra) != 2 || w < 16 || h < 16 || w > 4096 || h > 4096)
             return "takes WxH, each side 16 to 4096";
           opt.width = w, opt.height = h;
           return "";
         }},
        {"renderer", 0, "N", "renderer number: 32 OpenGL (default), 16 Direct3D 8",
         [](const char* v) -> std::string {
           double n = 0;
           if (!tools::parseNumber(v, &n) || (n != 16 && n != 32)) return "takes 16 (Direct3D 8) or 32 (OpenGL)";
           opt.renderer = static_cast<int>(n);
           return "";
         }},
        {"no-write", 0, nullptr, "render and time the frames, write no files",
         [](const char*) { return opt.write = false, std::string(); }},
        {"no-audio", 0, nullptr, "write no WAV", [](const char*) { return opt.audio = false, std::string(); }},
        {"stats", 0, nullptr, "print frame-time statistics at the end",
         [](const char*) { return opt.stats = true, std::string(); }},
        {"quiet", 'q', nullptr, "no progress report", [](const char*) { return opt.progress = false, std::string(); }},
    },
    0,
    0,
};

// Returns OPTIONS_CONTINUE or the exit status.
int parseArgs(int argc, char** argv) {
  std::vector<std::string> operands;
  int status = tools::parseOptions(captureTool, argc, argv, &operands);
  if (status != tools::OPTIONS_CONTINUE) return status;
  if (opt.from < 0 || (opt.to >= 0 && opt.to < opt.from)) {
    std::fprintf(stderr, "capture: the time range must satisfy 0 <= from <= to\n");
    return 2;
  }
  // The bar is redrawn in place for a person watching a terminal; a log gets a line for
  // every tenth of the work instead of thousands of redraws.
  opt.terminal = isatty(STDERR_FILENO) != 0;
  return tools::OPTIONS_CONTINUE;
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
  std::string error;
  // Fast compression: a frame is written every few milliseconds.
  if (!tools::writePng(path, frameRows, &error, true)) {
    std::fprintf(stderr, "capture: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

void progressBar() {
  if (!opt.progress || totalFrames <= 0) return;
  int pct = static_cast<int>(100.0 * static_cast<double>(framesWritten) / static_cast<double>(totalFrames));
  pct = std::min(pct, 100);
  if (!opt.terminal) {
    static int tenthsReported = 0;
    if (pct / 10 <= tenthsReported) return;
    tenthsReported = pct / 10;
    std::fprintf(stderr, "capture: %3d%%  frame %ld of %ld  %.2f s\n", pct, framesWritten, totalFrames, frameTime);
    std::fflush(stderr);
    return;
  }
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
        uint8_t* dst = frameRows.pixel(0, y);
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
  std::vector<uint8_t> wav;
  auto u32 = [&](uint32_t v) { wav.insert(wav.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  auto u16 = [&](uint16_t v) { wav.insert(wav.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
  tag("RIFF");
  u32(36 + bytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(2);
  u32(SAMPLE_RATE);
  u32(SAMPLE_RATE * 4);
  u16(4);
  u16(16);
  tag("data");
  u32(bytes);
  wav.reserve(wav.size() + bytes);
  for (long i = first; i < last; ++i) {  // little-endian samples
    u16(static_cast<uint16_t>(all[2 * i]));
    u16(static_cast<uint16_t>(all[2 * i + 1]));
  }
  std::string path = opt.outDir + "/soundtrack.wav", error;
  if (!tools::writeFile(path, wav, &error)) {
    std::fprintf(stderr, "capture: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// The main program's scene loop with interfaces.time taken from the frame clock: the number
// of frames shown since the scene began over the rate, rounded once to a float. (Subtracting
// two stream times, each rounded on its own, can land a hair before a video frame or a scene
// key that the exact time reaches.)
void playScene(designt* design) {
  const long startFrame = frameIndex;
  interfaces.time = 0.0f;
  if (interfaces.video->done()) return;
  for (;;) {
    interfaces.kyr->ClearBuffer();
    if (interfaces.zintra->showDZN(design, static_cast<float>(interfaces.time * 25.0)) == 1) return;
    interfaces.video->showFrame();
    interfaces.time = static_cast<float>(static_cast<double>(frameIndex - startFrame) / opt.fps);
    if (interfaces.video->done()) return;
  }
}

// Frames of a document's main timeline: the scene lasts that many 25ths of a second.
int movieFrames(designt* d) {
  moviet* main = d ? d->movies.get()[0].get() : nullptr;
  return main ? main->numFrames : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status = parseArgs(argc, argv);
  if (status != tools::OPTIONS_CONTINUE) return status;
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
  interfaces.video->setMode(opt.width, opt.height, 32, 0, opt.renderer);
  interfaces.video->setCaption("VELSPIRE capture");
  glRenderer = interfaces.kyr;
  pixels.resize(static_cast<size_t>(opt.width) * opt.height * 4);
  frameRows = tools::rastert(opt.width, opt.height, 3);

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
  playScene(design1);
  playScene(design2);
  playScene(design3);
  interfaces.ssab->stopStream(soundStream);
  interfaces.vorbis->closeStream(oggStream);
  interfaces.kyr = glRenderer;
  if (opt.progress && opt.terminal) std::fputc('\n', stderr);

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
