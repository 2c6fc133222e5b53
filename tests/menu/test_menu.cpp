// The start-up menu under SDL's offscreen driver: actions and the hit table's strict edges,
// the fade, the buttons' light, where the marks are painted, one painted panel against a
// reference picture, and whole runs of the menu driven by injected mouse events.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "files/files.h"
#include "memory/memsys.h"
#include "menu/menu.h"
#include "platform/arena.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "support/testsupport.h"
#include "system/mainprog.h"
#include "sound/ssab.h"
#include "system/startup.h"
#include "video/sdlevents.h"
#include "video/video.h"

namespace {

const char* const kTitle = "Zorvan demo system v0.98";

// Death tests start a fresh copy of the program: window-system state (and the software
// rasteriser's threads) do not survive fork. Set in each death test: a static initialiser may run
// before the flag's own.
void freshProcessDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// Memory, files and the video system's window, once per process; data/ is the build's.
void startSystem() {
  static bool started = [] {
    const char* bin = std::getenv("ZORVAN_BINARY_DIR");
    EXPECT_TRUE(bin != nullptr);
    if (bin) {
      EXPECT_EQ(chdir(bin), 0);
    }
    getInterfaces();
    interfaces.mem->init(64 << 20);
    interfaces.file->initSystem(nullptr);
    EXPECT_EQ(interfaces.video->initSystem(), 0);
    return true;
  }();
  (void)started;
}

plat_windowt* videoWindow() { return static_cast<plat_windowt*>(interfaces.video->getHWND()); }

// ---- actions and the hit table --------------------------------------------------------------

struct Choice {
  int width, height, fullscreen, renderer, resolutionIndex, rendererIndex;
};

Choice pressAt(int x, int y) {
  menu_settingst s = {7, 7, 32, 7, 640, 480, 1};
  menu_state.settings = &s;
  menu_state.resolutionIndex = 0;
  menu_state.rendererIndex = 0;
  menu_state.goFlag = 0;
  menu_state.clickX = x;
  menu_state.clickY = y;
  menu_onHitRun();
  menu_state.settings = nullptr;
  EXPECT_EQ(s.word0, 7);  // words the menu does not own stay as they were
  EXPECT_EQ(s.word1, 7);
  EXPECT_EQ(s.word3, 7);
  return {s.width, s.height, s.fullscreen, s.renderer, menu_state.resolutionIndex, menu_state.rendererIndex};
}

TEST(MenuHits, PressesChooseModeAndRenderer) {
  struct Case {
    const char* what;
    int x, y;
    Choice want;
  } const cases[] = {
      {"640", 180, 117, {640, 480, 1, 32, 0, 0}},
      {"800", 180, 126, {800, 600, 1, 32, 1, 0}},
      {"1024", 180, 135, {1024, 768, 1, 32, 2, 0}},
      {"win", 180, 144, {800, 600, 0, 32, 3, 0}},
      {"OpenGL", 150, 176, {640, 480, 1, 32, 0, 0}},
      {"Direct3D", 170, 185, {640, 480, 1, 16, 0, 1}},
      {"software", 200, 198, {640, 480, 1, 48, 0, 2}},
      // Strict edges: on a border nothing is hit.
      {"x = 159, the left edge of 640", 159, 117, {640, 480, 1, 32, 0, 0}},
      {"x = 201, the right edge of 800", 201, 126, {640, 480, 1, 32, 0, 0}},
      {"y = 122, between 640 and 800", 180, 122, {640, 480, 1, 32, 0, 0}},
      {"y = 149, the bottom edge of win", 180, 149, {640, 480, 1, 32, 0, 0}},
      {"x = 149, the left edge of OpenGL", 149, 176, {640, 480, 1, 32, 0, 0}},
      {"just inside 1024", 160, 132, {1024, 768, 1, 32, 2, 0}},
      {"just inside software", 150, 198, {640, 480, 1, 48, 0, 2}},
  };
  for (const Case& c : cases) {
    Choice got = pressAt(c.x, c.y);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
    EXPECT_EQ(got.fullscreen, c.want.fullscreen);
    EXPECT_EQ(got.renderer, c.want.renderer);
    EXPECT_EQ(got.resolutionIndex, c.want.resolutionIndex);
    EXPECT_EQ(got.rendererIndex, c.want.rendererIndex);
  }
}

TEST(MenuHits, GoSetsTheFlagOnlyInsideItsRectangle) {
  pressAt(218, 220);  // left edge
  EXPECT_EQ(menu_state.goFlag, 0);
  pressAt(229, 231);  // bottom edge
  EXPECT_EQ(menu_state.goFlag, 0);
  pressAt(219, 208);
  EXPECT_EQ(menu_state.goFlag, 1);
  menu_state.goFlag = 0;
}

TEST(MenuHits, ExitEndsTheProcessWithStatusZero) {
  freshProcessDeathTests();
  EXPECT_EXIT(pressAt(229, 14), ::testing::ExitedWithCode(0), "");
  pressAt(217, 14);  // its left edge: still here
}

// ---- fade ------------------------------------------------------------------------------------

TEST(MenuFade, RisesForTwoSecondsThenHolds) {
  EXPECT_FLOAT_EQ(menu_fadeAt(0.0f), 0.0f);
  EXPECT_NEAR(menu_fadeAt(1.0f), 0.4650081376424087, 1e-7);
  EXPECT_NEAR(menu_fadeAt(1.9f), 1.9 * 0.4650081376424087, 1e-6);
  EXPECT_FLOAT_EQ(menu_fadeAt(2.0f), 0.93f);
  EXPECT_FLOAT_EQ(menu_fadeAt(60.0f), 0.93f);
}

// ---- painting ------------------------------------------------------------------------------

// An image of one B, G, R, A colour in a block of the arena.
imaget solid(int w, int h, uint32_t bgra) {
  imaget im{};
  arena_init();
  uint32_t* p = static_cast<uint32_t*>(arena_alloc(static_cast<int64_t>(w) * h * 4));
  for (int i = 0; i < w * h; ++i) p[i] = bgra;
  im.width = w;
  im.height = h;
  im.raw = reinterpret_cast<uint8_t*>(p);
  return im;
}

// The panel set up over the video system's window, as menu_initMenu does before its loop.
struct Panel {
  menu_settingst settings{};
  Panel() {
    startSystem();
    menu_state.hWnd = videoWindow();
    menu_state.settings = &settings;
    menu_initMenuDCs();
    menu_state.backgroundStale = 1;
  }
  ~Panel() {
    menu_freeMenu();
    plat_hideWindow(menu_state.hWnd);
    menu_state.settings = nullptr;
  }
  uint32_t pixel(int x, int yUp) const {
    uint32_t v;
    std::memcpy(&v, menu_state.panel + (yUp * MENU_WIDTH + x) * 4, 4);
    return v;
  }
  // Rows (counted from the bottom) where column x holds a pixel for which `is` holds.
  std::set<int> rows(int x, const std::function<bool(uint32_t)>& is) const {
    std::set<int> r;
    for (int y = 0; y < MENU_HEIGHT; ++y)
      if (is(pixel(x, y))) r.insert(y);
    return r;
  }
};

std::set<int> range(int from, int to) {
  std::set<int> r;
  for (int i = from; i <= to; ++i) r.insert(i);
  return r;
}

// With a clear navigator, an opaque red line and a blue mark, the marks sit at y = 142 (line)
// and 144 (mark) for 640, and 9.2 and 9.3 pixels lower for 800: rows from 132.8 and 134.7,
// which the blitter starts at 132 and 134.
TEST(MenuPaint, MarksMoveDownOneStepFor800) {
  Panel p;
  menu_state.navigator = solid(246, 264, 0x00000000);
  menu_state.navigatorWork = solid(246, 264, 0x00000000);
  menu_state.line = solid(201, 10, 0xFFFF0000);
  menu_state.red = solid(6, 7, 0xFF0000FF);
  menu_state.go = imaget{};
  menu_state.exit = imaget{};
  menu_state.fade = 1.0f;
  menu_state.rendererIndex = 0;
  auto isLine = [](uint32_t v) { return ((v >> 16) & 0xFF) > 200; };
  auto isMark = [](uint32_t v) { return (v & 0xFF) > 200; };
  std::set<int> rendererLine = range(83, 92), rendererMark = range(85, 91);

  menu_state.resolutionIndex = 0;
  menu_paint();
  std::set<int> want = range(142, 151);
  want.insert(rendererLine.begin(), rendererLine.end());
  EXPECT_EQ(p.rows(100, isLine), want);
  want = range(144, 150);
  want.insert(rendererMark.begin(), rendererMark.end());
  EXPECT_EQ(p.rows(203, isMark), want);

  pressAt(180, 126);  // "800"
  EXPECT_EQ(menu_state.resolutionIndex, 1);
  menu_paint();
  want = range(132, 141);
  want.insert(rendererLine.begin(), rendererLine.end());
  EXPECT_EQ(p.rows(100, isLine), want);
  want = range(134, 140);
  want.insert(rendererMark.begin(), rendererMark.end());
  EXPECT_EQ(p.rows(203, isMark), want);
  // Beside the marks the desktop copy shows: here the plain backdrop.
  EXPECT_EQ(p.pixel(220, 150), PLAT_BACKDROP);
}

// The glow draws one number per navigator pixel and changes only translucent ones.
TEST(MenuPaint, GlowDimsTranslucentPixelsAndKeepsOpaqueOnes) {
  Panel p;
  menu_state.navigator = solid(246, 264, 0x80C8C8C8);  // 200, 200, 200 at alpha 128
  uint32_t* base = reinterpret_cast<uint32_t*>(menu_state.navigator.raw.get());
  base[1] = 0xFF646464;  // one opaque pixel
  menu_state.navigatorWork = solid(246, 264, 0x11223344);
  menu_state.line = menu_state.red = menu_state.go = menu_state.exit = imaget{};
  menu_srand(0);
  menu_paint();
  const uint8_t* work = menu_state.navigatorWork.raw.get();
  // Pixel 0 gets e = 0 / 131072 + 0.7; pixel 1 draws 21468 but is opaque; pixel 2 draws 9988.
  EXPECT_EQ(work[0], static_cast<uint8_t>(0.7f * 200));
  EXPECT_EQ(work[3], 128);
  EXPECT_EQ(work[4], 0x44);
  EXPECT_EQ(work[7], 0x11);
  EXPECT_EQ(work[8], static_cast<uint8_t>((9988 * (1.0f / 131072.0f) + 0.7f) * 200));
  // Every translucent pixel ends between 0.7 and 0.95 of its value: 140 to 190.
  for (int i = 2; i < 246 * 264; ++i) {
    ASSERT_GE(work[i * 4], 140) << i;
    ASSERT_LE(work[i * 4], 190) << i;
  }
  // The next paint draws new numbers: the working copy changes.
  std::vector<uint8_t> before(work, work + 246 * 264 * 4);
  menu_paint();
  EXPECT_NE(before, std::vector<uint8_t>(work, work + 246 * 264 * 4));
}

bool readPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_BGRA;
  *w = static_cast<int>(img.width);
  *h = static_cast<int>(img.height);
  rgba->resize(PNG_IMAGE_SIZE(img));
  bool ok = png_image_finish_read(&img, nullptr, rgba->data(), 0, nullptr) != 0;
  png_image_free(&img);
  return ok;
}

