// xdesktop_check: watches velspire on a real X display the way a viewer would. Waits for the
// message box captioned "unexpected error!" (the display has no 640 x 480 mode), answers it
// with the Return key, then takes screenshots until the show covers the screen with the canvas
// in the largest centred 4:3 rectangle: its four edges lit, every pixel outside it black.
// With --no-box no message may appear at all (velspire --desktop asks for no mode). With
// --resize WxH there is no box either: the show's window (titled "VELSPIRE", velspire --window)
// is resized to WxH as a viewer dragging its border would, and its client area is judged
// instead of the screen. Writes the last screenshot as a PNG. Exit status 0 when the screen looked right in time, 1 when it did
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
const char* const SHOW_TITLE = "VELSPIRE";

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

// The pixels of a window (the root window: the whole screen).
Shot screenshot(Display* dpy, Window w) {
  Shot s;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return s;
  XImage* img = XGetImage(dpy, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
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

// Waits up to `tenths` tenths of a second (counted on in *t) for a window of that name.
Window waitForWindow(Display* dpy, const char* name, int tenths, int* t) {
  for (; *t < tenths; ++*t) {
    if (Window w = findNamed(dpy, DefaultRootWindow(dpy), name)) return w;
    usleep(100000);
  }
  return 0;
}

// Takes a screenshot of `target` every half second until the canvas rectangle has looked right
// in three in a row (at the size wanted, if one is), or time runs out. The window manager may
// take a moment to make the window full screen or give it its new size, and the first frames
// may still be black. Fails at once if a message box appears while none is expected.
struct Watch {
  Shot shot;
  Verdict v = {0, 0, 0, 0, 0};
  kyr_rectt r = {0, 0, 0, 0};
  bool good = false;
  bool boxAppeared = false;
};

Watch watchUntilGood(Display* dpy, Window target, int wantW, int wantH, bool boxAllowed,
                     int tenths, int* t) {
  Watch w;
  int goodInARow = 0;
  for (; *t < tenths && goodInARow < 3; *t += 5) {
    usleep(500000);
    w.shot = screenshot(dpy, target);
    w.r = kyr_canvasRect(w.shot.width, w.shot.height, 640, 480);
    w.v = judge(w.shot, w.r);
    bool sized = !wantW || (w.shot.width == wantW && w.shot.height == wantH);
    goodInARow = w.v.good() && sized ? goodInARow + 1 : 0;
    if (!boxAllowed && findNamed(dpy, DefaultRootWindow(dpy), BOX_CAPTION)) {
      w.boxAppeared = true;
      return w;
    }
  }
  w.good = goodInARow >= 3;
  return w;
}

// Windows come and go while the tree is walked (the message box closes, the window manager
// makes frames): a request naming a window that is gone is not a failure here.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

int usage() {
  std::fprintf(stderr,
               "usage: xdesktop_check [--no-box | --resize WxH] SCREENSHOT.png [SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool expectBox = true;
  int resizeW = 0, resizeH = 0;
  if (argc > 1 && std::strcmp(argv[1], "--no-box") == 0) {
    expectBox = false;
    --argc;
    ++argv;
  } else if (argc > 2 && std::strcmp(argv[1], "--resize") == 0) {
    if (std::sscanf(argv[2], "%dx%d", &resizeW, &resizeH) != 2 || resizeW < 1 || resizeH < 1)
      return usage();
    expectBox = false;
    argc -= 2;
    argv += 2;
  }
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) return usage();
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 120;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xdesktop_check: cannot open the display %s\n",
                 getenv("DISPLAY") ? getenv("DISPLAY") : "(DISPLAY unset)");
    return 2;
  }
  XSetErrorHandler(ignoreXErrors);
  const int tenths = seconds * 10;
  int t = 0;
  if (expectBox) {
    Window box = waitForWindow(dpy, BOX_CAPTION, tenths, &t);
    if (!box) {
      std::fprintf(stderr, "xdesktop_check: no \"%s\" box within %d s\n", BOX_CAPTION, seconds);
      return 1;
    }
    std::printf("message box found; answering it with Return\n");
    sendKey(dpy, box, XK_Return);
  }
  Window target = DefaultRootWindow(dpy);
  if (resizeW) {
    target = waitForWindow(dpy, SHOW_TITLE, tenths, &t);
    if (!target) {
      std::fprintf(stderr, "xdesktop_check: no \"%s\" window within %d s\n", SHOW_TITLE, seconds);
      return 1;
    }
    // Mid-show: the show is playing in the window's first shape before the viewer drags it.
    Watch before = watchUntilGood(dpy, target, 0, 0, false, tenths, &t);
    if (!before.good) {
      std::fprintf(stderr, "xdesktop_check: the show never played in its window\n");
      return 1;
    }
    std::printf("show playing in a %dx%d window; resizing it to %dx%d\n", before.shot.width,
                before.shot.height, resizeW, resizeH);
    XResizeWindow(dpy, target, static_cast<unsigned>(resizeW), static_cast<unsigned>(resizeH));
    XFlush(dpy);
  }
  Watch w = watchUntilGood(dpy, target, resizeW, resizeH, expectBox, tenths, &t);
  if (w.boxAppeared) {
    std::fprintf(stderr, "xdesktop_check: a \"%s\" box appeared\n", BOX_CAPTION);
    return 1;
  }
  const Shot& shot = w.shot;
  const Verdict& v = w.v;
  const kyr_rectt& r = w.r;
  if (!shot.width) {
    std::fprintf(stderr, "xdesktop_check: cannot read the %s\n", resizeW ? "window" : "screen");
    return 1;
  }
  if (!writePng(shot, argv[1])) std::fprintf(stderr, "xdesktop_check: cannot write %s\n", argv[1]);
  std::printf("%s %dx%d, canvas at %d,%d size %dx%d; edges lit: left %.2f right %.2f top %.2f "
              "bottom %.2f; lit pixels outside: %ld\n",
              resizeW ? "window" : "screen", shot.width, shot.height, r.x, r.y, r.width, r.height,
              v.left, v.right, v.top, v.bottom, v.litOutside);
  XCloseDisplay(dpy);
  return w.good ? 0 : 1;
}
