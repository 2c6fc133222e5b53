// Shared set-up of the Direct3D 8 runtime tests: one 640 x 480 window under the offscreen
// driver, d3d8.so loaded from beside the test binary by its Windows name, and a device made
// on the window; read-back of the back buffer through an image surface.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace d3dtest {

inline intptr_t ignoreMessages(plat_windowt*, uint32_t, uintptr_t, intptr_t) { return 0; }

inline plat_windowt* testWindow() {
  static plat_windowt* win = [] {
    static plat_windowClasst wc = {ignoreMessages, "d3d8 test"};
    uint16_t atom = plat_registerClass(&wc);
    plat_windowt* w = plat_createWindow(atom, "d3d8 test", 0, 0, 640, 480);
    if (w) plat_placeWindow(w, 0, 0, 640, 480);
    return w;
  }();
  return win;
}

inline Direct3DCreate8t createFunction() {
  static Direct3DCreate8t f = [] {
    void* lib = plat_loadLibrary("d3d8.dll");
    return lib ? reinterpret_cast<Direct3DCreate8t>(plat_getProcAddress(lib, "Direct3DCreate8")) : nullptr;
  }();
  return f;
}

inline D3DPRESENT_PARAMETERS windowedParams() {
  D3DPRESENT_PARAMETERS pp;
  std::memset(&pp, 0, sizeof pp);
  pp.Windowed = 1;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  return pp;
}

// The back buffer as R, G, B, A bytes per pixel, top row first.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  struct Pixel {
    int r, g, b;
  };
  Pixel at(int x, int y) const {
    const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    return {p[2], p[1], p[0]};
  }
};

inline Frame readBack(IDirect3DDevice8* dev, int width, int height) {
  Frame f;
  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* image = nullptr;
  EXPECT_EQ(dev->lpVtbl->GetBackBuffer(dev, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(dev->lpVtbl->CreateImageSurface(dev, width, height, D3DFMT_X8R8G8B8, &image), D3D_OK);
  if (!back || !image) return f;
  EXPECT_EQ(dev->lpVtbl->CopyRects(dev, back, nullptr, 0, image, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(image->lpVtbl->LockRect(image, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  f.width = width;
  f.height = height;
  f.bgra.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    std::memcpy(&f.bgra[static_cast<size_t>(y) * width * 4], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                static_cast<size_t>(width) * 4);
  image->lpVtbl->UnlockRect(image);
  image->lpVtbl->Release(image);
  back->lpVtbl->Release(back);
  return f;
}

}  // namespace d3dtest