bool writePng(const std::string& path, int w, int h, const std::vector<uint8_t>& bgra) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = w;
  img.height = h;
  img.format = PNG_FORMAT_BGRA;
  return png_image_write_to_file(&img, path.c_str(), 0, bgra.data(), 0, nullptr) != 0;
}

// The window's picture as it was drawn, top row first, B, G, R and alpha 255.
std::vector<uint8_t> windowPicture(int* w, int* h) {
  SDL_Window* win = sdltest::windowTitled(kTitle);
  std::vector<uint8_t> out;
  if (!win) return out;
  SDL_Surface* s = SDL_GetWindowSurface(win);
  if (!s) return out;
  *w = s->w;
  *h = s->h;
  out.resize(static_cast<size_t>(s->w) * s->h * 4);
  SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ARGB8888, out.data(),
                    s->w * 4);
  for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

// The built pictures painted once from a known state reach the window exactly as the
// reference shows them. ZORVAN_UPDATE_REFERENCES=1 writes a new reference.
TEST(MenuPaint, PaintedPanelMatchesTheReference) {
  Panel p;
  menu_loadData();
  ASSERT_EQ(menu_state.navigator.width, 246);
  ASSERT_EQ(menu_state.navigator.height, 264);
  ASSERT_EQ(menu_state.go.width, 23);
  menu_state.fade = 0.93f;
  menu_state.resolutionIndex = 1;
  menu_state.rendererIndex = 2;
  menu_state.goLight = 0.55f;
  menu_state.exitLight = 0.4f;
  menu_srand(0);
  menu_paint();
  int w = 0, h = 0;
  std::vector<uint8_t> got = windowPicture(&w, &h);
  ASSERT_EQ(w, MENU_WIDTH);
  ASSERT_EQ(h, MENU_HEIGHT);
  // The window shows the panel bitmap upside down (the bitmap's first row is the bottom).
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(got[(y * w + x) * 4 + k], menu_state.panel[((h - 1 - y) * w + x) * 4 + k]) << x << "," << y;
      }
    }
  }
  const std::string ref = std::string(REFERENCE_DIR) + "/panel.png";
  if (std::getenv("ZORVAN_UPDATE_REFERENCES")) {
    ASSERT_TRUE(writePng(ref, w, h, got));
  }
  int rw = 0, rh = 0;
  std::vector<uint8_t> want;
  ASSERT_TRUE(readPng(ref, &rw, &rh, &want)) << "missing reference " << ref;
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  size_t differ = 0;
  for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
  if (differ) writePng(std::string(::testing::TempDir()) + "/menu-panel-got.png", w, h, got);
  EXPECT_EQ(differ, 0u) << "bytes differing from " << ref << " (picture written to " << ::testing::TempDir()
                        << "/menu-panel-got.png)";
  // Not a blank picture: the panel's labels and frame differ from the backdrop.
  std::set<uint32_t> colours;
  for (size_t i = 0; i < got.size(); i += 4) colours.insert(got[i] | got[i + 1] << 8 | got[i + 2] << 16);
  EXPECT_GT(colours.size(), 50u);
}

