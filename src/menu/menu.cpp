// The start-up menu: takes over the video system's window as a 246 x 264 panel in the middle
// of the screen, paints it continuously over a copy of the desktop, and runs the viewer's
// choices into the caller's settings record until "go".
#include "menu/menu.h"

#include <cstring>
#include <new>

#include "core/error.h"
#include "core/interfaces.h"
#include "platform/platform.h"
#include "video/video.h"

// Zero-initialised as a global, so background and panel start null and the first menu_initMenuDCs
// deletes nothing.
menu_statet menu_state;

// Null until a test installs a clock; ticks() then falls back to the platform tick count.
static uint32_t (*tickSource)() = nullptr;

void menu_setTickSource(uint32_t (*ticks)()) { tickSource = ticks; }

static uint32_t ticks() { return tickSource ? tickSource() : plat_getTickCount(); }

// ---- actions -------------------------------------------------------------------------------

static void setResolution(int width, int height, int fullscreen, int index) {
  // The choice reaches the caller only while a record is attached, but the index always changes,
  // so menu_paint moves the markers even with no record.
  menu_statet& m = menu_state;
  if (m.settings) {
    m.settings->width = width;
    m.settings->height = height;
    m.settings->fullscreen = fullscreen;
  }
  m.resolutionIndex = index;
}

static void setRenderer(int renderer, int index) {
  menu_statet& m = menu_state;
  if (m.settings) m.settings->renderer = renderer;
  m.rendererIndex = index;
}

void menu_nop() {}
void menu_lnx() {}
void menu_exit() { plat_exitProcess(0); }
void menu_go() { menu_state.goFlag = 1; }
void menu_640() { setResolution(640, 480, 1, 0); }
void menu_800() { setResolution(800, 600, 1, 1); }
void menu_1024() { setResolution(1024, 768, 1, 2); }
void menu_win() { setResolution(800, 600, 0, 3); }
// Indexes 0, 1, 2 follow the hit table's rows from top to bottom, the order menu_paint stacks the
// marker lines in.
void menu_ogl() { setRenderer(32, 0); }
void menu_dx() { setRenderer(16, 1); }
void menu_soft() { setRenderer(48, 2); }
// A lit button flickers: a new brightness between 0.3 and 0.8 on every call.
void menu_exitLight() { menu_state.exitLight = menu_rand() * (1.0f / 65536.0f) + 0.3f; }
void menu_goLight() { menu_state.goLight = menu_rand() * (1.0f / 65536.0f) + 0.3f; }
// With the light at 0 the button's opacity (light × fade) is 0, and kyr_RenderImage blends it in
// at nothing.
void menu_exitLightOut() { menu_state.exitLight = 0.0f; }
void menu_goLightOut() { menu_state.goLight = 0.0f; }

// ---- hit table -----------------------------------------------------------------------------

const menu_hitt menu_hitTable[MENU_HITS] = {
    {217, 3, 241, 25, menu_exit, menu_exitLight, menu_exitLightOut},
    {218, 207, 241, 231, menu_go, menu_goLight, menu_goLightOut},
    {159, 113, 201, 122, menu_640, menu_nop, menu_nop},
    {159, 122, 201, 131, menu_800, menu_nop, menu_nop},
    {159, 131, 201, 140, menu_1024, menu_nop, menu_nop},
    {159, 140, 201, 149, menu_win, menu_nop, menu_nop},
    {149, 172, 201, 181, menu_ogl, menu_nop, menu_nop},
    {149, 181, 201, 190, menu_dx, menu_nop, menu_nop},
    {149, 190, 201, 199, menu_soft, menu_nop, menu_nop},
};

// Strict on every side, so edge pixels miss: for the exit box, x = 217 misses and 218 hits.
// Neighbouring rows share an edge (122), and y = 122 hits neither, so one click never picks two
// rows.
static bool hits(const menu_hitt& e, int x, int y) {
  return e.left < x && x < e.right && e.top < y && y < e.bottom;
}

