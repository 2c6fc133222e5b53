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

const video_Interfacet* video_getInterface();

// How setMode shows the window. The main program's viewing options choose it before the mode
// is set; it holds for every later setMode.
enum video_viewt {
  // As asked: full screen switches the display to the mode asked for and, where the display
  // cannot, covers the desktop at its own size; windowed makes a framed window of the size.
  VIDEO_VIEW_AS_ASKED = 0,
  // Full screen at the desktop's own size whatever setMode asks; the display mode is not
  // changed.
  VIDEO_VIEW_DESKTOP = 1,
  // A framed, resizable window of the view's size whatever setMode asks, not kept on top.
  VIDEO_VIEW_WINDOW = 2,
};
// Sets the view; width and height are the window's client size for VIDEO_VIEW_WINDOW and
// are not read otherwise. An unknown view or a window side below 1 is refused with -1 and
// changes nothing; 0 otherwise.
int video_setView(int view, int width, int height);
// One renderer setMode can choose: its number, a name for people, its table.
struct kyr_renderert {
  int number;              // 32 OpenGL; 16 Direct3D 8
  const char* name;
  const renderert* table;  // every slot filled
};
// The renderers on offer, in lookup order; *count receives their number.
const kyr_renderert* kyr_renderers(int* count);
// For tests and tools: setMode chooses from `list` (`count` entries, kept by the caller)
// instead; null restores the system's own list.
void kyr_offerRenderers(const kyr_renderert* list, int count);
// 1 when no slot of the table is null, else 0: a back end with a gap is never used.
int kyr_tableComplete(const renderert* table);
// The table of the entry numbered `id` in `list`, or null when there is none or its table
// has a gap.
const renderert* kyr_findRenderer(const kyr_renderert* list, int count, int id);
// Selects a renderer table by number from kyr_renderers; a number with no complete table
// there leaves *table unchanged.
void kyr_loadRenderer(int id, const renderert** table);
// Counterpart of kyr_loadRenderer; the tables are static, so there is nothing to release.
void kyr_closeRenderer();
