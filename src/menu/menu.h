// The start-up menu: a small borderless panel over a copy of the desktop, painted with its own
// software blitter, on which the viewer chooses the screen mode and the renderer before the
// show starts. It borrows the video system's window while it runs.
#pragma once
#include <cstdint>

#include "image/image.h"
#include "platform/window.h"

// The caller's settings record, seven 32-bit words; the menu writes words 2, 4, 5 and 6.
struct menu_settingst {
  int32_t word0;       // 0: not touched
  int32_t word1;       // 1: not touched
  int32_t renderer;    // 2: 32 OpenGL, 16 Direct3D 8, 48 software
  int32_t word3;       // 3: not touched
  int32_t width;       // 4: screen width
  int32_t height;      // 5: screen height
  int32_t fullscreen;  // 6: 1 full screen, 0 windowed
};
static_assert(sizeof(menu_settingst) == 28, "the settings record is seven words");

enum { MENU_WIDTH = 246, MENU_HEIGHT = 264 };

// The menu's state (one instance). Bitmaps hold B, G, R, A bytes.
struct menu_statet {
  int wWidth, wHeight;            // 246 x 264, the panel
  int menuX, menuY;               // the panel's place on the screen
  int clickX, clickY;             // client position of the last left-button press
  uintptr_t keyState;             // MK_* word of the last mouse move
  int resolutionIndex;            // 0 640, 1 800, 2 1024, 3 windowed
  int rendererIndex;              // 0 OpenGL, 1 Direct3D, 2 software
  float goLight, exitLight;       // brightness of the two buttons; 0 away from them
  float fade;                     // opacity of the panel, 0 to 0.93
  int goFlag;                     // set by "go": the loop ends
  int backgroundStale;            // the desktop copy must be taken again
  uint32_t* background;           // the desktop copy, screenWidth x screenHeight, top row first
  int screenWidth, screenHeight;
  uint8_t* panel;                 // 246 x 264 x 4, bottom row first: the blitter's target
  plat_windowt* hWnd;             // the video system's window while the menu has it
  plat_wndProct oldProc;          // its procedure, put back when the menu ends
  menu_settingst* settings;       // the caller's record
  imaget navigator, navigatorWork, line, red, go, exit;  // B, G, R, A after menu_loadData
};

extern menu_statet menu_state;

// Runs the menu until "go" and returns with the choices in *settings; "exit" or a quit message
// ends the process with status 0. Needs the started system (memory, files, video system's
// window); the display mode is not set yet.
void menu_initMenu(menu_settingst* settings);

// The steps of menu_initMenu, for tests.
void menu_loadData();        // the six pictures from data/menu/, colours swapped to B, G, R, A
void menu_initMenuDCs();     // desktop copy, panel bitmap, the window placed as the panel
void menu_initWindowProps(); // the menu's procedure installed on the window
void menu_freeMenu();        // the bitmaps released, the procedure put back
intptr_t menu_WndProc(plat_windowt* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);
void menu_paint();
// The opacity `seconds` after the start: 0.4650081376424087 per second up to 0.93.
float menu_fadeAt(float seconds);
// The millisecond clock the loop's fade runs on; tests put in their own (null: the real one).
void menu_setTickSource(uint32_t (*ticks)());

// Hit table: a point hits an entry when left < x < right and top < y < bottom.
struct menu_hitt {
  int left, top, right, bottom;
  void (*onPress)();
  void (*onInside)();
  void (*onOutside)();
};
enum { MENU_HITS = 9 };
extern const menu_hitt menu_hitTable[MENU_HITS];
void menu_onHitRun();  // press pass at (clickX, clickY)
void menu_onOverRun(); // hover pass at the cursor

// Actions.
void menu_nop();
void menu_lnx();
void menu_exit();
void menu_go();
void menu_640();
void menu_800();
void menu_1024();
void menu_win();
void menu_ogl();
void menu_dx();
void menu_soft();
void menu_exitLight();
void menu_goLight();
void menu_exitLightOut();
void menu_goLightOut();

// The software blitter: draws `image` scaled to w x h at (x, y) into the panel bitmap, y
// counted upwards from its bottom row, with opacity alpha (below 0: full).
void kyr_RenderImage(float x, float y, float w, float h, float alpha, imaget* image);

// The menu's random numbers, the C standard's sample generator: 0 to 32767. The state starts
// at 0.
int menu_rand();
void menu_srand(unsigned seed);
