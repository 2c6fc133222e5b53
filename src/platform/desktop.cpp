// The screen's picture for the start-up menu's translucent panel: read from the X server's
// root window when the program runs on X11, a plain dark backdrop everywhere else. This is
// the only unit that talks to X11.
#include <SDL.h>

#include <cstdint>
#include <cstring>

#include "platform/window.h"

#ifdef ZORVAN_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

static void fillBackdrop(uint32_t* out, int width, int height) {
  for (int64_t i = 0, n = static_cast<int64_t>(width) * height; i < n; ++i) out[i] = PLAT_BACKDROP;
}

#ifdef ZORVAN_HAVE_X11
// A failed request must not end the program (Xlib's default handler exits).
static int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Position of a channel mask's lowest bit and its width, to scale any visual to 8 bits.
static void maskShape(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  if (!mask) return;
  while (!(mask & 1)) mask >>= 1, ++*shift;
  while (mask & 1) mask >>= 1, ++*bits;
}

static uint32_t channel(unsigned long pixel, int shift, int bits) {
  if (bits == 0) return 0;
  unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
  return static_cast<uint32_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1ul << bits) - 1));
}

static bool readRoot(uint32_t* out, int width, int height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int (*old)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXError);
  bool ok = false;
  Window root = DefaultRootWindow(d);
  XWindowAttributes a;
  if (XGetWindowAttributes(d, root, &a)) {
    int w = width < a.width ? width : a.width;
    int h = height < a.height ? height : a.height;
    XImage* im = w > 0 && h > 0 ? XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap) : nullptr;
    if (im) {
      int rs, rb, gs, gb, bs, bb;
      maskShape(im->red_mask, &rs, &rb);
      maskShape(im->green_mask, &gs, &gb);
      maskShape(im->blue_mask, &bs, &bb);
      if (rb && gb && bb) {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            unsigned long p = XGetPixel(im, x, y);
            out[static_cast<int64_t>(y) * width + x] = 0xFF000000u | channel(p, rs, rb) << 16 |
                                                       channel(p, gs, gb) << 8 | channel(p, bs, bb);
          }
        ok = true;
      }
      XDestroyImage(im);
    }
  }
  XSync(d, False);
  XSetErrorHandler(old);
  XCloseDisplay(d);
  return ok;
}
#endif

int plat_copyScreen(void* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return 0;
  uint32_t* out = static_cast<uint32_t*>(pixels);
  fillBackdrop(out, width, height);
#ifdef ZORVAN_HAVE_X11
  // Only when the program's own windows are on X11: under another driver (offscreen, Wayland)
  // an X server that happens to be reachable is not the screen the viewer sees.
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  if (driver && std::strcmp(driver, "x11") == 0 && readRoot(out, width, height)) return 1;
#endif
  return 0;
}
