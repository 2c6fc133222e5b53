// The program's window on SDL2: window classes and windows, styles, full-screen display
// modes, the cursor, a message queue that hands out one message at a time to a window
// procedure, and the OpenGL context with its buffer swap. Only this unit and platform.cpp
// touch SDL.
#pragma once
#include <cstdint>

struct plat_windowt;  // a window; its address is the window handle the engine passes around

// ---- messages ------------------------------------------------------------------------------
// Message numbers and parameters keep the window-procedure conventions the engine was
// written against.
enum {
  WM_MOVE = 0x0003,        // window moved (not generated here; procedures may expect it)
  WM_SIZE = 0x0005,        // client area resized: lParam = width | height << 16
  WM_ACTIVATE = 0x0006,    // wParam = WA_* | minimised << 16
  WM_PAINT = 0x000F,       // the window needs painting (see plat_invalidateWindow)
  WM_CLOSE = 0x0010,       // the user asked to close the window
  WM_QUIT = 0x0012,        // posted by plat_postQuitMessage; wParam = exit code
  WM_ACTIVATEAPP = 0x001C, // keyboard focus came (wParam 1) or went (wParam 0)
  WM_SYSCOMMAND = 0x0112,  // wParam = SC_*
  WM_MOUSEMOVE = 0x0200,   // wParam = MK_* buttons held, lParam = x | y << 16 (client, signed)
  WM_LBUTTONDOWN = 0x0201, // left button pressed; wParam and lParam as WM_MOUSEMOVE
};
enum { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_MBUTTON = 0x0010 };
enum { SC_SCREENSAVE = 0xF140, SC_MONITORPOWER = 0xF170 };

