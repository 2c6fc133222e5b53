// Timeline playback on the music clock: each frame applies the display lists the timelines
// have reached, catches up on skipped frames without drawing, blends every layer between its
// keyframe and the next and walks the layers in depth order, drawing shapes and descending
// into sprites.
#include <cmath>
#include <cstring>

#include "player/zintra.h"
#include "player/zintra_private.h"

// ---- playback state -------------------------------------------------------------------------

static float frameTime;    // document time, in frames, of the step being computed
static int traceOffset;    // which frame the target pass reads, relative to framePos
static int drawEnabled;    // 0 while catching up: no blending, no drawing
static const matrix2dt identity = {1, 0, 0, 1, 0, 0};

// ---- passes ---------------------------------------------------------------------------------

// Applies one type-1 or type-2 command to the shown state (show) or the target state.
static void place(layert* layers, const commandt* c, const matrix2dt* parentMatrix, const float* parentColor,
                  bool show) {
  const matrix2dt* own;
  const cxformt* cxform;
  layert* L;
  if (c->type == CMD_PLACE) {
    const placet* p = c->data.place;
    L = &layers[p->depth];
    L->kind = LAYER_SHAPE;
    if (show) {
      L->object = p->object.get();
      L->objectKind = LAYER_SHAPE;
    }
    own = p->matrix;
    cxform = p->cxform;
  } else {
    const spritet* spr = c->data.sprite;
    L = &layers[spr->depth];
    L->kind = LAYER_SPRITE;
    if (spr->id != -1) {
      L->object = spr->sMovie.get();
      L->objectKind = LAYER_SPRITE;
    }
    own = spr->matrix;
    cxform = spr->cxform;
  }
  L->flags = 0;
  matrix2dt* m = show ? &L->matrix : &L->nextMatrix;
  float* color = show ? L->color : L->nextColor;
  if (own)
    zintra_matrixMul(parentMatrix, own, m);
  else if (!is_null(parentMatrix) && !is_ident(parentMatrix))
    *m = *parentMatrix;
  if (cxform) {
    zintra_getColor(color, cxform);
    L->flags |= LAYER_COLOR;
  }
  if (parentColor) {
    std::memcpy(color, parentColor, 4 * sizeof(float));
    L->flags |= LAYER_COLOR;
  }
}

// Whole frame number of a position that is never negative (the clock is kept so).
static int wholeFrame(float framePos) {
  return static_cast<int>(framePos - std::fmod(framePos, 1.0));
}

void zintra_traceMovieFrame(moviet* movie, const matrix2dt* parentMatrix, const float* parentColor) {
  if (!movie || !movie->layers) return;
  int f = wholeFrame(movie->framePos) + traceOffset;
  if (f > movie->numFrames) return;
  if (f == movie->numFrames) f = movie->numFrames - 1;
  if (movie->numFrames == 1 || f < 0) f = 0;
  layert* layers = movie->layers;
  for (const commandt* c = movie->frames[f].commands; c; c = c->next)
    if (c->type == CMD_PLACE || c->type == CMD_SPRITE) place(layers, c, parentMatrix, parentColor, false);
  for (int d = 0; d < MAX_LAYERS; ++d) {
    layert* L = &layers[d];
    if (L->kind == LAYER_SPRITE && L->objectKind == LAYER_SPRITE)
      zintra_traceMovieFrame(static_cast<moviet*>(L->object.get()), &L->nextMatrix,
                             (L->flags & LAYER_COLOR) ? L->nextColor : nullptr);
  }
}

void zintra_showMovieFrame(moviet* movie, const matrix2dt* parentMatrix, const float* parentColor) {
  if (!movie || !movie->layers) return;
  float t = static_cast<float>(std::fmod(movie->framePos, 1.0));
  int f = static_cast<int>(movie->framePos - t);
  if (movie->numFrames == 1) {
    f = 0;
    t = 0.0f;
  }
  // framePos stays below numFrames; this only keeps a rounded clock inside the frame list.
  if (f < 0 || f >= movie->numFrames) f = f < 0 ? 0 : movie->numFrames - 1;
  layert* layers = movie->layers;
  for (const commandt* c = movie->frames[f].commands; c; c = c->next) {
    if (c->type == CMD_REMOVE)
      layers[c->data.depth].kind = LAYER_EMPTY;
    else if (c->type == CMD_PLACE || c->type == CMD_SPRITE)
      place(layers, c, parentMatrix, parentColor, true);
  }
  for (int d = 0; d < MAX_LAYERS; ++d) {
    layert* L = &layers[d];
    if (L->kind == LAYER_SHAPE) {
      // Blended even while the target pass has run a frame ahead of the shape's placement
      // (its object is not set yet, or is still the sprite that stood here): a later
      // placement without its own transform or colour keeps this state. Only the drawing
      // waits for the shape.
      if (drawEnabled) {
        zintra_matrixInterpolate(&L->matrix, &L->nextMatrix, t);
        zintra_colorInterpolate(L->color, L->nextColor, t);
        if (L->objectKind == LAYER_SHAPE) zintra_showShape(L);
      }
    } else if (L->kind == LAYER_SPRITE && L->objectKind == LAYER_SPRITE) {
      // A sprite depth whose timeline was never set is skipped whole.
      if (drawEnabled) {
        zintra_matrixInterpolate(&L->matrix, &L->nextMatrix, t);
        zintra_colorInterpolate(L->color, L->nextColor, t);
      }
      zintra_showMovieFrame(static_cast<moviet*>(L->object.get()), &L->matrix,
                            (L->flags & LAYER_COLOR) ? L->color : nullptr);
    }
  }
  movie->framePos = static_cast<float>(std::fmod(frameTime, static_cast<double>(movie->numFrames)));
}

void zintra_rewindMovie(moviet* movie, float lag) {
  frameTime = static_cast<float>(std::floor(movie->framePos + 1.0));
  if (frameTime > movie->numFrames) return;
  const double whole = std::floor(lag);
  const int n = whole >= 2147483646.0 ? 2147483646 : static_cast<int>(whole);
  drawEnabled = 0;
  if (n >= 0) {
    for (int i = 0; i <= n; ++i) {
      traceOffset = 1;
      zintra_traceMovieFrame(movie, &identity, nullptr);
      traceOffset = 0;
      zintra_showMovieFrame(movie, &identity, nullptr);
      frameTime = frameTime + 1.0f;
    }
  }
  drawEnabled = 1;
}

int zintra_showDZN(designt* design, float frame) {
  const zintra_documentt* doc = zintra_findDocument(design);
  if (!doc || !doc->prepared) return 1;
  // The clock never runs backwards past the start, and a non-number is the start.
  if (!(frame >= 0.0f)) frame = 0.0f;
  moviet* M = design->movies[0];
  // More than a frame past the end: the caller stopped at the first 1 (the call of frame
  // numFrames + 1 at the latest, which still plays), and catching up that far would cost one
  // pass per frame (an infinite frame would never finish).
  if (static_cast<double>(frame) > static_cast<double>(M->numFrames) + 1.0) return 1;
  frameTime = frame;
  if (frame == 0.0f) {
    traceOffset = 0;
    zintra_traceMovieFrame(M, &identity, nullptr);
  }
  traceOffset = 1;
  zintra_traceMovieFrame(M, &identity, nullptr);
  const float lag = frame - M->framePos;
  if (lag > 1.0f) zintra_rewindMovie(M, lag);
  frameTime = frame;
  drawEnabled = 1;
  zintra_showMovieFrame(M, &identity, nullptr);
  return static_cast<float>(M->numFrames) < frame ? 1 : 0;
}
