// The window, its message queue, display modes, the cursor and the OpenGL context on SDL2.
// Messages that a window system delivers synchronously while the window is shown or placed
// (activation, size) reach the procedure at once; everything else waits in the queue.
#include "platform/window.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

// Message boxes of platform.cpp show on the display through this when the program has a
// window system.
int plat_displayMessageBox(const char* caption, const char* text) {
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
}

struct plat_windowt {
  SDL_Window* sdl;
  uint32_t sdlId;
  uint16_t atom;
  plat_wndProct proc;
  bool opengl;          // made with an OpenGL pixel format
  int depthBits;        // depth bits of that pixel format
  plat_stylet style;
  bool topmost;
  int surfaceW, surfaceH;        // size of the drawable the window system made
  int sentW, sentH;              // client size the procedure was last told (-1: never)
  int sentMinimised;             // minimised state last told: -1 never, 0 active, 1 minimised
  plat_glContextt* context;      // context last made current on this window
  bool needsPaint;               // WM_PAINT is handed out until the window is validated
};

struct plat_glContextt {
  SDL_GLContext gl;
};

struct classEntryt {
  std::string name;
  plat_wndProct proc;
};

static std::vector<classEntryt> g_classes;
static std::vector<plat_windowt*> g_windows;
static std::deque<plat_msgt> g_posted;
static bool g_quitPosted = false;
static int g_quitCode = 0;
static bool g_haveMode = false;
static SDL_DisplayMode g_mode;
static int g_cursorCount = 0;
static bool g_screenSaverAllowed = true;
static int g_cursorX = 0, g_cursorY = 0;  // screen position of the last mouse event

enum { ATOM_BASE = 0xC000 };
static const int DEPTH_CHOICES[] = {32, 24, 16};

// ---- helpers -------------------------------------------------------------------------------

static bool startVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // Closing the window is a message to the program, not an order to quit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  plat_watchKeys();
  return true;
}

// The offscreen driver makes a drawable of the window's size at creation and never resizes
// it; such a window is made again at its new size, keeping its context.
static bool surfaceIsFixed() {
  const char* d = SDL_GetCurrentVideoDriver();
  return d && std::strcmp(d, "offscreen") == 0;
}

static void setPixelFormat(int depthBits) {
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 1);
  // Immediate mode: a compatibility context of whatever version the driver offers.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

static plat_windowt* findWindow(uint32_t sdlId) {
  for (plat_windowt* w : g_windows)
    if (w->sdlId == sdlId) return w;
  return nullptr;
}

static bool findClass(uint16_t atom, classEntryt** out) {
  if (atom < ATOM_BASE || atom - ATOM_BASE >= static_cast<int>(g_classes.size())) return false;
  *out = &g_classes[atom - ATOM_BASE];
  return true;
}

static intptr_t sendMessage(plat_windowt* w, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
  return w->proc(w, message, wParam, lParam);
}

static intptr_t sizeParam(int width, int height) {
  return static_cast<intptr_t>((static_cast<uint32_t>(width) & 0xFFFF) |
                               ((static_cast<uint32_t>(height) & 0xFFFF) << 16));
}

// Re-makes a fixed-surface window at its current size and moves its context over.
static void refitSurface(plat_windowt* w) {
  if (!w->opengl || !surfaceIsFixed()) return;
  int cw, ch;
  SDL_GetWindowSize(w->sdl, &cw, &ch);
  if (cw == w->surfaceW && ch == w->surfaceH) return;
  uint32_t keep = SDL_WINDOW_OPENGL | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS |
                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN |
                  SDL_WINDOW_SHOWN;
  uint32_t flags = SDL_GetWindowFlags(w->sdl) & keep;
  int x, y;
  SDL_GetWindowPosition(w->sdl, &x, &y);
  setPixelFormat(w->depthBits);
  SDL_Window* fresh = SDL_CreateWindow(SDL_GetWindowTitle(w->sdl), x, y, cw, ch, flags);
  if (!fresh) return;  // keep drawing on the old drawable
  bool current = w->context && SDL_GL_GetCurrentContext() == w->context->gl;
  if (current) SDL_GL_MakeCurrent(fresh, w->context->gl);
  SDL_DestroyWindow(w->sdl);
  w->sdl = fresh;
  w->sdlId = SDL_GetWindowID(fresh);
  w->surfaceW = cw;
  w->surfaceH = ch;
}