// Damaged or missing pictures are reported and leave empty images; the panel still paints.
TEST(MenuPaint, DamagedPicturesAreReportedAndPaintingGoesOn) {
  startSystem();
  testsupport::BoxRecorder boxes;
  {
    testsupport::TempDataDir dir;
    std::string header(18, '\0');
    header[2] = 2;
    header[12] = static_cast<char>(0xB8), header[13] = 0x0B;  // 3000 pixels wide
    header[14] = 1;
    header[16] = 32;
    dir.write("menu/basenavigator.tga", std::string("\0\0\2", 3));  // shorter than a header
    dir.write("menu/line.tga", header + std::string(64, 'x'));
    header[12] = 20, header[13] = 0, header[14] = 20;  // 20 x 20, but the pixels are missing
    dir.write("menu/red.tga", header + std::string(100, '\xff'));
    dir.write("menu/go.tga", "");
    // exit.tga is missing.
    menu_loadData();
  }
  EXPECT_GE(boxes.all().size(), 4u);
  for (const testsupport::Box& b : boxes.all()) EXPECT_EQ(b.caption, "unexpected error!") << b.text;
  for (const imaget* im : {&menu_state.navigator, &menu_state.line, &menu_state.red, &menu_state.exit}) {
    EXPECT_EQ(im->width, 1);
    EXPECT_EQ(im->height, 1);
  }
  Panel p;
  menu_state.fade = 0.93f;
  menu_state.goLight = menu_state.exitLight = 0.7f;
  menu_paint();
  EXPECT_EQ(p.pixel(100, 100), PLAT_BACKDROP);  // the empty pictures' single pixels are clear
}

