// The video system: owns the program's window and the display mode, chooses the renderer by
// number, publishes it as interfaces.kyr, pumps one window message per frame and presents
// the frame while the window is not minimised.
#include "video/video.h"

#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/window.h"
#include "render/d3d8/kyr_d3d8.h"
#include "render/opengl/kyr_opengl.h"
#include "render/renderer.h"

static const char* const VIDEO_BANNER = "video system library v0.2";
static const char* const CLASS_NAME = "Zorvan demo system v0.98";
static const char* const WINDOW_TITLE = "Zorvan demo system v0.98";

// The frame buffer always holds what getFrameBuffer reads: 320 x 240 pixels of 4 bytes.
enum { GRAB_WIDTH = 320, GRAB_HEIGHT = 240 };

struct displayModet {
  int width;
  int height;
  int bitsPerPixel;
};

static plat_windowClasst wc;
static uint32_t atom;
static plat_windowt* hWnd;
static uintptr_t hDC;
static const renderert* kyr;
static displayModet dmScreenSettings;
static void* frameBuffer;
static int active;
static int quit;
// The viewer's choice of how the window is shown (video_setView).
static int view = VIDEO_VIEW_AS_ASKED;
static int viewWidth, viewHeight;

static intptr_t WndProc(plat_windowt* window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) {
  switch (message) {
    case WM_SIZE:
      if (kyr) kyr->Resize(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_ACTIVATE:
      active = ((wParam >> 16) & 0xFFFF) == 0 ? 1 : 0;
      return 0;
    case WM_CLOSE:
      plat_postQuitMessage(0);
      return 0;
    case WM_SYSCOMMAND: {
      uintptr_t cmd = wParam & 0xFFF0;
      if (cmd == SC_SCREENSAVE || cmd == SC_MONITORPOWER) return 0;
      break;
    }
  }
  return plat_defWindowProc(window, message, wParam, lParam);
}

static int video_initSystem() {
  (void)VIDEO_BANNER;
  if (atom || hWnd || kyr) return -1;
  wc.proc = WndProc;
  wc.name = CLASS_NAME;
  atom = GUARD_NZ_FATAL(plat_registerClass(&wc),
                        "(int)atom = RegisterClass(&wc) (file video(%d)) returned 0x%x\n");
  hWnd = plat_createWindow(static_cast<uint16_t>(atom), WINDOW_TITLE, 0, 0, 320, 240);
  GUARD_NZ_FATAL(hWnd, "(int)hWnd (file video(%d)) returned 0x%x\n");
  return 0;
}

static int video_setMode(int width, int height, int bpp, int fullscreen, int rendererId) {
  if (!hWnd) return -1;
  plat_stylet style;
  bool topmost = true;
  if (view == VIDEO_VIEW_WINDOW) {
    style = PLAT_STYLE_FRAMED;
    topmost = false;  // a window among others: the viewer may bring another one forward
    width = viewWidth;
    height = viewHeight;
    fullscreen = 0;
  } else if (view == VIDEO_VIEW_DESKTOP) {
    plat_showCursor(false);
    style = PLAT_STYLE_DESKTOP;
    fullscreen = 1;
  } else if (fullscreen) {
    dmScreenSettings = displayModet{};
    dmScreenSettings.bitsPerPixel = bpp;
    dmScreenSettings.width = width;
    dmScreenSettings.height = height;
    int changed = GUARD_Z_FAIL(
        plat_changeDisplayMode(dmScreenSettings.width, dmScreenSettings.height,
                               dmScreenSettings.bitsPerPixel),
        "Error 0x%x in ChangeDisplaySettings(&dmScreenSettings,CDS_FULLSCREEN) (file "
        "video(%d))\n");
    plat_showCursor(false);
    // A display without the mode (most flat panels, every virtual display) is covered at its
    // own size instead; the renderer letterboxes the canvas into it.
    style = changed == DISP_CHANGE_SUCCESSFUL ? PLAT_STYLE_POPUP : PLAT_STYLE_DESKTOP;
  } else {
    style = PLAT_STYLE_FRAMED;
  }
  kyr_loadRenderer(rendererId, &kyr);
  GUARD_NZ_FATAL(kyr, "(int)kyr (file video(%d)) returned 0x%x\n");
  interfaces.kyr = kyr;
  // The window goes on top unless it is the viewer's window; showing and placing it may
  // already send the renderer its size.
  plat_setWindowStyle(hWnd, style, topmost);
  plat_showWindow(hWnd);
  plat_placeWindow(hWnd, 0, 0, width, height);
  hDC = GUARD_NZ_FATAL(kyr->initSystem(hWnd, 640, 480, bpp, fullscreen),
                       "(int)(hDC = kyr->initSystem(hWnd,640,480,bpp,flag)) (file video(%d)) "
                       "returned 0x%x\n");
  if (!frameBuffer) {
    int bytes = (bpp / 8) * width * height;
    if (bytes < GRAB_WIDTH * GRAB_HEIGHT * 4) bytes = GRAB_WIDTH * GRAB_HEIGHT * 4;
    frameBuffer = interfaces.mem->malloc(bytes);
  }
  return 0;
}

int video_setView(int newView, int width, int height) {
  if (newView != VIDEO_VIEW_AS_ASKED && newView != VIDEO_VIEW_DESKTOP &&
      newView != VIDEO_VIEW_WINDOW)
    return -1;
  if (newView == VIDEO_VIEW_WINDOW && (width < 1 || height < 1)) return -1;
  view = newView;
  viewWidth = width;
  viewHeight = height;
  return 0;
}

static void video_showFrame() {
  plat_msgt msg;
  if (plat_peekMessage(&msg)) {
    if (msg.message == WM_QUIT)
      quit = 1;
    else
      plat_dispatchMessage(&msg);
  }
  if (active && kyr) kyr->ShowBuffer();
}

static int video_done() { return quit; }

static void* video_getHWND() { return hWnd; }

static void video_setCaption(const char* text) { plat_setWindowTitle(hWnd, text); }

static void video_getFrameBuffer(void** out) {
  if (kyr && frameBuffer) kyr->GetBuffer(0, 0, GRAB_WIDTH, GRAB_HEIGHT, frameBuffer);
  *out = frameBuffer;
}

static void video_freeSystem() {
  if (kyr) kyr->Close();
  GUARD_Z_FAIL(plat_restoreDisplayMode(),
               "Error 0x%x in ChangeDisplaySettings(NULL,0) (file video(%d))\n");
}

// The renderers setMode offers, by number, in the order they are looked up.
static const kyr_renderert renderers[] = {
    {16, "Direct3D 8", &kyr_d3dInterface},
    {32, "OpenGL", &kyr_glInterface},
};

// A list a test or tool put in instead (null: the list above).
static const kyr_renderert* offered = nullptr;
static int offeredCount = 0;

const kyr_renderert* kyr_renderers(int* count) {
  if (offered) {
    *count = offeredCount;
    return offered;
  }
  *count = static_cast<int>(sizeof renderers / sizeof renderers[0]);
  return renderers;
}

void kyr_offerRenderers(const kyr_renderert* list, int count) {
  offered = count > 0 ? list : nullptr;
  offeredCount = offered ? count : 0;
}

int kyr_tableComplete(const renderert* table) {
  void (*const* slots)() = reinterpret_cast<void (*const*)()>(table);
  for (size_t i = 0; i < sizeof(renderert) / sizeof(slots[0]); ++i)
    if (!slots[i]) return 0;
  return 1;
}

const renderert* kyr_findRenderer(const kyr_renderert* list, int count, int id) {
  for (int i = 0; i < count; ++i)
    if (list[i].number == id) return kyr_tableComplete(list[i].table) ? list[i].table : nullptr;
  return nullptr;
}

void kyr_loadRenderer(int id, const renderert** table) {
  int count;
  const kyr_renderert* list = kyr_renderers(&count);
  if (const renderert* found = kyr_findRenderer(list, count, id)) *table = found;
}

void kyr_closeRenderer() {}

static const video_Interfacet video_Interface = {
    video_setMode,         // setMode
    video_freeSystem,      // freeSystem
    video_initSystem,      // initSystem
    video_showFrame,       // showFrame
    video_getFrameBuffer,  // getFrameBuffer
    video_done,            // done
    video_getHWND,         // getHWND
    video_setCaption,      // setCaption
};

const video_Interfacet* video_getInterface() { return &video_Interface; }
