// The replayer's window and library on this platform: a hidden window of the platform layer
// and our d3d8.so, loaded from beside the replayer by its Windows name.
#include "platform/d3d8/d3d8.h"
#include "platform/platform.h"
#include "platform/window.h"

static intptr_t ignoreMessages(plat_windowt*, uint32_t, uintptr_t, intptr_t) { return 0; }

extern "C" HWND replay_openWindow(int width, int height) {
  static plat_windowClasst wc = {ignoreMessages, "d3d8replay"};
  static uint16_t atom = plat_registerClass(&wc);
  plat_windowt* w = plat_createWindow(atom, "d3d8replay", 0, 0, width, height);
  if (w) plat_placeWindow(w, 0, 0, width, height);
  return w;
}

extern "C" Direct3DCreate8t replay_loadD3D(void) {
  void* lib = plat_loadLibrary("d3d8.dll");
  return lib ? reinterpret_cast<Direct3DCreate8t>(plat_getProcAddress(lib, "Direct3DCreate8")) : nullptr;
}
