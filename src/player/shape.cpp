// Shape drawing: a shape layer is mapped from the 400 x 300 stage to the 640 x 480 canvas
// and drawn as one textured quadrilateral through the renderer in use; a video surface as the
// same quadrilateral with the video's frame, a 3D scene surface by its own step.
#include <cmath>
#include <cstring>

#include "core/interfaces.h"
#include "player/surface.h"
#include "player/zintra.h"
#include "render/renderer.h"

static void drawPicture(const shapet* s, const matrix2dt* m, const imaget* picture, const float* tint);

void zintra_showShape(layert* layer) {
  const shapet* s = static_cast<const shapet*>(layer->object.get());
  if (!s) return;
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float* tint = (layer->flags & LAYER_COLOR) ? layer->color : white;
  const matrix2dt* m = &layer->matrix;
  if (s->kind == SHAPE_SCENE) {
    zintra_showSceneSurface(s, m);
    return;
  }
  if (s->kind == SHAPE_VIDEO) {
    // The frame texture lives for this one quad, drawn or not.
    dvt* video = static_cast<dvt*>(s->bitmap.surface.get());
    const imaget* frame = zintra_videoSurfaceBegin(video);
    if (frame) {
      float c[4];
      std::memcpy(c, tint, sizeof c);
      c[3] = -1.0f;  // drawn opaque
      drawPicture(s, m, frame, c);
    }
    zintra_videoSurfaceEnd(video);
    return;
  }
  drawPicture(s, m, s->bitmap.image, tint);
}

// The quadrilateral of shape s under m filled with `picture`, tinted.
static void drawPicture(const shapet* s, const matrix2dt* m, const imaget* picture, const float* tint) {
  if (!picture || s->numPoints != 5) return;

  matrix2dt F;
  zintra_matrixMul(m, &s->fillMatrix, &F);
  // A fill with no area maps no picture point to the document: nothing to draw.
  const float det = F.xx * F.yy - F.xy * F.yx;
  if (det == 0.0f || !std::isfinite(det)) return;
  zintra_matrixInvert(&F);

  quadt quad;
  std::memset(&quad, 0, sizeof quad);
  // The point list may lie at any byte offset of the document.
  float points[8];
  std::memcpy(points, static_cast<const void*>(s->points.get()), sizeof points);
  for (int i = 0; i < 4; ++i) {
    const float p[2] = {zintra_getX(m, points + 2 * i), zintra_getY(m, points + 2 * i)};
    const float u = static_cast<float>(zintra_getX(&F, p) * 32.0 / picture->width);
    const float v = static_cast<float>(zintra_getY(&F, p) * 32.0 / picture->height);
    const float x = static_cast<float>(p[0] * 1.6);
    const float y = static_cast<float>(p[1] * 1.6);
    if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(x) || !std::isfinite(y)) return;
    quad.uv[i][0] = u;
    quad.uv[i][1] = v;
    quad.v[i].x = x;
    quad.v[i].y = y;
  }
  quad.texture = picture->texture;
  std::memcpy(quad.color, tint, sizeof quad.color);
  if (interfaces.kyr) interfaces.kyr->renderQuad(&quad);
}