// Tells the procedure about a new client size, once per change.
static void sendSize(plat_windowt* w) {
  int cw, ch;
  plat_getClientSize(w, &cw, &ch);
  if (cw == w->sentW && ch == w->sentH) return;
  w->sentW = cw;
  w->sentH = ch;
  sendMessage(w, WM_SIZE, 0, sizeParam(cw, ch));
}

// Turns one SDL event into a message; false when it means nothing to the program or repeats
// a state the procedure already has.
static bool translate(const SDL_Event& e, plat_msgt* msg) {
  if (e.type == SDL_QUIT) {
    // A termination request (signal, session end) closes the program's first window.
    if (g_windows.empty()) return false;
    *msg = {g_windows.front(), WM_CLOSE, 0, 0};
    return true;
  }
  if (e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN) {
    bool motion = e.type == SDL_MOUSEMOTION;
    plat_windowt* w = findWindow(motion ? e.motion.windowID : e.button.windowID);
    int x = motion ? e.motion.x : e.button.x, y = motion ? e.motion.y : e.button.y;
    if (w) {
      int wx, wy;
      SDL_GetWindowPosition(w->sdl, &wx, &wy);
      g_cursorX = wx + x;
      g_cursorY = wy + y;
    }
    if (!w || (!motion && e.button.button != SDL_BUTTON_LEFT)) return false;
    uint32_t held = motion ? e.motion.state : static_cast<uint32_t>(SDL_BUTTON_LMASK);
    uintptr_t keys = ((held & SDL_BUTTON_LMASK) ? MK_LBUTTON : 0) |
                     ((held & SDL_BUTTON_RMASK) ? MK_RBUTTON : 0) |
                     ((held & SDL_BUTTON_MMASK) ? MK_MBUTTON : 0);
    *msg = {w, motion ? static_cast<uint32_t>(WM_MOUSEMOVE) : static_cast<uint32_t>(WM_LBUTTONDOWN),
            keys, sizeParam(x, y)};
    return true;
  }
  if (e.type != SDL_WINDOWEVENT) return false;
  plat_windowt* w = findWindow(e.window.windowID);
  if (!w) return false;
  int minimised = -1;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      *msg = {w, WM_ACTIVATEAPP, e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1u : 0u, 0};
      return true;
    case SDL_WINDOWEVENT_EXPOSED:
      w->needsPaint = true;
      return false;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      refitSurface(w);  // a resized window's drawable follows it before anyone draws again
      int cw = e.window.data1, ch = e.window.data2;
      if (cw == w->sentW && ch == w->sentH) return false;
      w->sentW = cw;
      w->sentH = ch;
      *msg = {w, WM_SIZE, 0, sizeParam(cw, ch)};
      return true;
    }
    case SDL_WINDOWEVENT_CLOSE:
      *msg = {w, WM_CLOSE, 0, 0};
      return true;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
      minimised = 1;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SHOWN:
      minimised = 0;
      break;
    default:
      return false;
  }
  if (minimised == w->sentMinimised) return false;
  w->sentMinimised = minimised;
  uintptr_t wParam = static_cast<uintptr_t>(minimised ? WA_INACTIVE : WA_ACTIVE) |
                     (static_cast<uintptr_t>(minimised) << 16);
  *msg = {w, WM_ACTIVATE, wParam, 0};
  return true;
}

// ---- window classes and windows ------------------------------------------------------------

uint16_t plat_registerClass(const plat_windowClasst* wc) {
  if (!wc || !wc->proc || !wc->name) return 0;
  for (const classEntryt& c : g_classes)
    if (c.name == wc->name) return 0;
  if (g_classes.size() >= 0x3FFF || !startVideo()) return 0;
  g_classes.push_back({wc->name, wc->proc});
  return static_cast<uint16_t>(ATOM_BASE + g_classes.size() - 1);
}

plat_windowt* plat_createWindow(uint16_t atom, const char* title, int x, int y, int width,
                                int height) {
  classEntryt* cls;
  if (!findClass(atom, &cls) || width <= 0 || height <= 0) return nullptr;
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  SDL_Window* sdl = nullptr;
  int depth = 0;
  for (int d : DEPTH_CHOICES) {
    setPixelFormat(d);
    sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, flags | SDL_WINDOW_OPENGL);
    if (sdl) {
      depth = d;
      break;
    }
  }
  if (!sdl) sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, flags);
  if (!sdl) return nullptr;
  plat_windowt* w = new plat_windowt();
  w->sdl = sdl;
  w->sdlId = SDL_GetWindowID(sdl);
  w->atom = atom;
  w->proc = cls->proc;
  w->opengl = depth != 0;
  w->depthBits = depth;
  w->style = PLAT_STYLE_FRAMED;
  w->topmost = false;
  SDL_GetWindowSize(sdl, &w->surfaceW, &w->surfaceH);
  w->sentW = w->sentH = -1;
  w->sentMinimised = -1;
  w->context = nullptr;
  w->needsPaint = false;
  g_windows.push_back(w);
  // A show is watched, not worked with: no screen saver or monitor power-down while a
  // window exists.
  if (g_screenSaverAllowed) {
    SDL_DisableScreenSaver();
    g_screenSaverAllowed = false;
  }
  return w;
}