void menu_onHitRun() {
  // Every entry is tested, not only the first hit; the boxes do not overlap, so at most one
  // onPress runs.
  for (const menu_hitt& e : menu_hitTable)
    if (hits(e, menu_state.clickX, menu_state.clickY)) e.onPress();
}

// Uses the cursor now, not the last click. Each entry gets onInside or onOutside on every pass, so
// leaving a button switches its light off, and since paint calls this too, a lit button keeps
// flickering while idle.
void menu_onOverRun() {
  int x, y;
  plat_getCursorPos(&x, &y);
  plat_screenToClient(menu_state.hWnd, &x, &y);
  for (const menu_hitt& e : menu_hitTable) (hits(e, x, y) ? e.onInside : e.onOutside)();
}

// ---- pictures and bitmaps ------------------------------------------------------------------

static void loadPicture(const char* name, imaget* image) {
  *image = imaget{};
  interfaces.image->loadImage(name, image);
  interfaces.image->swapColors(image);
}

void menu_loadData() {
  menu_statet& m = menu_state;
  // Loaded twice: glow rewrites navigatorWork from the untouched navigator on every paint; working
  // in place would darken the glow again each frame (0.7, then 0.49 …).
  loadPicture("menu\\basenavigator.tga", &m.navigator);
  loadPicture("menu\\basenavigator.tga", &m.navigatorWork);
  loadPicture("menu\\line.tga", &m.line);
  loadPicture("menu\\red.tga", &m.red);
  loadPicture("menu\\go.tga", &m.go);
  loadPicture("menu\\exit.tga", &m.exit);
}

static void copyDesktop() {
  menu_statet& m = menu_state;
  // Without a desktop copy (failed allocation) nothing is copied, and copyBackground's 0 makes
  // menu_paint fail fatally.
  if (m.background) plat_copyScreen(m.background, m.screenWidth, m.screenHeight);
}

void menu_initMenuDCs() {
  menu_statet& m = menu_state;
  plat_getScreenSize(&m.screenWidth, &m.screenHeight);
  // Keeps the allocation and the centring on a positive size.
  if (m.screenWidth < 1 || m.screenHeight < 1) m.screenWidth = m.screenHeight = 1;
  delete[] m.background;
  m.background = new (std::nothrow) uint32_t[static_cast<size_t>(m.screenWidth) * m.screenHeight];
  // Centred: on 1920 x 1080, menuX = 960 − 123 = 837 and menuY = 540 − 132 = 408.
  m.menuX = m.screenWidth / 2 - MENU_WIDTH / 2;
  m.menuY = m.screenHeight / 2 - MENU_HEIGHT / 2;
  plat_setWindowStyle(m.hWnd, PLAT_STYLE_POPUP, true);
  plat_placeWindow(m.hWnd, m.menuX, m.menuY, MENU_WIDTH, MENU_HEIGHT);
  plat_focusWindow(m.hWnd);
  // Shown means needing paint; the menu never validates, so it paints whenever idle.
  plat_invalidateWindow(m.hWnd);
  // Zero-filled; deleting first lets a second call replace rather than leak the bitmap.
  delete[] m.panel;
  m.panel = new (std::nothrow) uint8_t[MENU_WIDTH * MENU_HEIGHT * 4]();
}

void menu_initWindowProps() { menu_state.oldProc = plat_setWindowProc(menu_state.hWnd, menu_WndProc); }

void menu_freeMenu() {
  menu_statet& m = menu_state;
  // Nulled afterwards, so a second call leaves the window's procedure alone.
  if (m.oldProc) plat_setWindowProc(m.hWnd, m.oldProc);
  m.oldProc = nullptr;
  delete[] m.background;
  delete[] m.panel;
  m.background = nullptr;
  m.panel = nullptr;
}

