// The platform window under SDL's offscreen driver: classes, hidden creation, messages sent
// at once while showing and placing, the queue's order and translation of window-system
// events, display modes, the cursor, the screen saver, keys, and the OpenGL context.
#include "platform/window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "video/sdlevents.h"

namespace {

// Death tests start a fresh copy of the program: window-system state does not survive fork.
const bool kThreadsafeDeathTests = [] {
  // Set while statics are initialised, so every death test in this file, including the first, runs
  // in a re-executed program rather than a forked copy of the current one; the returned flag
  // exists only so the lambda runs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return true;
}();

// One procedure call, its arguments copied as they arrived.
struct Received {
  plat_windowt* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// A single log for the whole run: earlier tests' windows leave entries behind, so tests clear it
// before the part they check, or compare against the last entry only.
std::vector<Received>& received() {
  static std::vector<Received> r;
  return r;
}

// Handles nothing and returns 0 for every message, so whatever a platform call sends at once shows
// up here before any drain.
intptr_t recordingProc(plat_windowt* w, uint32_t m, uintptr_t wp, intptr_t lp) {
  received().push_back({w, m, wp, lp});
  return 0;
}

// A window of its own class per test, so that titles (and SDL windows) never mix.
plat_windowt* newWindow(const std::string& name, int w = 320, int h = 240) {
  static std::vector<std::string> names;  // class names must outlive their classes
  names.push_back(name);
  plat_windowClasst wc = {recordingProc, names.back().c_str()};
  // A refused registration yields atom 0; the check reports it without stopping the test.
  uint16_t atom = plat_registerClass(&wc);
  EXPECT_NE(atom, 0);
  // Placed at 0, 0 with a client area of w by h.
  return plat_createWindow(atom, name.c_str(), 0, 0, w, h);
}

// Takes every pending message and hands it to its window.
void drain() {
  // WM_QUIT is left out because it carries no window to dispatch to.
  plat_msgt m;
  while (plat_peekMessage(&m))
    if (m.message != WM_QUIT) plat_dispatchMessage(&m);
}

TEST(Window, ClassNamesAreUniqueAndNeedAProcedure) {
  plat_windowClasst wc = {recordingProc, "class once"};
  uint16_t atom = plat_registerClass(&wc);
  EXPECT_NE(atom, 0);
  EXPECT_EQ(plat_registerClass(&wc), 0);
  plat_windowClasst noProc = {nullptr, "class without procedure"};
  EXPECT_EQ(plat_registerClass(&noProc), 0);
  // An atom 100 past one just handed out stands for a class never registered, so no window is
  // made.
  EXPECT_EQ(plat_createWindow(static_cast<uint16_t>(atom + 100), "x", 0, 0, 10, 10), nullptr);
}

TEST(Window, IsCreatedHiddenWithAnOpenGLPixelFormat) {
  plat_windowt* w = newWindow("hidden window");
  ASSERT_NE(w, nullptr);
  SDL_Window* sdl = sdltest::windowTitled("hidden window");
  ASSERT_NE(sdl, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_HIDDEN);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
  int cw, ch;
  plat_getClientSize(w, &cw, &ch);
  EXPECT_EQ(cw, 320);
  EXPECT_EQ(ch, 240);
  // Depth bits of the window's pixel format; any of the usual 16, 24 or 32 is accepted.
  int depth = plat_glDepthBits(w);
  EXPECT_TRUE(depth == 32 || depth == 24 || depth == 16) << depth;
  // Creation must not call the procedure: either the log is empty or its last entry belongs to
  // another window.
  EXPECT_TRUE(received().empty() || received().back().window != w) << "creation sends nothing";
  plat_destroyWindow(w);
}

TEST(Window, ShowingActivatesAtOnceAndOnlyOnce) {
  plat_windowt* w = newWindow("shown window");
  drain();
  // Drained first and then cleared, so only what showing sends is counted.
  received().clear();
  plat_showWindow(w);
  // Exactly one message, delivered during the call itself, with no drain needed.
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].message, static_cast<uint32_t>(WM_ACTIVATE));
  EXPECT_EQ(received()[0].wParam, static_cast<uintptr_t>(WA_ACTIVE));  // not minimised
  EXPECT_FALSE(SDL_GetWindowFlags(sdltest::windowTitled("shown window")) & SDL_WINDOW_HIDDEN);
  plat_showWindow(w);
  // Neither a second show nor the window system's own event adds a message.
  drain();  // the window system's own "shown" event repeats the state: not delivered
  EXPECT_EQ(received().size(), 1u);
  plat_destroyWindow(w);
}