// ---- whole runs ------------------------------------------------------------------------------

void pushMotion(int x, int y, bool leftHeld) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(sdltest::windowTitled(kTitle));
  e.motion.x = x;
  e.motion.y = y;
  e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
  SDL_PushEvent(&e);
}

void pushPress(int x, int y) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(sdltest::windowTitled(kTitle));
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

// The menu's clock in a run: every reading is 100 ms after the previous one, and the script's
// step for that reading (the n-th, 0 being the start) runs first: the viewer's hand.
struct Script {
  static std::map<int, std::function<void()>>& steps() {
    static std::map<int, std::function<void()>> s;
    return s;
  }
  static int& calls() {
    static int n = 0;
    return n;
  }
  static uint32_t tick() {
    int n = calls()++;
    auto it = steps().find(n);
    if (it != steps().end()) {
      it->second();
    }
    return 5000 + 100u * n;
  }
  // Runs the menu; a run that never ends its loop fails after `limit` readings.
  static void run(menu_settingst* s, int limit = 400) {
    // Messages left from earlier tests would hold the script's back: one message per pass.
    plat_msgt m;
    while (plat_peekMessage(&m)) {
      if (m.message != WM_QUIT) plat_dispatchMessage(&m);
    }
    steps()[limit] = [] {
      ADD_FAILURE() << "the menu did not end";
      menu_state.goFlag = 1;
    };
    calls() = 0;
    menu_setTickSource(tick);
    menu_initMenu(s);
    menu_setTickSource(nullptr);
    steps().clear();
  }
};

