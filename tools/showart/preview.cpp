// Software sketch of a frame (see preview.h).
#include "preview.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "common/png.h"

namespace showart {

namespace {

// The files hold premultiplied values as plain numbers: they are read as they are.
bool readPicture(const std::string& path, canvast* c, std::string* error) {
  // Read with four channels; the bytes are only divided by 255, with no un-premultiplying.
  tools::rastert picture;
  std::string why;
  if (!tools::readPng(path, 4, &picture, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  *c = canvast(picture.width, picture.height);
  for (size_t i = 0; i < picture.samples.size(); i++) c->px[i] = picture.samples[i] / 255.0f;
  return true;
}

// Bilinear sample with texel centres at (i + 0.5) / w; outside the picture the border is
// transparent black, as a clamped texture with the default border gives.
void sample(const canvast& t, float u, float v, float* out) {
  // Texel i covers u from i/w to (i+1)/w. For example, u = 0 on a 4-wide picture gives x = -0.5,
  // so half the weight falls on the transparent outside texel.
  float x = u * t.width - 0.5f, y = v * t.height - 0.5f;
  int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
  float fx = x - x0, fy = y - y0;
  for (int k = 0; k < 4; k++) out[k] = 0;
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 2; i++) {
      int xi = x0 + i, yj = y0 + j;
      if (xi < 0 || yj < 0 || xi >= t.width || yj >= t.height) continue;
      float w = (i ? fx : 1 - fx) * (j ? fy : 1 - fy);
      const float* p = t.at(xi, yj);
      for (int k = 0; k < 4; k++) out[k] += p[k] * w;
    }
}

struct paintert {
  const choreographyt& doc;
  std::map<std::string, canvast> pics;
  canvast* out;

  // The shape's rectangle is w by h with its origin at fractions ox, oy. Its four corners are
  // transformed and scaled by 1.6 into output pixels to bound the loop, and each pixel in that box
  // is mapped back through the inverse.
  void shape(const shapedeft& s, const transform2dt& m, const float* color) {
    const canvast& tex = pics[s.bitmap];
    transform2dt toLocal = tools::inverse(m);
    transform2dt toBitmap = tools::inverse(choreo_fill(s));
    float x0 = -s.ox * s.w, y0 = -s.oy * s.h, x1 = x0 + s.w, y1 = y0 + s.h;
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (int c = 0; c < 4; c++) {
      float lx = (c == 1 || c == 2) ? x1 : x0, ly = c >= 2 ? y1 : y0;
      float px = (m.xx * lx + m.xy * ly + m.tx) * 1.6f, py = (m.yx * lx + m.yy * ly + m.ty) * 1.6f;
      minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    int ax = std::max(0, (int)minX), bx = std::min(out->width - 1, (int)maxX + 1);
    int ay = std::max(0, (int)minY), by = std::min(out->height - 1, (int)maxY + 1);
    // Only an exactly opaque colour takes the premultiplied over path. Any other alpha adds the
    // sampled colour, weighted by its alpha, onto the frame.
    bool blend = color[3] == 1.0f;
    for (int y = ay; y <= by; y++)
      for (int x = ax; x <= bx; x++) {
        float dx = (x + 0.5f) / 1.6f, dy = (y + 0.5f) / 1.6f;
        float lx = toLocal.xx * dx + toLocal.xy * dy + toLocal.tx, ly = toLocal.yx * dx + toLocal.yy * dy + toLocal.ty;
        if (lx < x0 || lx >= x1 || ly < y0 || ly >= y1) continue;
        float bxp = toBitmap.xx * lx + toBitmap.xy * ly + toBitmap.tx;
        float byp = toBitmap.yx * lx + toBitmap.yy * ly + toBitmap.ty;
        float t[4];
        // The bitmap-space point is multiplied by 32 and divided by the picture size to give
        // sample coordinates.
        sample(tex, bxp * 32 / tex.width, byp * 32 / tex.height, t);
        for (int k = 0; k < 4; k++) t[k] *= color[k];
        float* d = out->at(x, y);
        if (blend)
          for (int k = 0; k < 3; k++) d[k] = t[k] + d[k] * (1 - t[3]);
        else
          for (int k = 0; k < 3; k++) d[k] = t[k] * t[3] + d[k];
        for (int k = 0; k < 3; k++) d[k] = std::min(1.0f, d[k]);
      }
  }

  void movie(const moviedeft& mv, float frame, const transform2dt& parent, const float* parentColor) {
    // Frames wrap over the movie's length, and a layer shows when f lies in [start, end).
    float f = std::fmod(frame, (float)mv.length);
    std::vector<const choreolayert*> order;
    for (const choreolayert& l : mv.layers)
      if (f >= l.start && f < l.end) order.push_back(&l);
    // The stable sort paints lower depths first and keeps the document order among equal depths.
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
    for (const choreolayert* l : order) {
      poset p = l->at(std::floor(f));
      // The pose is interpolated between the floored frame and the next one, clamped to the
      // layer's last frame. For example, f = 3.25 blends frames 3 and 4 with t = 0.25.
      poset q = l->at(std::min(std::floor(f) + 1, (float)l->end - 1));
      float t = f - std::floor(f);
      auto lerpP = [t](float a, float b) { return a + (b - a) * t; };
      p.x = lerpP(p.x, q.x), p.y = lerpP(p.y, q.y), p.sx = lerpP(p.sx, q.sx), p.sy = lerpP(p.sy, q.sy);
      p.rot = lerpP(p.rot, q.rot);
      p.r = lerpP(p.r, q.r), p.g = lerpP(p.g, q.g), p.b = lerpP(p.b, q.b), p.a = lerpP(p.a, q.a);
      // The layer's pose is composed in the order view, translation, rotation, scaling, and then
      // placed under the parent transform.
      transform2dt own = compose(p.view, compose(translation(p.x, p.y), compose(rotation(p.rot), scaling(p.sx, p.sy))));
      transform2dt m = compose(parent, own);
      float color[4] = {1, 1, 1, 1};
      const float* useColor = nullptr;
      if (p.tint) color[0] = p.r, color[1] = p.g, color[2] = p.b, color[3] = p.a, useColor = color;
      // A colour passed down from a parent overrides the layer's own tint for everything below it.
      if (parentColor) useColor = parentColor;
      if (l->sprite) {
        for (const moviedeft& s : doc.movies)
          if (s.id == l->character) movie(s, frame, m, useColor);
      } else {
        for (const shapedeft& s : doc.shapes)
          if (s.id == l->character) shape(s, m, useColor ? useColor : color);
      }
    }
  }
};

}  // namespace

bool preview_frame(const choreographyt& doc, float frame, const std::string& pictureDir, canvast* out,
                   std::string* error) {
  paintert p{doc, {}, out};
  // Every bitmap of the document is loaded on each call, and any unreadable file stops the frame
  // before painting starts.
  for (const bitmapdeft& b : doc.bitmaps)
    if (!readPicture(pictureDir + "/" + b.name + ".png", &p.pics[b.name], error)) return false;
  *out = canvast(640, 480);
  art_fill(*out, {0, 0, 0, 1});
  p.movie(doc.movies[0], frame, transform2dt{}, nullptr);
  return true;
}

}  // namespace showart