struct plat_msgt {
  plat_windowt* window;  // null for WM_QUIT
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

typedef intptr_t (*plat_wndProct)(plat_windowt* window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam);

// ---- window classes and windows ------------------------------------------------------------
struct plat_windowClasst {
  plat_wndProct proc;  // receives every message of the class's windows
  const char* name;    // class name, unique
};

// Starts the window system (once) and registers the class. Returns its atom, non-zero; 0
// when the window system cannot start, the class has no procedure or its name is taken.
uint16_t plat_registerClass(const plat_windowClasst* wc);
// Creates a hidden, framed window of class `atom` at (x, y) with the given outer size, able
// to carry an OpenGL context (double-buffered RGBA, the deepest depth buffer of 32, 24 or 16
// bits that the display offers, a stencil buffer). Falls back to a window without OpenGL
// when the display has none. Null when the class is unknown or no window can be made.
plat_windowt* plat_createWindow(uint16_t atom, const char* title, int x, int y, int width,
                                int height);
// Destroys the window (its context must have been deleted). Drops its queued messages.
void plat_destroyWindow(plat_windowt* window);

enum plat_stylet {
  PLAT_STYLE_FRAMED = 0,  // title bar and resizable border
  PLAT_STYLE_POPUP = 1,   // no border; full screen when a display mode is set
  PLAT_STYLE_DESKTOP = 2, // no border, full screen at the desktop's own mode (none is changed)
};
// Sets the window's style; topmost keeps it above other windows. Applied when next shown.
void plat_setWindowStyle(plat_windowt* window, plat_stylet style, bool topmost);
// Shows and restores the window. A window that was hidden or minimised is activated at
// once: its procedure gets WM_ACTIVATE (WA_ACTIVE, not minimised) before this returns.
void plat_showWindow(plat_windowt* window);
// Shows the window at (x, y) with client size width x height (in full screen the display
// mode's or the desktop's size). A changed client size reaches the procedure as WM_SIZE
// before this returns.
void plat_placeWindow(plat_windowt* window, int x, int y, int width, int height);
// Hides the window; its procedure gets WM_ACTIVATE (WA_INACTIVE, minimised) when it was shown.
void plat_hideWindow(plat_windowt* window);
// Minimises the window (shown in the task bar, not on screen).
void plat_minimiseWindow(plat_windowt* window);
// Raises the window and gives it the keyboard focus.
void plat_focusWindow(plat_windowt* window);
// Replaces the procedure that receives the window's messages; returns the previous one (null
// for no window). The window's class keeps its own.
plat_wndProct plat_setWindowProc(plat_windowt* window, plat_wndProct proc);
void plat_setWindowTitle(plat_windowt* window, const char* title);
const char* plat_getWindowTitle(plat_windowt* window);
// Client size in pixels (that of the drawable the OpenGL context draws on).
void plat_getClientSize(plat_windowt* window, int* width, int* height);

// Copies a picture of width x height pixels, 4 bytes each (B, G, R, A; alpha ignored), into the
// window's client area at its top left corner, rows bottom first when bottomUp. The window
// must not draw with OpenGL meanwhile. Returns non-zero on success.
int plat_drawPixels(plat_windowt* window, const void* pixels, int width, int height, bool bottomUp);

// ---- the screen ----------------------------------------------------------------------------
// Size of the desktop in pixels (the display's own mode).
void plat_getScreenSize(int* width, int* height);
// Copies what the screen shows into `pixels` (width x height, top row first, B, G, R, A with
// alpha 255). Without a screen to read (no X server, or another window system) the picture
// is a plain dark backdrop, PLAT_BACKDROP. Returns 1 when the screen was read, 0 for the
// backdrop. Parts of `pixels` beyond the screen get the backdrop too.
int plat_copyScreen(void* pixels, int width, int height);
enum : uint32_t { PLAT_BACKDROP = 0xFF1C1814 };  // as a little-endian B, G, R, A word
// Cursor position on the screen: the window system's where it tells, else where the last
// mouse event put it.
void plat_getCursorPos(int* x, int* y);
// Screen coordinates to the window's client coordinates.
void plat_screenToClient(plat_windowt* window, int* x, int* y);

// ---- display mode and cursor ---------------------------------------------------------------
enum { DISP_CHANGE_SUCCESSFUL = 0, DISP_CHANGE_FAILED = -1, DISP_CHANGE_BADMODE = -2 };
// Chooses the display mode for full-screen (popup) windows: width x height at bpp bits per
// pixel. DISP_CHANGE_BADMODE when the display does not offer it (nothing changes then);
// DISP_CHANGE_FAILED without a window system.
int plat_changeDisplayMode(int width, int height, int bpp);
// Back to the desktop's mode: full-screen windows become windows again. Returns 0.
int plat_restoreDisplayMode();
// Cursor display counter: +1 or -1; the cursor shows while the counter is >= 0 (start 0).
// Returns the new counter.
int plat_showCursor(bool show);

// ---- message queue -------------------------------------------------------------------------
// Takes one message from the queue: messages posted to the program first, then the window
// system's events translated (size, minimise and restore as WM_ACTIVATE, keyboard focus as
// WM_ACTIVATEAPP, close, mouse motion and the left button; events that mean nothing to the
// program are dropped on the way), then WM_QUIT once one was posted, then WM_PAINT for a
// window that needs painting.
// A size or activation state that the procedure already has is not delivered again.
// Returns false when nothing is pending. Keys are not messages: they reach plat_keyEvent as
// they arrive (platform.h).
bool plat_peekMessage(plat_msgt* msg);
// Waits until the window system has something for the queue (at most a tenth of a second);
// returns at once when a message is pending.
void plat_waitMessage();
// Marks the window as needing paint: once nothing else is pending, plat_peekMessage hands
// out WM_PAINT for it until it is validated (plat_defWindowProc validates on WM_PAINT).
void plat_invalidateWindow(plat_windowt* window);
void plat_validateWindow(plat_windowt* window);
// Hands a message to its window's procedure and returns the procedure's result.
intptr_t plat_dispatchMessage(const plat_msgt* msg);
// Queues a message for the window (tests use it to feed window-system messages).
void plat_postMessage(plat_windowt* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues WM_QUIT, delivered once no other message is pending.
void plat_postQuitMessage(int exitCode);
// Default handling: WM_SYSCOMMAND SC_SCREENSAVE or SC_MONITORPOWER lets the screen saver
// run again; WM_PAINT validates the window; everything else is ignored. Returns 0.
intptr_t plat_defWindowProc(plat_windowt* window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam);
// Whether the screen saver may run (windows keep it off while they exist).
bool plat_screenSaverAllowed();

// ---- OpenGL --------------------------------------------------------------------------------
struct plat_glContextt;
// Creates an OpenGL context for the window (the pixel format the window was made with;
// depth 32 bits requested, 24 then 16 taken when that fails). Null when none can be made.
plat_glContextt* plat_glCreateContext(plat_windowt* window);
// Makes the context current on the window's drawable; null context releases the current
// one. Returns non-zero on success.
int plat_glMakeCurrent(plat_windowt* window, plat_glContextt* context);
void plat_glDeleteContext(plat_glContextt* context);
// Presents the back buffer.
void plat_glSwapBuffers(plat_windowt* window);
// Back buffers presented so far, on any window (tests count frames with it).
uint64_t plat_glSwapCount();
// Swap interval of the current context as the driver applies it: 1 when a swap waits for the
// display's vertical retrace (making a context current asks for that), 0 when it does not.
int plat_glSwapInterval();
// Depth bits of the window's pixel format.
int plat_glDepthBits(plat_windowt* window);