// The desktop copy's area under the panel into the panel bitmap (which is bottom-up). Parts
// of the panel beyond the screen get the backdrop. 0 when there is no desktop copy.
static int copyBackground() {
  menu_statet& m = menu_state;
  if (!m.background || !m.panel) return 0;
  uint32_t* panel = reinterpret_cast<uint32_t*>(m.panel);
  for (int r = 0; r < MENU_HEIGHT; ++r) {
    // Screen row r lands on panel row 263 − r, since the panel is bottom-up: screen row menuY
    // lands on the last one.
    uint32_t* out = panel + static_cast<size_t>(MENU_HEIGHT - 1 - r) * MENU_WIDTH;
    int sy = m.menuY + r;
    for (int c = 0; c < MENU_WIDTH; ++c) {
      int sx = m.menuX + c;
      bool inside = sy >= 0 && sy < m.screenHeight && sx >= 0 && sx < m.screenWidth;
      out[c] = inside ? m.background[static_cast<size_t>(sy) * m.screenWidth + sx] : PLAT_BACKDROP;
    }
  }
  return 1;
}

// ---- painting ------------------------------------------------------------------------------

// The navigator's translucent pixels glow: each gets a random brightness from 0.7 to 0.95 in
// the working copy. One number is drawn for every pixel, opaque ones too.
static void glow() {
  menu_statet& m = menu_state;
  const uint8_t* in = m.navigator.raw.get();
  uint8_t* out = m.navigatorWork.raw.get();
  if (!in || !out) return;
  int64_t n = static_cast<int64_t>(m.navigator.width) * m.navigator.height;
  int64_t nWork = static_cast<int64_t>(m.navigatorWork.width) * m.navigatorWork.height;
  for (int64_t i = 0; i < n; ++i, in += 4) {
    float e = menu_rand() * (1.0f / 131072.0f) + 0.7f;
    // Opaque pixels are never written and keep what navigatorWork loaded with; only translucent
    // ones are recomputed, from the source, each paint.
    if (in[3] < 255 && i < nWork) {
      uint8_t* o = out + i * 4;
      o[0] = static_cast<uint8_t>(e * in[0]);
      o[1] = static_cast<uint8_t>(e * in[1]);
      o[2] = static_cast<uint8_t>(e * in[2]);
      o[3] = in[3];
    }
  }
}

void menu_paint() {
  menu_statet& m = menu_state;
  // Set by menu_initMenu, so the desktop is taken on the first paint only; afterwards just
  // WM_ACTIVATEAPP retakes it.
  if (m.backgroundStale == 1) {
    copyDesktop();
    m.backgroundStale = 0;
  }
  glow();
  GUARD_NZ_FATAL(copyBackground(),
                 "BitBlt(menuDC,0,0,wWidth,wHeight,backgroundDC,menuX,menuY,SRCCOPY) (file menu(%d)) "
                 "returned 0x%x\n");
  const float f = m.fade;
  // Drawn in order, later images over earlier ones: the marker lines lie under the navigator,
  // markers and buttons on top. rendererIndex 1 puts the line at y 74 and its marker at 75.7.
  kyr_RenderImage(0, 83 - 9 * m.rendererIndex, 201, 10, f, &m.line);
  kyr_RenderImage(0, 142 - 9.2f * m.resolutionIndex, 201, 10, f, &m.line);
  kyr_RenderImage(0, 0, 246, 264, f, &m.navigatorWork);
  kyr_RenderImage(201, 85 - 9.3f * m.rendererIndex, 6, 7, f, &m.red);
  kyr_RenderImage(201, 144 - 9.3f * m.resolutionIndex, 6, 7, f, &m.red);
  // y counts from the bottom: "go" at y 32, 23 high, covers top-down rows 209 to 232, over its hit
  // box (207 to 231); "exit" at 238 covers rows 3 to 26.
  kyr_RenderImage(219, 32, 23, 23, m.goLight * f, &m.go);
  kyr_RenderImage(219, 238, 23, 23, m.exitLight * f, &m.exit);
  GUARD_NZ_FATAL(plat_drawPixels(m.hWnd, m.panel, MENU_WIDTH, MENU_HEIGHT, true),
                 "BitBlt(windowDC,0,0,wWidth,wHeight,menuDC,0,0,SRCCOPY) (file menu(%d)) returned "
                 "0x%x\n");
}