TEST(Window, PlacingSendsTheNewClientSizeOnce) {
  plat_windowt* w = newWindow("placed window");
  plat_showWindow(w);
  drain();
  received().clear();
  plat_placeWindow(w, 0, 0, 800, 600);
  ASSERT_EQ(received().size(), 1u);
  EXPECT_EQ(received()[0].message, static_cast<uint32_t>(WM_SIZE));
  // Width in the low 16 bits, height in the high: 800 | 600 << 16 is 39322400.
  EXPECT_EQ(received()[0].lParam, 800 | (600 << 16));
  plat_placeWindow(w, 0, 0, 800, 600);
  sdltest::pushWindowEvent("placed window", SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
  drain();
  // Neither the repeated placement nor the event with the same 800 by 600 is delivered.
  EXPECT_EQ(received().size(), 1u) << "an unchanged size is not sent again";
  sdltest::pushWindowEvent("placed window", SDL_WINDOWEVENT_SIZE_CHANGED, 1000, 700);
  drain();
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[1].lParam, 1000 | (700 << 16));
  plat_destroyWindow(w);
}

TEST(Window, OpenGLContextDrawsOnTheWholeResizedWindow) {
  plat_windowt* w = newWindow("gl window");
  plat_glContextt* ctx = plat_glCreateContext(w);
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(plat_glMakeCurrent(w, ctx));
  // Making the context current asks for vertical sync; the offscreen driver takes the
  // setting (it has no display to wait for and finishes each frame at the swap).
  EXPECT_EQ(plat_glSwapInterval(), 1);
  GLint depth = 0, stencil = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  // The context must offer a depth buffer of at least 16 bits and some stencil.
  EXPECT_GE(depth, 16);
  EXPECT_GE(stencil, 1);
  plat_placeWindow(w, 0, 0, 640, 480);
  glViewport(0, 0, 640, 480);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  uint8_t px[4] = {};
  // The window was 320 by 240 when the context was made; the top-right pixel (639, 479) only
  // exists once the drawable follows the new 640 by 480 size.
  glReadPixels(639, 479, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[1], 255) << "the drawable grew with the window";
  plat_glSwapBuffers(w);
  // The context is released before it is deleted.
  plat_glMakeCurrent(nullptr, nullptr);
  plat_glDeleteContext(ctx);
  plat_destroyWindow(w);
}

