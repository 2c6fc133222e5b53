// xdesktop_check: watches velspire on a real X display the way a viewer would. Waits for the
// message box captioned "unexpected error!" (the display has no 640 x 480 mode), answers it
// with the Return key, then takes screenshots until the show covers the screen with the canvas
// in the largest centred 4:3 rectangle: its four edges lit, every pixel outside it black.
// With --no-box no message may appear at all (velspire --desktop asks for no mode). Writes the
// last screenshot as a PNG. Exit status 0 when the screen looked right in time, 1 when it did
// not, 2 on a usage or connection error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/letterbox.h"

namespace {

const char* const BOX_CAPTION = "unexpected error!";

Window findNamed(Display* dpy, Window w, const char* name) {
  // The title may be stored as UTF8_STRING, which XFetchName does not return: the bytes of an
  // ASCII caption are the same in every encoding.
  XTextProperty title;
  if (XGetWMName(dpy, w, &title) && title.value) {
    bool same = title.format == 8 && title.nitems == std::strlen(name) &&
                std::memcmp(title.value, name, title.nitems) == 0;
    XFree(title.value);
    if (same) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = findNamed(dpy, children[i], name);
  if (children) XFree(children);
  return found;
}

void sendKey(Display* dpy, Window w, KeySym sym) {
  for (int type : {KeyPress, KeyRelease}) {
    XKeyEvent e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.display = dpy;
    e.window = w;
    e.root = DefaultRootWindow(dpy);
    e.subwindow = None;
    e.time = CurrentTime;
    e.same_screen = True;
    e.keycode = XKeysymToKeycode(dpy, sym);
    XSendEvent(dpy, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&e));
  }
  XFlush(dpy);
}

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool lit(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return p[0] || p[1] || p[2];
  }
};

Shot screenshot(Display* dpy) {
  Shot s;
  XWindowAttributes a;
  XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &a);
  XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return s;
  s.width = a.width;
  s.height = a.height;
  s.rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = &s.rgb[(static_cast<size_t>(y) * s.width + x) * 3];
      o[0] = static_cast<uint8_t>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      o[1] = static_cast<uint8_t>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      o[2] = static_cast<uint8_t>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  XDestroyImage(img);
  return s;
}

bool writePng(const Shot& s, const char* path) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(s.width);
  img.height = static_cast<png_uint_32>(s.height);
  img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path, 0, s.rgb.data(), 0, nullptr) != 0;
}

// The share of lit pixels along each edge of the canvas rectangle, and the number of lit
// pixels outside it.
struct Verdict {
  double left, right, top, bottom;
  long litOutside;
  bool good() const {
    return left > 0.9 && right > 0.9 && top > 0.9 && bottom > 0.9 && litOutside == 0;
  }
};

Verdict judge(const Shot& s, const kyr_rectt& r) {
  Verdict v = {0, 0, 0, 0, 0};
  if (r.width <= 0 || r.height <= 0) return v;
  for (int y = r.y; y < r.y + r.height; ++y) {
    v.left += s.lit(r.x, y);
    v.right += s.lit(r.x + r.width - 1, y);
  }
  for (int x = r.x; x < r.x + r.width; ++x) {
    v.top += s.lit(x, r.y);
    v.bottom += s.lit(x, r.y + r.height - 1);
  }
  v.left /= r.height;
  v.right /= r.height;
  v.top /= r.width;
  v.bottom /= r.width;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      if (!inside) v.litOutside += s.lit(x, y);
    }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  bool expectBox = true;
  if (argc > 1 && std::strcmp(argv[1], "--no-box") == 0) {
    expectBox = false;
    --argc;
    ++argv;
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(stderr, "usage: xdesktop_check [--no-box] SCREENSHOT.png [SECONDS]\n");
    return 2;
  }
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xdesktop_check: cannot open the display %s\n",
                 getenv("DISPLAY") ? getenv("DISPLAY") : "(DISPLAY unset)");
    return 2;
  }
  const int tenths = seconds * 10;
  int t = 0;
  Window box = 0;
  for (; expectBox && t < tenths && !box; ++t) {
    box = findNamed(dpy, DefaultRootWindow(dpy), BOX_CAPTION);
    if (!box) usleep(100000);
  }
  if (expectBox && !box) {
    std::fprintf(stderr, "xdesktop_check: no \"%s\" box within %d s\n", BOX_CAPTION, seconds);
    return 1;
  }
  if (box) {
    std::printf("message box found; answering it with Return\n");
    sendKey(dpy, box, XK_Return);
  }

  // The show must look right in three screenshots in a row: the window manager may take a
  // moment to make the window full screen, and the first frames may still be black.
  Shot shot;
  Verdict v = {0, 0, 0, 0, 0};
  kyr_rectt r = {0, 0, 0, 0};
  int goodInARow = 0;
  for (; t < tenths && goodInARow < 3; t += 5) {
    usleep(500000);
    shot = screenshot(dpy);
    r = kyr_canvasRect(shot.width, shot.height, 640, 480);
    v = judge(shot, r);
    goodInARow = v.good() ? goodInARow + 1 : 0;
    if (!expectBox && findNamed(dpy, DefaultRootWindow(dpy), BOX_CAPTION)) {
      std::fprintf(stderr, "xdesktop_check: a \"%s\" box appeared\n", BOX_CAPTION);
      return 1;
    }
  }
  if (!shot.width) {
    std::fprintf(stderr, "xdesktop_check: cannot read the screen\n");
    return 1;
  }
  if (!writePng(shot, argv[1])) std::fprintf(stderr, "xdesktop_check: cannot write %s\n", argv[1]);
  std::printf("screen %dx%d, canvas at %d,%d size %dx%d; edges lit: left %.2f right %.2f top %.2f "
              "bottom %.2f; lit pixels outside: %ld\n",
              shot.width, shot.height, r.x, r.y, r.width, r.height, v.left, v.right, v.top,
              v.bottom, v.litOutside);
  XCloseDisplay(dpy);
  return v.good() ? 0 : 1;
}