void plat_destroyWindow(plat_windowt* window) {
  if (!window) return;
  for (size_t i = 0; i < g_windows.size(); ++i)
    if (g_windows[i] == window) g_windows.erase(g_windows.begin() + i);
  for (auto it = g_posted.begin(); it != g_posted.end();)
    it = it->window == window ? g_posted.erase(it) : it + 1;
  SDL_DestroyWindow(window->sdl);
  delete window;
  if (g_windows.empty() && !g_screenSaverAllowed) {
    SDL_EnableScreenSaver();
    g_screenSaverAllowed = true;
  }
}

void plat_setWindowStyle(plat_windowt* window, plat_stylet style, bool topmost) {
  if (!window) return;
  window->style = style;
  window->topmost = topmost;
}

// Puts style and display mode into effect: a desktop window goes full screen at the desktop's
// mode, a popup window at the chosen mode when there is one; any other window leaves full
// screen.
static void applyStyle(plat_windowt* w) {
  bool popup = w->style != PLAT_STYLE_FRAMED;
  if (w->style == PLAT_STYLE_DESKTOP) {
    SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else if (popup && g_haveMode) {
    SDL_SetWindowDisplayMode(w->sdl, &g_mode);
    SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN);
  } else if (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) {
    SDL_SetWindowFullscreen(w->sdl, 0);
  }
  SDL_SetWindowBordered(w->sdl, popup ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowResizable(w->sdl, popup ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowAlwaysOnTop(w->sdl, w->topmost ? SDL_TRUE : SDL_FALSE);
}

void plat_showWindow(plat_windowt* window) {
  if (!window) return;
  applyStyle(window);
  SDL_ShowWindow(window->sdl);
  SDL_RestoreWindow(window->sdl);
  refitSurface(window);
  if (window->sentMinimised != 0) {
    window->sentMinimised = 0;
    sendMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
  }
}

void plat_placeWindow(plat_windowt* window, int x, int y, int width, int height) {
  if (!window) return;
  applyStyle(window);
  if (!(SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_FULLSCREEN)) {
    if (width > 0 && height > 0) SDL_SetWindowSize(window->sdl, width, height);
    SDL_SetWindowPosition(window->sdl, x, y);
  }
  SDL_ShowWindow(window->sdl);
  refitSurface(window);
  if (window->sentMinimised != 0) {
    window->sentMinimised = 0;
    sendMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
  }
  sendSize(window);
}

void plat_hideWindow(plat_windowt* window) {
  if (!window) return;
  SDL_HideWindow(window->sdl);
  if (window->sentMinimised == 0) {
    window->sentMinimised = 1;
    sendMessage(window, WM_ACTIVATE, WA_INACTIVE | (1u << 16), 0);
  }
}

void plat_minimiseWindow(plat_windowt* window) {
  if (window) SDL_MinimizeWindow(window->sdl);
}

void plat_focusWindow(plat_windowt* window) {
  if (window) SDL_RaiseWindow(window->sdl);
}

plat_wndProct plat_setWindowProc(plat_windowt* window, plat_wndProct proc) {
  if (!window || !proc) return nullptr;
  plat_wndProct old = window->proc;
  window->proc = proc;
  return old;
}

int plat_drawPixels(plat_windowt* window, const void* pixels, int width, int height, bool bottomUp) {
  if (!window || !pixels || width <= 0 || height <= 0) return 0;
  SDL_Surface* s = SDL_GetWindowSurface(window->sdl);
  if (!s) return 0;
  int w = width < s->w ? width : s->w;
  int h = height < s->h ? height : s->h;
  const uint8_t* in = static_cast<const uint8_t*>(pixels);
  uint8_t* out = static_cast<uint8_t*>(s->pixels);
  for (int y = 0; y < h; ++y) {
    int row = bottomUp ? height - 1 - y : y;
    // B, G, R, A bytes are SDL's ARGB8888 on a little-endian machine.
    if (SDL_ConvertPixels(w, 1, SDL_PIXELFORMAT_ARGB8888, in + static_cast<size_t>(row) * width * 4,
                          width * 4, s->format->format, out + static_cast<size_t>(y) * s->pitch,
                          s->pitch) != 0)
      return 0;
  }
  return SDL_UpdateWindowSurface(window->sdl) == 0;
}

void plat_getScreenSize(int* width, int* height) {
  SDL_DisplayMode m;
  if (!startVideo() || SDL_GetDesktopDisplayMode(0, &m) != 0) m.w = m.h = 0;
  if (width) *width = m.w;
  if (height) *height = m.h;
}

void plat_getCursorPos(int* x, int* y) {
  // X11 tells where the cursor is; other drivers (offscreen) only through events.
  const char* d = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  if (d && std::strcmp(d, "x11") == 0) SDL_GetGlobalMouseState(&g_cursorX, &g_cursorY);
  if (x) *x = g_cursorX;
  if (y) *y = g_cursorY;
}

void plat_screenToClient(plat_windowt* window, int* x, int* y) {
  int wx = 0, wy = 0;
  if (window) SDL_GetWindowPosition(window->sdl, &wx, &wy);
  if (x) *x -= wx;
  if (y) *y -= wy;
}

void plat_setWindowTitle(plat_windowt* window, const char* title) {
  if (window) SDL_SetWindowTitle(window->sdl, title ? title : "");
}

const char* plat_getWindowTitle(plat_windowt* window) {
  return window ? SDL_GetWindowTitle(window->sdl) : "";
}

void plat_getClientSize(plat_windowt* window, int* width, int* height) {
  int w = 0, h = 0;
  if (window) {
    if (window->opengl)
      SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    else
      SDL_GetWindowSize(window->sdl, &w, &h);
  }
  if (width) *width = w;
  if (height) *height = h;
}

// ---- display mode and cursor ---------------------------------------------------------------

int plat_changeDisplayMode(int width, int height, int bpp) {
  if (!startVideo()) return DISP_CHANGE_FAILED;
  // The desktop's own mode first (a display that lists no modes still has that one), then
  // the modes the display offers.
  int n = SDL_GetNumDisplayModes(0);
  for (int i = -1; i < n; ++i) {
    SDL_DisplayMode m;
    if ((i < 0 ? SDL_GetDesktopDisplayMode(0, &m) : SDL_GetDisplayMode(0, i, &m)) != 0) continue;
    int bits = static_cast<int>(SDL_BYTESPERPIXEL(m.format)) * 8;
    if (m.w == width && m.h == height && bits == bpp) {
      // The list is sorted by refresh rate, highest first: the first match is kept.
      g_mode = m;
      g_haveMode = true;
      for (plat_windowt* w : g_windows)
        if (w->style == PLAT_STYLE_POPUP && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN)) {
          applyStyle(w);
          refitSurface(w);
        }
      return DISP_CHANGE_SUCCESSFUL;
    }
  }
  return DISP_CHANGE_BADMODE;
}

int plat_restoreDisplayMode() {
  g_haveMode = false;
  for (plat_windowt* w : g_windows)
    if (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) {
      SDL_SetWindowFullscreen(w->sdl, 0);
      refitSurface(w);
    }
  return DISP_CHANGE_SUCCESSFUL;
}

int plat_showCursor(bool show) {
  g_cursorCount += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return g_cursorCount;
}

// ---- message queue -------------------------------------------------------------------------

bool plat_peekMessage(plat_msgt* msg) {
  if (!msg) return false;
  if (!g_posted.empty()) {
    *msg = g_posted.front();
    g_posted.pop_front();
    // A posted size or activation is the state the procedure now has.
    for (plat_windowt* w : g_windows)
      if (w == msg->window) {
        if (msg->message == WM_SIZE) {
          w->sentW = static_cast<int>(msg->lParam & 0xFFFF);
          w->sentH = static_cast<int>((msg->lParam >> 16) & 0xFFFF);
        } else if (msg->message == WM_ACTIVATE) {
          w->sentMinimised = ((msg->wParam >> 16) & 0xFFFF) != 0 ? 1 : 0;
        }
      }
    return true;
  }
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    // Pump, then take events one by one: every event queued so far is seen in this call
    // (polling would stop early at SDL's end-of-pump marker).
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
      if (translate(e, msg)) return true;
  }
  if (g_quitPosted) {
    g_quitPosted = false;
    *msg = {nullptr, WM_QUIT, static_cast<uintptr_t>(g_quitCode), 0};
    return true;
  }
  // Paint comes last, so that a window never validated cannot hold back a quit.
  for (plat_windowt* w : g_windows)
    if (w->needsPaint) {
      *msg = {w, WM_PAINT, 0, 0};
      return true;
    }
  return false;
}