TEST(Window, QueueHandsOutPostedThenWindowSystemThenQuit) {
  plat_windowt* w = newWindow("queue window");
  plat_showWindow(w);
  drain();
  // The quit is posted first but must come out last.
  plat_postQuitMessage(3);
  plat_postMessage(w, WM_SIZE, 0, 10 | (20 << 16));
  sdltest::pushWindowEvent("queue window", SDL_WINDOWEVENT_CLOSE);
  plat_postMessage(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
  std::vector<uint32_t> order;
  plat_msgt m;
  while (plat_peekMessage(&m)) {
    order.push_back(m.message);
    if (m.message == WM_QUIT) {
      EXPECT_EQ(m.wParam, 3u);
      EXPECT_EQ(m.window, nullptr);
    } else {
      EXPECT_EQ(m.window, w);
    }
  }
  // Posted messages in the order posted, then the window system's close translated to WM_CLOSE,
  // then the quit.
  const std::vector<uint32_t> expect = {WM_SIZE, WM_SYSCOMMAND, WM_CLOSE, WM_QUIT};
  EXPECT_EQ(order, expect);
  // Taking the quit leaves the queue empty.
  EXPECT_FALSE(plat_peekMessage(&m));
  plat_destroyWindow(w);
}

TEST(Window, MinimiseAndRestoreBecomeActivations) {
  plat_windowt* w = newWindow("minimised window");
  plat_showWindow(w);
  drain();
  received().clear();
  sdltest::pushWindowEvent("minimised window", SDL_WINDOWEVENT_MINIMIZED);
  sdltest::pushWindowEvent("minimised window", SDL_WINDOWEVENT_MINIMIZED);
  sdltest::pushWindowEvent("minimised window", SDL_WINDOWEVENT_FOCUS_LOST);
  sdltest::pushWindowEvent("minimised window", SDL_WINDOWEVENT_RESTORED);
  drain();
  // The second minimise repeats a state and is dropped; losing the focus is WM_ACTIVATEAPP.
  ASSERT_EQ(received().size(), 3u);
  EXPECT_EQ(received()[0].message, static_cast<uint32_t>(WM_ACTIVATE));
  // High word 1 marks the minimised state; low word WA_INACTIVE.
  EXPECT_EQ(received()[0].wParam >> 16, 1u);
  EXPECT_EQ(received()[0].wParam & 0xFFFF, static_cast<uintptr_t>(WA_INACTIVE));
  EXPECT_EQ(received()[1].message, static_cast<uint32_t>(WM_ACTIVATEAPP));
  EXPECT_EQ(received()[1].wParam, 0u);
  EXPECT_EQ(received()[2].message, static_cast<uint32_t>(WM_ACTIVATE));
  // Restoring gives a plain WA_ACTIVE, high word 0.
  EXPECT_EQ(received()[2].wParam, static_cast<uintptr_t>(WA_ACTIVE));
  plat_destroyWindow(w);
}

// The mouse: motion and the left button as messages with client coordinates and the buttons
// held, and the cursor's screen position from them; other buttons are dropped.
TEST(Window, MouseEventsBecomeMessagesAndMoveTheCursor) {
  plat_windowt* w = newWindow("mouse window");
  // Client area at screen 40, 30, so client point 7, 9 is screen 47, 39.
  plat_placeWindow(w, 40, 30, 200, 100);
  drain();
  received().clear();
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(sdltest::windowTitled("mouse window"));
  e.motion.x = 12;
  e.motion.y = 34;
  e.motion.state = SDL_BUTTON_LMASK;
  SDL_PushEvent(&e);
  std::memset(&e, 0, sizeof e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(sdltest::windowTitled("mouse window"));
  // The right button is pushed first and must be dropped; the same event is then reused for the
  // left button at 7, 9.
  e.button.button = SDL_BUTTON_RIGHT;
  SDL_PushEvent(&e);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 7;
  e.button.y = 9;
  SDL_PushEvent(&e);
  drain();
  ASSERT_EQ(received().size(), 2u);
  EXPECT_EQ(received()[0].message, static_cast<uint32_t>(WM_MOUSEMOVE));
  // The motion's left-button mask becomes MK_LBUTTON in wParam.
  EXPECT_EQ(received()[0].wParam, static_cast<uintptr_t>(MK_LBUTTON));
  EXPECT_EQ(received()[0].lParam, 12 | (34 << 16));
  EXPECT_EQ(received()[1].message, static_cast<uint32_t>(WM_LBUTTONDOWN));
  EXPECT_EQ(received()[1].lParam, 7 | (9 << 16));
  int x, y;
  // The cursor follows the last mouse event, the button at 7, 9, not the motion at 12, 34.
  plat_getCursorPos(&x, &y);
  EXPECT_EQ(x, 47);
  EXPECT_EQ(y, 39);
  plat_screenToClient(w, &x, &y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  plat_destroyWindow(w);
}

// A window that needs painting gets WM_PAINT whenever nothing else is pending (after a posted
// quit), until it is validated; the default procedure validates.
TEST(Window, PaintComesLastAndUntilValidated) {
  plat_windowt* w = newWindow("paint window");
  drain();
  received().clear();
  plat_invalidateWindow(w);
  plat_postQuitMessage(0);
  plat_postMessage(w, WM_SYSCOMMAND, 0, 0);
  std::vector<uint32_t> order;
  plat_msgt m;
  // Capped at four takes because the paint keeps coming until validated, so an unbounded loop
  // would never end.
  for (int i = 0; i < 4 && plat_peekMessage(&m); ++i) order.push_back(m.message);
  const std::vector<uint32_t> expect = {WM_SYSCOMMAND, WM_QUIT, WM_PAINT, WM_PAINT};
  EXPECT_EQ(order, expect);
  // The default procedure validates the window, after which nothing is pending.
  plat_defWindowProc(w, WM_PAINT, 0, 0);
  EXPECT_FALSE(plat_peekMessage(&m));
  plat_destroyWindow(w);
}

// The procedure can be replaced and put back; the window's class keeps its own.
TEST(Window, ProcedureReplacedAndRestored) {
  plat_windowt* w = newWindow("proc window");
  // Static so that the lambda needs no capture and converts to a plain procedure pointer.
  static int calls = 0;
  plat_wndProct mine = [](plat_windowt*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return ++calls; };
  plat_wndProct old = plat_setWindowProc(w, mine);
  // Replacing returns the previous procedure, here the one the class was registered with.
  EXPECT_EQ(old, &recordingProc);
  plat_postMessage(w, WM_CLOSE, 0, 0);
  received().clear();
  drain();
  EXPECT_EQ(calls, 1);
  // The replacement takes the close, so the class procedure logs nothing.
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(plat_setWindowProc(w, old), mine);
  plat_postMessage(w, WM_CLOSE, 0, 0);
  drain();
  EXPECT_EQ(received().size(), 1u);
  // With no window nothing is replaced and nullptr comes back.
  EXPECT_EQ(plat_setWindowProc(nullptr, mine), nullptr);
  plat_destroyWindow(w);
}

TEST(Window, DisplayModesTheDisplayLacksAreRefused) {
  // A size and a depth the offscreen display does not offer are both refused; restoring with no
  // change made still succeeds.
  EXPECT_EQ(plat_changeDisplayMode(641, 479, 32), DISP_CHANGE_BADMODE);
  EXPECT_EQ(plat_changeDisplayMode(640, 480, 12), DISP_CHANGE_BADMODE);
  EXPECT_EQ(plat_restoreDisplayMode(), DISP_CHANGE_SUCCESSFUL);
}

TEST(Window, PopupWindowTakesTheChosenModeFullScreen) {
  SDL_DisplayMode desk;
  ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &desk), 0);
  // Bits per pixel of the current mode, for example 4 bytes giving 32, so the mode asked for is
  // one the display has.
  int bpp = SDL_BYTESPERPIXEL(desk.format) * 8;
  plat_windowt* w = newWindow("popup window");
  ASSERT_EQ(plat_changeDisplayMode(desk.w, desk.h, bpp), DISP_CHANGE_SUCCESSFUL);
  plat_setWindowStyle(w, PLAT_STYLE_POPUP, true);
  plat_showWindow(w);
  plat_placeWindow(w, 0, 0, desk.w, desk.h);
  SDL_Window* sdl = sdltest::windowTitled("popup window");
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  int cw, ch;
  plat_getClientSize(w, &cw, &ch);
  EXPECT_EQ(cw, desk.w);
  EXPECT_EQ(ch, desk.h);
  // Restoring the display mode also takes the window out of full screen.
  EXPECT_EQ(plat_restoreDisplayMode(), 0);
  sdl = sdltest::windowTitled("popup window");
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
  plat_destroyWindow(w);
}

TEST(Window, CursorCounterHidesBelowZero) {
  plat_windowt* w = newWindow("cursor window");
  // The counter starts at 0 and each hide lowers it; the cursor shows only at 0 or above.
  EXPECT_EQ(plat_showCursor(false), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(plat_showCursor(false), -2);
  EXPECT_EQ(plat_showCursor(true), -1);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  // Back to 0 after two shows, so the cursor shows again.
  EXPECT_EQ(plat_showCursor(true), 0);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  plat_destroyWindow(w);
}

TEST(WindowDeath, ScreenSaverIsOffWhileAWindowSystemRuns) {
  // Run in its own process because the default procedure turns the screen saver on, which would
  // reach later tests.
  EXPECT_EXIT(
      {
        plat_windowt* w = newWindow("saver window");
        bool offAtStart = !plat_screenSaverAllowed() && !SDL_IsScreenSaverEnabled();
        plat_defWindowProc(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
        bool onAfterDefault = plat_screenSaverAllowed() && SDL_IsScreenSaverEnabled();
        std::exit(offAtStart && onAfterDefault ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WindowDeath, KeysReachKeyStateBeforeTheFirstQuery) {
  // In its own process so the key state starts with nothing pressed.
  EXPECT_EXIT(
      {
        newWindow("key window");
        sdltest::pushKey(SDL_SCANCODE_ESCAPE, true);
        int down = plat_getAsyncKeyState(VK_ESCAPE);
        sdltest::pushKey(SDL_SCANCODE_ESCAPE, false);
        int up = plat_getAsyncKeyState(VK_ESCAPE);
        std::exit((down & 0x8000) && (down & 1) && up == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
