// Where the canvas lies in a window's client area. A client area of the canvas's shape (4:3
// for the 640 x 480 canvas) is the canvas rectangle itself; any other shape gets the largest
// centred rectangle of the canvas's shape, and the rest of the area stays black (bars left and
// right of a wide area, above and below a tall one). Every back end takes the client area
// to be this rectangle for all its canvas-to-pixel rules (2D projection, setViewport,
// resetViewport, RenderImage, GetBuffer's origin), and tools that read whole frames place the
// canvas with the same function, so all agree to the pixel.
#pragma once

// A rectangle of client-area pixels, origin at the top-left corner, y downwards.
struct kyr_rectt {
  int x, y;
  int width, height;
};

// The canvas rectangle of a client area of clientW x clientH pixels for a canvas of canvasW x
// canvasH units. The side that limits the rectangle is taken whole; the other is the largest
// whole number of pixels not exceeding the canvas's shape; the rectangle is centred, an odd
// pixel of bar going to the right or the bottom. Without a canvas size (a back end not yet
// started) the rectangle is the whole area; a side of 0 or less gives an empty rectangle.
inline kyr_rectt kyr_canvasRect(int clientW, int clientH, int canvasW, int canvasH) {
  if (clientW <= 0 || clientH <= 0) return {0, 0, 0, 0};
  if (canvasW <= 0 || canvasH <= 0) return {0, 0, clientW, clientH};
  long long w = clientW, h = clientH;
  if (w * canvasH > h * canvasW)
    w = h * canvasW / canvasH;  // wider than the canvas: bars left and right
  else
    h = w * canvasH / canvasW;  // taller (or the same shape): bars above and below, if any
  kyr_rectt r;
  r.width = static_cast<int>(w);
  r.height = static_cast<int>(h);
  r.x = (clientW - r.width) / 2;
  r.y = (clientH - r.height) / 2;
  return r;
}

// The distance of the rectangle's bottom edge from the client area's bottom edge: its y in
// window systems whose origin is the bottom-left corner.
inline int kyr_rectBottom(const kyr_rectt& r, int clientH) { return clientH - r.y - r.height; }

// Whether the rectangle covers the whole client area (no bars).
inline bool kyr_rectIsWhole(const kyr_rectt& r, int clientW, int clientH) {
  return r.x == 0 && r.y == 0 && r.width == clientW && r.height == clientH;
}