void plat_waitMessage() {
  if (!g_posted.empty() || g_quitPosted) return;
  for (plat_windowt* w : g_windows)
    if (w->needsPaint) return;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_WaitEventTimeout(nullptr, 100);
}

void plat_invalidateWindow(plat_windowt* window) {
  if (window) window->needsPaint = true;
}

void plat_validateWindow(plat_windowt* window) {
  if (window) window->needsPaint = false;
}

intptr_t plat_dispatchMessage(const plat_msgt* msg) {
  if (!msg || !msg->window) return 0;
  for (plat_windowt* w : g_windows)
    if (w == msg->window) return sendMessage(w, msg->message, msg->wParam, msg->lParam);
  return 0;
}

void plat_postMessage(plat_windowt* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_QUIT) {
    plat_postQuitMessage(static_cast<int>(wParam));
    return;
  }
  g_posted.push_back({window, message, wParam, lParam});
}

void plat_postQuitMessage(int exitCode) {
  g_quitPosted = true;
  g_quitCode = exitCode;
}

intptr_t plat_defWindowProc(plat_windowt* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) {
  if (message == WM_PAINT) plat_validateWindow(window);
  if (message == WM_SYSCOMMAND) {
    uintptr_t cmd = wParam & 0xFFF0;
    if ((cmd == SC_SCREENSAVE || cmd == SC_MONITORPOWER) && !g_screenSaverAllowed) {
      SDL_EnableScreenSaver();
      g_screenSaverAllowed = true;
    }
  }
  return 0;
}