TEST(MenuRun, Press800ThenGo) {
  startSystem();
  menu_settingst s = {1, 2, 3, 4, 5, 6, 7};
  struct Seen {
    int w = 0, h = 0, x = 0, y = 0;
    std::vector<float> goLights;
    float goLightAway = -1, fadeAtOne = -1;
    bool shown = false;
  } seen;
  auto& st = Script::steps();
  st[2] = [&] {
    plat_getClientSize(menu_state.hWnd, &seen.w, &seen.h);
    SDL_Window* win = sdltest::windowTitled(kTitle);
    SDL_GetWindowPosition(win, &seen.x, &seen.y);
    seen.shown = (SDL_GetWindowFlags(win) & SDL_WINDOW_SHOWN) != 0;
    pushMotion(180, 126, false);
  };
  st[4] = [] { pushPress(180, 126); };
  st[6] = [] { pushMotion(229, 219, false); };  // over "go"
  // The fade computed after the pass read at 1 s (reading 10).
  st[11] = [&] { seen.fadeAtOne = menu_state.fade; };
  for (int n = 14; n < 22; ++n) st[n] = [&] { seen.goLights.push_back(menu_state.goLight); };
  st[22] = [] { pushMotion(100, 60, false); };  // away
  st[27] = [&] { seen.goLightAway = menu_state.goLight; };
  st[28] = [] { pushMotion(229, 219, false); };
  st[34] = [] { pushPress(229, 219); };
  Script::run(&s);

  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(s.height, 600);
  EXPECT_EQ(s.fullscreen, 1);
  EXPECT_EQ(s.renderer, 32);
  EXPECT_EQ(s.word0, 1);
  EXPECT_EQ(s.word1, 2);
  EXPECT_EQ(s.word3, 4);
  EXPECT_EQ(menu_state.resolutionIndex, 1);
  // The panel: 246 x 264, shown in the middle of the offscreen driver's 1024 x 768 desktop.
  EXPECT_EQ(seen.w, 246);
  EXPECT_EQ(seen.h, 264);
  EXPECT_EQ(seen.x, 1024 / 2 - 123);
  EXPECT_EQ(seen.y, 768 / 2 - 132);
  EXPECT_TRUE(seen.shown);
  // The go light over "go": between 0.3 and 0.8, drawn anew on every paint; 0 away from it.
  ASSERT_EQ(seen.goLights.size(), 8u);  // readings 14 to 21
  std::set<float> distinct(seen.goLights.begin(), seen.goLights.end());
  for (float g : seen.goLights) {
    EXPECT_GE(g, 0.3f);
    EXPECT_LT(g, 0.8f);
  }
  EXPECT_GT(distinct.size(), 3u);
  EXPECT_EQ(seen.goLightAway, 0.0f);
  EXPECT_NEAR(seen.fadeAtOne, 0.4650081376424087, 1e-7);
  EXPECT_FLOAT_EQ(menu_state.fade, 0.93f);  // the run lasted 3.4 s
  // Afterwards the window is hidden and has its own procedure again.
  EXPECT_FALSE(SDL_GetWindowFlags(sdltest::windowTitled(kTitle)) & SDL_WINDOW_SHOWN);
  plat_wndProct proc = plat_setWindowProc(menu_state.hWnd, menu_WndProc);
  EXPECT_NE(proc, menu_WndProc);
  plat_setWindowProc(menu_state.hWnd, proc);
}

TEST(MenuRun, DragMovesThePanelWithTheCursor) {
  startSystem();
  menu_settingst s{};
  auto& st = Script::steps();
  const int x0 = 1024 / 2 - 123, y0 = 768 / 2 - 132;
  st[2] = [] { pushPress(100, 60); };  // on the panel, on no button
  st[4] = [] { pushMotion(130, 80, true); };
  st[7] = [] { pushMotion(130, 80, false); };  // button released: the next move stops it
  st[10] = [] { pushPress(229, 219); };
  Script::run(&s);
  EXPECT_EQ(menu_state.menuX, x0 + 30);
  EXPECT_EQ(menu_state.menuY, y0 + 20);
  int x, y;
  SDL_GetWindowPosition(sdltest::windowTitled(kTitle), &x, &y);
  EXPECT_EQ(x, x0 + 30);
  EXPECT_EQ(y, y0 + 20);
  // The choices stay at the defaults.
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.fullscreen, 1);
  EXPECT_EQ(s.renderer, 32);
}

