// The video system with the OpenGL renderer under SDL's offscreen driver: start-up order and
// its refusals, the mode (windowed, full screen where the display cannot switch and where it
// can), one message per frame, presenting only while not minimised, close leading to quit,
// the frame-buffer grab, and the fatal end for a renderer number nobody offers.
#include "video/video.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "render/d3d8/kyr_d3d8.h"
#include "render/opengl/kyr_opengl.h"
#include "render/renderer.h"
#include "support/testsupport.h"
#include "system/startup.h"
#include "video/sdlevents.h"

namespace {

const char* const kTitle = "Zorvan demo system v0.98";

void startMemory() {
  getInterfaces();
  interfaces.mem->init(32 << 20);
}

// Counts the frames the renderer presented (buffer swaps) from the spy's creation on.
uint64_t& swapsBefore() {
  static uint64_t n = 0;
  return n;
}
int presented() { return static_cast<int>(plat_glSwapCount() - swapsBefore()); }

struct ShowBufferSpy {
  ShowBufferSpy() { swapsBefore() = plat_glSwapCount(); }
};

// Hands every pending message to the window procedure (quit aside).
void drain() {
  plat_msgt m;
  while (plat_peekMessage(&m))
    if (m.message != WM_QUIT) plat_dispatchMessage(&m);
}

// The system most tests share: started, 800 x 600 windowed with the OpenGL renderer.
void startShared() {
  static bool started = [] {
    startMemory();
    EXPECT_EQ(interfaces.video->initSystem(), 0);
    EXPECT_EQ(interfaces.kyr, nullptr);
    EXPECT_EQ(interfaces.video->setMode(800, 600, 32, 0, 32), 0);
    return true;
  }();
  (void)started;
  drain();
}

void viewport(GLint vp[4]) { glGetIntegerv(GL_VIEWPORT, vp); }

// ---- fresh processes: the order of start-up matters -----------------------------------------

TEST(VideoStart, SetModeBeforeInitSystemReturnsMinusOneAndChangesNothing) {
  EXPECT_EXIT(
      {
        startMemory();
        int r = interfaces.video->setMode(640, 480, 32, 0, 32);
        bool untouched = interfaces.kyr == nullptr && interfaces.video->getHWND() == nullptr &&
                         sdltest::windowTitled(kTitle) == nullptr;
        std::exit(r == -1 && untouched ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VideoStart, FreeSystemWithoutStartIsHarmless) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        startMemory();
        interfaces.video->freeSystem();
        std::fputs("stopped", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^stopped$");
}

TEST(VideoStart, InitSystemMakesAHiddenWindowOnce) {
  EXPECT_EXIT(
      {
        startMemory();
        int first = interfaces.video->initSystem();
        SDL_Window* w = sdltest::windowTitled(kTitle);
        int width = 0;
        int height = 0;
        if (w) SDL_GetWindowSize(w, &width, &height);
        bool hidden = w && (SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN);
        int second = interfaces.video->initSystem();
        std::exit(first == 0 && second == -1 && hidden && width == 320 && height == 240 &&
                          interfaces.video->getHWND() != nullptr
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Renderer 16 starts the Direct3D back end on the window, over the d3d8.so beside the test:
// the frame it clears is red.
TEST(VideoStart, RendererSixteenIsDirect3D) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        startMemory();
        interfaces.video->initSystem();
        interfaces.video->setMode(640, 480, 32, 0, 16);
        if (interfaces.kyr != &kyr_d3dInterface) std::exit(1);
        interfaces.kyr->ClearBuffer();
        uint8_t bgra[4] = {};
        interfaces.kyr->GetBuffer(320, 240, 1, 1, bgra);
        interfaces.video->showFrame();
        interfaces.video->freeSystem();
        std::exit(bgra[0] == 0 && bgra[1] == 0 && bgra[2] == 255 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(VideoStart, UnknownRendererNumberIsFatal) {
  for (int id : {24, 8, 0}) {
    SCOPED_TRACE(id);
    EXPECT_EXIT(
        {
          plat_setMessageBoxHook(testsupport::boxToStderr);
          startMemory();
          interfaces.video->initSystem();
          interfaces.video->setMode(640, 480, 32, 0, id);
        },
        ::testing::ExitedWithCode(255),
        "\\[fatal error!\\] \\(int\\)kyr \\(file video\\([0-9]+\\)\\) returned 0x0\n$");
  }
}

TEST(VideoStart, RendererSizeRecordedBeforeItsContextIsUsedAfterwards) {
  EXPECT_EXIT(
      {
        startMemory();
        kyr_glInterface.Resize(800, 600);  // no context exists anywhere yet
        plat_windowClasst wc;
        wc.proc = plat_defWindowProc;
        wc.name = "early resize";
        plat_windowt* w = plat_createWindow(plat_registerClass(&wc), "early", 0, 0, 64, 64);
        if (!kyr_glInterface.initSystem(w, 640, 480, 32, 0)) std::exit(2);
        kyr_glInterface.setViewport(0, 0, 640, 480);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        std::exit(vp[0] == 0 && vp[1] == 0 && vp[2] == 800 && vp[3] == 600 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The started window covers the desktop at its own size (full-screen, no mode change), drawn
// by the OpenGL renderer with the cursor hidden.
bool coversTheDesktop() {
  SDL_Window* w = sdltest::windowTitled(kTitle);
  int cw = 0;
  int ch = 0;
  plat_getClientSize(static_cast<plat_windowt*>(interfaces.video->getHWND()), &cw, &ch);
  SDL_DisplayMode desk;
  SDL_GetDesktopDisplayMode(0, &desk);
  const uint32_t desktopFull = SDL_WINDOW_FULLSCREEN_DESKTOP;
  return interfaces.kyr == &kyr_glInterface && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE &&
         (SDL_GetWindowFlags(w) & desktopFull) == desktopFull && cw == desk.w && ch == desk.h;
}

TEST(VideoStart, FullScreenWhereTheDisplayCannotSwitchCoversTheDesktop) {
  // The offscreen display has one mode, which is not 640 x 480: after the message the window
  // covers the desktop at its own size, with no mode change.
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        startMemory();
        interfaces.video->initSystem();
        int r = interfaces.video->setMode(640, 480, 32, 1, 32);
        bool ok = r == 0 && coversTheDesktop();
        std::fputs(ok ? "carried on" : "wrong state", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[unexpected error!\\] Error 0xfffffffe in "
      "ChangeDisplaySettings\\(&dmScreenSettings,CDS_FULLSCREEN\\) \\(file video\\([0-9]+\\)\\)\n"
      "carried on$");
}

// What setMode hands the renderer's initSystem: the window, the 640 x 480 canvas, the depth
// and the full-screen flag, for each way the window is shown.
struct initCallt {
  void* hWnd;
  int width, height, bpp, fullscreen;
};
std::vector<initCallt>& initCalls() {
  static std::vector<initCallt> calls;
  return calls;
}
uintptr_t recordedInit(void* hWnd, int width, int height, int bpp, int fullscreen) {
  initCalls().push_back({hWnd, width, height, bpp, fullscreen});
  return kyr_glInterface.initSystem(hWnd, width, height, bpp, fullscreen);
}

// Child: starts the system on the recording renderer and reports whether its initSystem heard
// what it should.
void startRecorded(int view, int fullscreen, int expectFlag) {
  plat_setMessageBoxHook([](const char*, const char*) {});
  static renderert recording = kyr_glInterface;
  recording.initSystem = recordedInit;
  static const kyr_renderert list[] = {{32, "recording OpenGL", &recording}};
  kyr_offerRenderers(list, 1);
  startMemory();
  interfaces.video->initSystem();
  video_setView(view, 0, 0);
  interfaces.video->setMode(640, 480, 32, fullscreen, 32);
  const std::vector<initCallt>& calls = initCalls();
  const bool ok = calls.size() == 1 && calls[0].hWnd == interfaces.video->getHWND() && calls[0].width == 640 &&
                  calls[0].height == 480 && calls[0].bpp == 32 && calls[0].fullscreen == expectFlag &&
                  interfaces.kyr == &recording;
  std::fputs(ok ? "started as asked" : "started otherwise", stderr);
  std::exit(0);
}

TEST(VideoStart, TheRendererStartsWithTheFullScreenFlag) {
  struct {
    const char* what;
    int view, fullscreen, expectFlag;
  } cases[] = {
      {"full screen", VIDEO_VIEW_AS_ASKED, 1, 1},
      {"windowed", VIDEO_VIEW_AS_ASKED, 0, 0},
      {"desktop view", VIDEO_VIEW_DESKTOP, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(startRecorded(c.view, c.fullscreen, c.expectFlag), ::testing::ExitedWithCode(0),
                "started as asked$");
  }
}

TEST(VideoStart, FullScreenAtAModeTheDisplayHasAndBack) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        startMemory();
        interfaces.video->initSystem();
        SDL_DisplayMode desk;
        SDL_GetCurrentDisplayMode(0, &desk);
        int bpp = SDL_BYTESPERPIXEL(desk.format) * 8;
        int r = interfaces.video->setMode(desk.w, desk.h, bpp, 1, 32);
        bool full = SDL_GetWindowFlags(sdltest::windowTitled(kTitle)) & SDL_WINDOW_FULLSCREEN;
        interfaces.video->freeSystem();
        bool back = !(SDL_GetWindowFlags(sdltest::windowTitled(kTitle)) & SDL_WINDOW_FULLSCREEN);
        std::fputs(r == 0 && full && back ? "full screen and back" : "wrong state", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "full screen and back$");
}

// ---- views the viewer chooses ---------------------------------------------------------------

// The whole client area, R, G, B, A rows bottom row first.
std::vector<uint8_t> readClient(int width, int height) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// One frame as the show draws it: cleared, then an opaque quad over the whole canvas.
void drawCanvasFilled() {
  static imaget* white = [] {
    imaget* img = static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget)));
    std::memset(img, 0, sizeof *img);
    img->width = img->height = 16;
    img->raw = static_cast<uint8_t*>(interfaces.mem->malloc(16 * 16 * 4));
    std::memset(img->raw.get(), 255, 16 * 16 * 4);
    interfaces.kyr->AddTexture(img, 0);
    return img;
  }();
  quadt q = {};
  const float corners[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  for (int i = 0; i < 4; ++i) {
    q.v[i] = {corners[i][0], corners[i][1], 0};
    q.uv[i][0] = 0.5f;  // the texture's middle: no faded border anywhere
    q.uv[i][1] = 0.5f;
  }
  q.texture = white->texture;
  q.color[0] = q.color[1] = q.color[2] = 1.0f;
  q.color[3] = -1.0f;
  interfaces.kyr->ClearBuffer();
  interfaces.kyr->renderQuad(&q);
}

// Counts the lit pixels inside and outside the rectangle (x, y, w, h), bottom-left origin.
void countLit(const std::vector<uint8_t>& px, int width, int height, const int rect[4],
              int* litInside, int* darkInside, int* litOutside) {
  *litInside = *darkInside = *litOutside = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      bool lit = px[(static_cast<size_t>(y) * width + x) * 4] > 0;
      bool inside = x >= rect[0] && x < rect[0] + rect[2] && y >= rect[1] && y < rect[1] + rect[3];
      if (inside) {
        *litInside += lit;
        *darkInside += !lit;
      } else {
        *litOutside += lit;
      }
    }
}

TEST(VideoStart, DesktopViewCoversTheDesktopWithoutAModeChange) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        startMemory();
        interfaces.video->initSystem();
        if (video_setView(VIDEO_VIEW_DESKTOP, 0, 0) != 0) std::exit(2);
        int r = interfaces.video->setMode(640, 480, 32, 1, 32);
        bool ok = r == 0 && coversTheDesktop();
        interfaces.video->freeSystem();
        ok = ok && !(SDL_GetWindowFlags(sdltest::windowTitled(kTitle)) & SDL_WINDOW_FULLSCREEN);
        std::fputs(ok ? "desktop" : "wrong state", stderr);
        std::exit(0);
      },
      // No message: the display mode was never asked for.
      ::testing::ExitedWithCode(0), "^desktop$");
}

TEST(VideoStart, WindowViewIsAFramedResizableWindowOfItsSize) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        startMemory();
        interfaces.video->initSystem();
        if (video_setView(VIDEO_VIEW_WINDOW, 1000, 500) != 0) std::exit(2);
        int r = interfaces.video->setMode(640, 480, 32, 1, 32);
        SDL_Window* w = sdltest::windowTitled(kTitle);
        uint32_t flags = SDL_GetWindowFlags(w);
        int cw = 0;
        int ch = 0;
        plat_getClientSize(static_cast<plat_windowt*>(interfaces.video->getHWND()), &cw, &ch);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);  // 1000 x 500 is 2:1: the canvas is 666 x 500
        bool ok = r == 0 && !(flags & SDL_WINDOW_FULLSCREEN) && !(flags & SDL_WINDOW_BORDERLESS) &&
                  (flags & SDL_WINDOW_RESIZABLE) && !(flags & SDL_WINDOW_ALWAYS_ON_TOP) &&
                  SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE && cw == 1000 && ch == 500 &&
                  vp[0] == 167 && vp[1] == 0 && vp[2] == 666 && vp[3] == 500;
        std::fputs(ok ? "window" : "wrong state", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^window$");
}

TEST(VideoStart, ViewsOutOfRangeAreRefused) {
  EXPECT_EXIT(
      {
        bool refused = video_setView(3, 640, 480) == -1 && video_setView(-1, 0, 0) == -1 &&
                       video_setView(VIDEO_VIEW_WINDOW, 0, 480) == -1 &&
                       video_setView(VIDEO_VIEW_WINDOW, 640, -1) == -1;
        // Nothing changed: a windowed mode is still made at the size asked for.
        startMemory();
        interfaces.video->initSystem();
        interfaces.video->setMode(320, 240, 32, 0, 32);
        int cw = 0;
        int ch = 0;
        plat_getClientSize(static_cast<plat_windowt*>(interfaces.video->getHWND()), &cw, &ch);
        std::exit(refused && cw == 320 && ch == 240 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The viewer drags the window to another shape while the show runs: the next size message
// reaches the renderer and the next frame is letterboxed in the new shape.
struct ResizeStep {
  int width, height;
  int rect[4];  // where the canvas must be, bottom-left origin
};

void resizeMidShow() {
  startMemory();
  interfaces.video->initSystem();
  video_setView(VIDEO_VIEW_WINDOW, 800, 600);
  interfaces.video->setMode(640, 480, 32, 1, 32);
  const ResizeStep steps[] = {
      {800, 600, {0, 0, 800, 600}},
      {1280, 720, {160, 0, 960, 720}},  // wider: bars left and right
      {600, 750, {0, 150, 600, 450}},   // taller: bars above and below
      {1024, 768, {0, 0, 1024, 768}},   // 4:3 again: no bars
  };
  for (const ResizeStep& s : steps) {
    if (s.width != 800 || s.height != 600)
      SDL_SetWindowSize(sdltest::windowTitled(kTitle), s.width, s.height);
    for (int i = 0; i < 8; ++i) interfaces.video->showFrame();  // frames go on
    drawCanvasFilled();
    std::vector<uint8_t> px = readClient(s.width, s.height);
    int litInside, darkInside, litOutside;
    countLit(px, s.width, s.height, s.rect, &litInside, &darkInside, &litOutside);
    std::fprintf(stderr, "%dx%d: lit %d dark %d outside %d\n", s.width, s.height, litInside,
                 darkInside, litOutside);
    if (litInside != s.rect[2] * s.rect[3] || darkInside || litOutside) std::exit(1);
  }
  std::exit(0);
}

TEST(VideoStart, ResizeMidShowKeepsTheLetterbox) {
  EXPECT_EXIT(resizeMidShow(), ::testing::ExitedWithCode(0),
              "800x600: lit 480000 dark 0 outside 0\n"
              "1280x720: lit 691200 dark 0 outside 0\n"
              "600x750: lit 270000 dark 0 outside 0\n"
              "1024x768: lit 786432 dark 0 outside 0\n$");
}

TEST(VideoStart, CloseLeadsToQuitOnTheNextFrame) {
  EXPECT_EXIT(
      {
        startShared();
        ShowBufferSpy spy;
        sdltest::pushWindowEvent(kTitle, SDL_WINDOWEVENT_CLOSE);
        interfaces.video->showFrame();  // takes the close: quit is posted
        int afterClose = interfaces.video->done();
        interfaces.video->showFrame();  // takes the quit
        int afterQuit = interfaces.video->done();
        interfaces.video->showFrame();
        int stays = interfaces.video->done();
        std::exit(afterClose == 0 && afterQuit == 1 && stays == 1 && presented() == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- the shared, running system ------------------------------------------------------------

TEST(Video, WindowedModeStartsTheRendererForTheCanvas) {
  startShared();
  EXPECT_EQ(interfaces.kyr, &kyr_glInterface);
  EXPECT_STREQ(interfaces.kyr->QueryRenderer(), "KYR OpenGL Renderer v0.02.");
  plat_windowt* w = static_cast<plat_windowt*>(interfaces.video->getHWND());
  ASSERT_NE(w, nullptr);
  int cw, ch;
  plat_getClientSize(w, &cw, &ch);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);
  SDL_Window* sdl = sdltest::windowTitled(kTitle);
  ASSERT_NE(sdl, nullptr);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // The renderer heard the window's size while the mode was set: the canvas maps onto it.
  interfaces.kyr->setViewport(0, 0, 640, 480);
  GLint vp[4];
  viewport(vp);
  EXPECT_EQ(vp[2], 800);
  EXPECT_EQ(vp[3], 600);
  interfaces.kyr->resetViewport();
}

// The main program reaches these slots by their place in the tables: slot 3 of the video
// table presents the frame; slot 11 of the renderer table clears the colour buffer, slot 12
// the depth buffer only.
TEST(Video, SlotsAreWhereTheMainProgramCallsThem) {
  startShared();
  drain();
  using slotFn = void (*)();
  const slotFn* video = reinterpret_cast<const slotFn*>(interfaces.video);
  ShowBufferSpy spy;
  video[3]();
  EXPECT_EQ(presented(), 1);

  const slotFn* kyr = reinterpret_cast<const slotFn*>(interfaces.kyr);
  auto centre = [] {
    uint8_t px[4] = {};
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return std::vector<uint8_t>(px, px + 4);
  };
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ASSERT_EQ(centre(), (std::vector<uint8_t>{255, 0, 0, 255}));
  kyr[12]();
  EXPECT_EQ(centre(), (std::vector<uint8_t>{255, 0, 0, 255}));
  kyr[11]();
  EXPECT_EQ(centre(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Video, CaptionSetsTheWindowTitle) {
  startShared();
  interfaces.video->setCaption("VELSPIRE");
  EXPECT_STREQ(plat_getWindowTitle(static_cast<plat_windowt*>(interfaces.video->getHWND())),
               "VELSPIRE");
  interfaces.video->setCaption(kTitle);
}

TEST(Video, OneMessagePerFrame) {
  startShared();
  plat_windowt* w = static_cast<plat_windowt*>(interfaces.video->getHWND());
  plat_postMessage(w, WM_SIZE, 0, 400 | (300 << 16));
  plat_postMessage(w, WM_SIZE, 0, 200 | (100 << 16));
  GLint vp[4];
  interfaces.video->showFrame();
  interfaces.kyr->resetViewport();
  viewport(vp);
  EXPECT_EQ(vp[2], 400);
  EXPECT_EQ(vp[3], 300);
  interfaces.video->showFrame();
  interfaces.kyr->resetViewport();
  viewport(vp);  // 2:1, so the canvas is the centred 133 x 100
  EXPECT_EQ(vp[0], 33);
  EXPECT_EQ(vp[2], 133);
  EXPECT_EQ(vp[3], 100);
  plat_postMessage(w, WM_SIZE, 0, 800 | (600 << 16));
  interfaces.video->showFrame();
}

TEST(Video, NothingIsPresentedWhileMinimised) {
  startShared();
  ShowBufferSpy spy;
  interfaces.video->showFrame();
  EXPECT_EQ(presented(), 1);
  sdltest::pushWindowEvent(kTitle, SDL_WINDOWEVENT_MINIMIZED);
  interfaces.video->showFrame();  // the message is handled before the frame would go out
  interfaces.video->showFrame();
  EXPECT_EQ(presented(), 1);
  plat_postMessage(static_cast<plat_windowt*>(interfaces.video->getHWND()), WM_ACTIVATE,
                   WA_ACTIVE, 0);
  interfaces.video->showFrame();
  EXPECT_EQ(presented(), 2);
  sdltest::pushWindowEvent(kTitle, SDL_WINDOWEVENT_MINIMIZED);
  interfaces.video->showFrame();
  sdltest::pushWindowEvent(kTitle, SDL_WINDOWEVENT_RESTORED);
  interfaces.video->showFrame();
  EXPECT_EQ(presented(), 3);
  EXPECT_EQ(interfaces.video->done(), 0);
}

TEST(Video, ScreenSaverRequestsAreRefused) {
  startShared();
  EXPECT_FALSE(plat_screenSaverAllowed());
  plat_windowt* w = static_cast<plat_windowt*>(interfaces.video->getHWND());
  plat_postMessage(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  interfaces.video->showFrame();
  plat_postMessage(w, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
  interfaces.video->showFrame();
  EXPECT_FALSE(plat_screenSaverAllowed());
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

TEST(Video, FrameBufferHoldsTheBottomLeftQuarterAsBgra) {
  startShared();
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  void* block = nullptr;
  interfaces.video->getFrameBuffer(&block);
  ASSERT_NE(block, nullptr);
  const uint8_t* px = static_cast<const uint8_t*>(block);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255);  // bottom-left pixel, red, stored B, G, R, A
  const uint8_t* last = px + (320 * 240 - 1) * 4;
  EXPECT_EQ(last[0], 153);
  EXPECT_EQ(last[1], 102);
  EXPECT_EQ(last[2], 51);
  EXPECT_EQ(last[3], 255);
  void* again = nullptr;
  interfaces.video->getFrameBuffer(&again);
  EXPECT_EQ(again, block) << "one block for the whole run";
}

}  // namespace

// ---- the renderer list ----------------------------------------------------------------------

TEST(RendererList, OffersDirect3DAsSixteenAndOpenGLAsThirtyTwo) {
  int count = 0;
  const kyr_renderert* list = kyr_renderers(&count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].number, 16);
  EXPECT_STREQ(list[0].name, "Direct3D 8");
  EXPECT_EQ(list[0].table, &kyr_d3dInterface);
  EXPECT_EQ(list[1].number, 32);
  EXPECT_STREQ(list[1].name, "OpenGL");
  EXPECT_EQ(list[1].table, &kyr_glInterface);
  EXPECT_EQ(kyr_tableComplete(&kyr_glInterface), 1);
  EXPECT_EQ(kyr_tableComplete(&kyr_d3dInterface), 1);
  for (int id : {24, 0, -32, -16}) EXPECT_EQ(kyr_findRenderer(list, count, id), nullptr) << id;
  EXPECT_EQ(kyr_findRenderer(list, count, 16), &kyr_d3dInterface);
  EXPECT_EQ(kyr_findRenderer(list, count, 32), &kyr_glInterface);
}

TEST(RendererList, ATableWithAnEmptySlotIsNeverChosen) {
  // Every slot in turn left empty in a copy of the OpenGL table.
  const size_t slots = sizeof(renderert) / sizeof(void (*)());
  for (size_t gap = 0; gap < slots; ++gap) {
    SCOPED_TRACE(gap);
    renderert table = kyr_glInterface;
    reinterpret_cast<void (**)()>(&table)[gap] = nullptr;
    const kyr_renderert list[] = {{7, "gap", &table}, {32, "OpenGL", &kyr_glInterface}};
    EXPECT_EQ(kyr_tableComplete(&table), 0);
    EXPECT_EQ(kyr_findRenderer(list, 2, 7), nullptr);
    EXPECT_EQ(kyr_findRenderer(list, 2, 32), &kyr_glInterface);
  }
  const renderert* untouched = &kyr_glInterface;
  const renderert* chosenD3D = nullptr;
  kyr_loadRenderer(24, &untouched);  // no back end: the table is left as it was
  EXPECT_EQ(untouched, &kyr_glInterface);
  kyr_loadRenderer(16, &chosenD3D);
  EXPECT_EQ(chosenD3D, &kyr_d3dInterface);
  const renderert* chosen = nullptr;
  kyr_loadRenderer(32, &chosen);
  EXPECT_EQ(chosen, &kyr_glInterface);
}