// ---- window procedure and loop -------------------------------------------------------------

intptr_t menu_WndProc(plat_windowt* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  menu_statet& m = menu_state;
  switch (message) {
    case WM_PAINT: {
      // Dragging: the panel follows the cursor while the left button is held.
      if (m.keyState & MK_LBUTTON) {
        int x, y;
        plat_getCursorPos(&x, &y);
        m.menuX = x - m.clickX;
        m.menuY = y - m.clickY;
        plat_placeWindow(hwnd, m.menuX, m.menuY, MENU_WIDTH, MENU_HEIGHT);
      }
      menu_onOverRun();
      menu_paint();
      return 0;
    }
    case WM_CLOSE:
      plat_postQuitMessage(0);
      return 0;
    case WM_ACTIVATEAPP:
      // The low word set means the application became active: the desktop is retaken before the
      // window shows; otherwise the window is minimised.
      if (wParam & 0xFFFF) {
        copyDesktop();
        plat_showWindow(hwnd);
      } else {
        plat_minimiseWindow(hwnd);
      }
      return 0;
    // Swallowed here rather than passed to the default procedure.
    case WM_MOVE:
      return 0;
    case WM_MOUSEMOVE:
      m.keyState = wParam;
      menu_onOverRun();
      return 0;
    case WM_LBUTTONDOWN:
      m.clickX = static_cast<int>(lParam & 0xFFFF);
      m.clickY = static_cast<int>((lParam >> 16) & 0xFFFF);
      menu_onHitRun();
      return 0;
  }
  return plat_defWindowProc(hwnd, message, wParam, lParam);
}

float menu_fadeAt(float seconds) {
  // Rises linearly and meets the cap at 2 s: 1 s gives 0.465, 2 s gives 0.930016, which is not
  // below 2 and so reads 0.93.
  return seconds < 2.0f ? static_cast<float>(seconds * 0.4650081376424087) : 0.93f;
}

void menu_initMenu(menu_settingst* settings) {
  menu_statet& m = menu_state;
  // Defaults match entry 0 of both lists, as the indexes set below say.
  settings->renderer = 32;
  settings->width = 640;
  settings->height = 480;
  settings->fullscreen = 1;
  m.settings = settings;
  m.wWidth = MENU_WIDTH;
  m.wHeight = MENU_HEIGHT;
  m.resolutionIndex = 0;
  m.rendererIndex = 0;
  m.goLight = m.exitLight = 0.0f;
  m.fade = 0.0f;
  m.goFlag = 0;
  m.keyState = 0;
  m.backgroundStale = 1;
  menu_loadData();
  GUARD_NZ_FATAL(m.hWnd = static_cast<plat_windowt*>(interfaces.video->getHWND()),
                 "(int)(hWnd = interfaces.video->getHWND()) (file menu(%d)) returned 0x%x\n");
  menu_initMenuDCs();
  menu_initWindowProps();
  // The fade runs from here: 0 at the loop's first pass, 0.93 after two seconds.
  const uint32_t t0 = ticks();
  while (!m.goFlag) {
    plat_msgt msg;
    // When the queue is empty the loop blocks; the window is never validated, so WM_PAINT keeps
    // the loop and the fade moving.
    if (plat_peekMessage(&msg)) {
      if (msg.message == WM_QUIT) {
        if (!m.goFlag) menu_exit();
      } else {
        plat_dispatchMessage(&msg);
      }
    } else {
      plat_waitMessage();
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
    float s = static_cast<float>(ticks() - t0) * 0.001f;
    m.fade = menu_fadeAt(s);
  }
  plat_hideWindow(m.hWnd);
  menu_freeMenu();
  // Detached so that action calls after return no longer write into the caller's record.
  m.settings = nullptr;
}