bool plat_screenSaverAllowed() { return g_screenSaverAllowed; }

// ---- OpenGL --------------------------------------------------------------------------------

plat_glContextt* plat_glCreateContext(plat_windowt* window) {
  if (!window || !window->opengl) return nullptr;
  SDL_GLContext gl = nullptr;
  for (int d : DEPTH_CHOICES) {
    if (d > window->depthBits) continue;
    setPixelFormat(d);
    gl = SDL_GL_CreateContext(window->sdl);
    if (gl) break;
  }
  if (!gl) return nullptr;
  // SDL makes a new context current; the caller decides that.
  SDL_GL_MakeCurrent(window->sdl, nullptr);
  plat_glContextt* c = new plat_glContextt;
  c->gl = gl;
  return c;
}

int plat_glMakeCurrent(plat_windowt* window, plat_glContextt* context) {
  if (!context) {
    SDL_Window* cur = SDL_GL_GetCurrentWindow();
    return SDL_GL_MakeCurrent(cur, nullptr) == 0;
  }
  if (!window) return 0;
  if (SDL_GL_MakeCurrent(window->sdl, context->gl) != 0) return 0;
  window->context = context;
  // Vertical sync, so that a real display neither tears nor has a core spin through frames
  // nobody sees. A driver that cannot sync keeps its own setting; the offscreen driver has
  // no display to sync with and finishes each frame at the swap instead.
  SDL_GL_SetSwapInterval(1);
  return 1;
}

int plat_glSwapInterval() { return SDL_GL_GetSwapInterval(); }

void plat_glDeleteContext(plat_glContextt* context) {
  if (!context) return;
  for (plat_windowt* w : g_windows)
    if (w->context == context) w->context = nullptr;
  if (SDL_GL_GetCurrentContext() == context->gl)
    SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
  SDL_GL_DeleteContext(context->gl);
  delete context;
}

static uint64_t g_swaps = 0;

uint64_t plat_glSwapCount() { return g_swaps; }

void plat_glSwapBuffers(plat_windowt* window) {
  if (!window || !window->opengl) return;
  SDL_GL_SwapWindow(window->sdl);
  ++g_swaps;
  // The offscreen driver's drawable is single-buffered and its swap neither presents nor
  // waits. Presenting a frame means it has been drawn, as a real swap implies: without this
  // a software rasteriser queues frame after frame and draws them all at some later call.
  if (surfaceIsFixed()) glFinish();
}

int plat_glDepthBits(plat_windowt* window) { return window ? window->depthBits : 0; }
