// The video system: the window, the display mode and the choice of renderer.
#pragma once

struct renderert;

struct video_Interfacet {
  // 0: mode and renderer (16 Direct3D, 32 OpenGL); 0, or -1 without a window
  int (*setMode)(int width, int height, int bpp, int fullscreen, int renderer);
  void (*freeSystem)();                     // 1: closes the renderer, restores the display
  int (*initSystem)();                      // 2: creates the window; -1 when already set up
  void (*showFrame)();                      // 3: presents while active, handles one message
  void (*getFrameBuffer)(void** out);       // 4: reads the frame into a block it returns
  int (*done)();                            // 5: the quit flag
  void* (*getHWND)();                       // 6: window handle
  void (*setCaption)(const char* title);    // 7: window title
};
static_assert(sizeof(video_Interfacet) == 8 * sizeof(void*), "video table has 8 slots");

video_Interfacet* video_getInterface();
// Selects a renderer table by number: 16 Direct3D 8, 32 OpenGL; any other leaves *table.
void kyr_loadRenderer(int id, renderert** table);
// Counterpart of kyr_loadRenderer; the tables are static, so there is nothing to release.
void kyr_closeRenderer();