TEST(MenuRun, WinAndSoftwareThenGo) {
  startSystem();
  menu_settingst s{};
  auto& st = Script::steps();
  st[2] = [] { pushPress(180, 144); };
  st[3] = [] { pushPress(175, 194); };
  st[5] = [] { pushPress(229, 219); };
  Script::run(&s);
  EXPECT_EQ(s.width, 800);
  EXPECT_EQ(s.height, 600);
  EXPECT_EQ(s.fullscreen, 0);
  EXPECT_EQ(s.renderer, 48);
}

TEST(MenuRun, ExitButtonAndWindowCloseEndTheProcess) {
  freshProcessDeathTests();
  EXPECT_EXIT(
      {
        startSystem();
        menu_settingst s{};
        Script::steps()[3] = [] { pushPress(229, 14); };
        Script::run(&s);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        startSystem();
        menu_settingst s{};
        Script::steps()[3] = [] { sdltest::pushWindowEvent(kTitle, SDL_WINDOWEVENT_CLOSE); };
        Script::run(&s);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MenuRun, NoWindowIsFatal) {
  freshProcessDeathTests();
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        getInterfaces();
        interfaces.mem->init(16 << 20);
        interfaces.file->initSystem(nullptr);
        const char* bin = std::getenv("ZORVAN_BINARY_DIR");
        if (bin && chdir(bin) != 0) std::exit(4);
        menu_settingst s{};
        menu_initMenu(&s);
        std::exit(3);
      },
      ::testing::ExitedWithCode(255),
      "\\[fatal error!\\] \\(int\\)\\(hWnd = interfaces.video->getHWND\\(\\)\\) \\(file menu\\([0-9]+\\)\\) "
      "returned 0x0");
}

// ---- the show's renderer after the menu ------------------------------------------------------

// velspire --menu: the viewer's choices reach the show's setMode; the software renderer, which
// nobody offers, is replaced by OpenGL after a message. The show itself ends at once (the stand-in
// video table reports the window closed) and makes no sound.
TEST(MenuShow, ChoicesReachTheShowsMode) {
  freshProcessDeathTests();
  EXPECT_EXIT(
      {
        const char* bin = std::getenv("ZORVAN_BINARY_DIR");
        if (!bin || chdir(bin) != 0) std::exit(4);
        plat_setMessageBoxHook(testsupport::boxToStderr);
        static const video_Interfacet* real = video_getInterface();
        static video_Interfacet standIn = *real;
        standIn.setMode = [](int w, int h, int bpp, int fullscreen, int renderer) {
          std::fprintf(stderr, "setMode %d %d %d %d %d\n", w, h, bpp, fullscreen, renderer);
          return real->setMode(w, h, bpp, fullscreen, renderer);
        };
        standIn.done = [] { return 1; };
        interfacest standIns = {};
        standIns.video = &standIn;
        standIns.ssab = ssab_getSilentInterface();
        interfaces_replace(&standIns);
        Script::steps()[2] = [] { pushPress(180, 135); };  // 1024
        Script::steps()[3] = [] { pushPress(175, 194); };  // software
        Script::steps()[5] = [] { pushPress(229, 219); };  // go
        Script::steps()[400] = [] { std::exit(5); };
        menu_setTickSource(Script::tick);
        std::exit(main_runWithMenu());
      },
      ::testing::ExitedWithCode(0),
      "software renderer \\(48\\) is not available.*setMode 1024 768 32 1 32");
}


TEST(MenuChoice, RendererNobodyOffersFallsBackToOpenGLWithAMessage) {
  testsupport::BoxRecorder boxes;
  EXPECT_EQ(main_usableRenderer(32), 32);
  EXPECT_EQ(main_usableRenderer(16), 16);  // Direct3D 8 has its back end
  EXPECT_TRUE(boxes.all().empty());
  EXPECT_EQ(main_usableRenderer(48), 32);
  ASSERT_EQ(boxes.all().size(), 1u);
  EXPECT_EQ(boxes.all()[0].caption, "VELSPIRE");
  EXPECT_NE(boxes.all()[0].text.find("software renderer (48) is not available"), std::string::npos)
      << boxes.all()[0].text;
  EXPECT_NE(boxes.all()[0].text.find("OpenGL"), std::string::npos);
}

}  // namespace
