// The DZN player ("zintra"): loads relocatable animation documents, prepares them (bitmaps,
// references, layer tables) and plays their timelines on the music clock, drawing every shape
// as one textured quadrilateral through the renderer in use.
#include "player/zintra.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "files/files.h"
#include "format/dzncheck.h"
#include "memory/memsys.h"
#include "render/renderer.h"

static const char banner[] __attribute__((used)) = "zintra library v0.2";

static const zintra_Interfacet zintra_Interface = {
    zintra_showDZN,     // showDZN
    zintra_prepareDZN,  // prepareDZN
    zintra_loadDZN,     // loadDZN
};

const zintra_Interfacet* zintra_getInterface() { return &zintra_Interface; }

// ---- module state ---------------------------------------------------------------------------

static float frameTime;    // document time, in frames, of the step being computed
static int traceOffset;    // which frame the target pass reads, relative to framePos
static int drawEnabled;    // 0 while catching up: no blending, no drawing
static const matrix2dt identity = {1, 0, 0, 1, 0, 0};

// Documents loaded so far: the payload's extent (preparation checks pointers against it) and
// the file name (for messages). Keyed by the design record; the main program loads three.
enum { DOCUMENT_NAME = 64 };
struct documentt {
  designt* design;
  uint32_t payloadSize;
  int prepared;
  char name[DOCUMENT_NAME];
};
static std::vector<documentt> documents;

static documentt* findDocument(const designt* design) {
  for (documentt& d : documents)
    if (d.design == design && design) return &d;
  return nullptr;
}

static void rememberDocument(designt* design, uint32_t payloadSize, const char* name) {
  documentt* d = findDocument(design);
  if (!d) {
    documents.push_back(documentt{});
    d = &documents.back();
  }
  d->design = design;
  d->payloadSize = payloadSize;
  d->prepared = 0;
  std::snprintf(d->name, sizeof d->name, "%s", name);
}

// ---- refusals -------------------------------------------------------------------------------

// Ends the program: "Zintra error: <name>: <text>".
[[noreturn]] static void refuse(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void refuse(const char* name, const char* format, ...) {
  char text[400];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  error_fatal("Zintra error: %s: %s", name, text);
}

// Refuses the document on the checker's first fault, if it found one.
static void refuseOnFault(const char* name, const std::vector<dzn_fault>& faults) {
  if (faults.empty()) return;
  const dzn_fault& first = faults.front();
  if (first.bare) error_fatal("%s", first.text.c_str());
  refuse(name, "%s", dzn_faultText(first).c_str());
}

// ---- loading --------------------------------------------------------------------------------

static uint32_t word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

designt* zintra_loadDZN(const char* name) {
  int size;
  GUARD_NZ_FATAL_AT(413, size = interfaces.file->loadFileToTemp(name),
                    "size = interfaces.file->loadFileToTemp(dznfile) (file zintra(%d)) returned 0x%x\n");
  uint8_t* raw;
  GUARD_NZ_FATAL_AT(414, raw = static_cast<uint8_t*>(interfaces.mem->malloc(size)),
                    "(int)(raw = interfaces.mem->malloc(size)) (file zintra(%d)) returned 0x%x\n");
  // The file is checked and relocated where it was read, in the scratch area, and copied into
  // its block only when every check has passed: a refused file never reaches the block, and
  // the fields are patched while the file is still warm in the cache (after a 10 MB copy it
  // would not be). The block ends up exactly as if it had been relocated in place.
  uint8_t* file = static_cast<uint8_t*>(interfaces.mem->temparea);
  if (size < 4 || word(file) != DZN_MAGIC) error_fatal("Zintra error: %s not a DZN file!", name);

  // Every listed pointer field gets the arena offset of the payload's final place added, once
  // per listing; the container checks R, N and every entry against the file first.
  uint8_t* base = raw + 8;
  uint32_t payloadSize = 0;
  char why[200];
  if (!container_relocate(file, static_cast<uint32_t>(size), arena_offset(base), &payloadSize, why, sizeof why))
    refuse(name, "%s", why);
  interfaces.mem->copyFromTemp(raw, size);

  char line[80];
  std::snprintf(line, sizeof line, "zintra loading DZN: %s\n", name);
  interfaces.log->addLine(line);
  designt* design = reinterpret_cast<designt*>(base);
  rememberDocument(design, payloadSize, name);
  return design;
}

// ---- preparation ----------------------------------------------------------------------------

// Shapes first, then the sprites; *isShape tells which one was found.
static void* findObject(designt* design, int32_t id, bool* isShape) {
  for (int i = 0; i < design->numObjects; ++i)
    if (design->objects[i]->id == id) {
      *isShape = true;
      return design->objects[i];
    }
  *isShape = false;
  for (int i = 1; i < design->numMovies; ++i)
    if (design->movies[i]->id == id) return design->movies[i];
  return nullptr;
}

void* zintra_getObjectByID(designt* design, int32_t id) {
  bool isShape;
  return findObject(design, id, &isShape);
}

imaget* zintra_getBitmapByID(designt* design, int32_t id) {
  for (int i = 0; i < design->numBitmaps; ++i)
    if (design->bitmaps[i]->id == id) return design->bitmaps[i];
  return nullptr;
}

int zintra_getTypeFromName(const char* name) { return dzn_nameKind(name); }

void zintra_parseBitmaps(designt* design) {
  // A record listed twice is decoded once: a second pass would find it already decoded.
  std::unordered_set<const imaget*> done;
  for (int i = 0; i < design->numBitmaps; ++i)
    if (done.insert(design->bitmaps[i]).second) zintra_parseBitmap(design->bitmaps[i]);
}

void zintra_addBitmap(imaget* bitmap) {
  if (interfaces.kyr) interfaces.kyr->AddTexture(bitmap, 0);
  bitmap->id = static_cast<int32_t>(bitmap->texture);
}

static layert* newLayerTable() {
  return static_cast<layert*>(interfaces.mem->malloc(MAX_LAYERS * sizeof(layert)));
}

// Step 3: every command of every timeline gets its character (the checker has made sure that
// each one names a character of the right kind, and that no sprite is a surface).
static void resolveCommands(designt* design) {
  for (int i = 0; i < design->numMovies; ++i) {
    moviet* movie = design->movies[i];
    for (int f = 0; f < movie->numFrames; ++f) {
      for (commandt* c = movie->frames[f].commands; c; c = c->next) {
        if (c->type == CMD_PLACE) {
          placet* p = c->data.place;
          if (p->object) continue;
          bool isShape;
          p->object = static_cast<shapet*>(findObject(design, p->id, &isShape));
          p->object->kind = 0;
        } else if (c->type == CMD_SPRITE) {
          spritet* spr = c->data.sprite;
          bool isShape;
          spr->sMovie = static_cast<moviet*>(findObject(design, spr->id, &isShape));
          if (spr->sMovie) {
            spr->sMovie->framePos = 0.0f;
            layert* layers;
            GUARD_NZ_FAIL_AT(352, layers = newLayerTable(),
                             "(int)(spr->sMovie->layers = (layert *)interfaces.mem->malloc(MAX_LAYERS*sizeof(layert))) (file zintra(%d)) returned 0x%x\n");
            if (layers) std::memset(layers, 0, MAX_LAYERS * sizeof(layert));
            spr->sMovie->layers = layers;
          }
        }
      }
    }
  }
}

// Step 5: shapes get their bitmap records. Surfaces keep their records. A bitmap ID that
// matches no bitmap gives the shape no picture: it draws nothing (the ID itself would be
// taken for a record's address), and the log says so.
static void resolveShapeBitmaps(designt* design) {
  std::unordered_set<const shapet*> resolved;  // a shape listed twice is resolved once
  for (int i = 0; i < design->numObjects; ++i) {
    shapet* s = design->objects[i];
    if (!resolved.insert(s).second) continue;
    if (s->kind == SHAPE_VIDEO || s->kind == SHAPE_SCENE) continue;
    const int32_t id = s->bitmap.id;
    imaget* b = zintra_getBitmapByID(design, id);
    s->bitmap.image = b;
    if (!b) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "warning: shape %d (character %d) is filled with bitmap %d, which the document does not hold; "
                    "it draws nothing\n",
                    i, s->id, id);
      interfaces.log->addLine(line);
    }
  }
}

void zintra_prepareDZN(designt* design) {
  if (!design) return;
  documentt* doc = findDocument(design);
  if (!doc) error_fatal("Zintra error: the document at offset 0x%x was not loaded by loadDZN", arena_offset(design));
  if (doc->prepared) return;
  // Every check before preparation writes anything: structure, the characters the display
  // lists name and the timelines; the first fault refuses the document.
  refuseOnFault(doc->name, dzn_checkDocument(reinterpret_cast<const uint8_t*>(design), doc->payloadSize,
                                             arena_offset(design), 1));

  zintra_parseBitmaps(design);
  resolveCommands(design);

  moviet* main = design->movies[0];
  main->framePos = 0.0f;
  layert* layers;
  GUARD_NZ_FAIL_AT(363, layers = newLayerTable(),
                   "(int)(design->movies[0]->layers = (layert *)interfaces.mem->malloc(MAX_LAYERS*sizeof(layert))) (file zintra(%d)) returned 0x%x\n");
  if (layers) std::memset(layers, 0, MAX_LAYERS * sizeof(layert));
  main->layers = layers;

  resolveShapeBitmaps(design);
  std::unordered_set<const imaget*> uploaded;
  for (int i = 0; i < design->numBitmaps; ++i)
    if (uploaded.insert(design->bitmaps[i]).second) zintra_addBitmap(design->bitmaps[i]);
  doc->prepared = 1;
}

// ---- transforms and colours -----------------------------------------------------------------

float zintra_getX(const matrix2dt* m, const float* p) { return m->xx * p[0] + m->xy * p[1] + m->tx; }
float zintra_getY(const matrix2dt* m, const float* p) { return m->yx * p[0] + m->yy * p[1] + m->ty; }

void zintra_matrixMul(const matrix2dt* a, const matrix2dt* b, matrix2dt* out) {
  const float t[2] = {b->tx, b->ty};
  matrix2dt r;
  r.xx = a->xx * b->xx + a->xy * b->yx;
  r.xy = a->xx * b->xy + a->xy * b->yy;
  r.yx = a->yx * b->xx + a->yy * b->yx;
  r.yy = a->yx * b->xy + a->yy * b->yy;
  r.tx = zintra_getX(a, t);
  r.ty = zintra_getY(a, t);
  *out = r;
}

int is_null(const matrix2dt* m) {
  uint32_t words[6];
  std::memcpy(words, m, sizeof words);
  for (uint32_t w : words)
    if (w) return 0;
  return 1;
}

int is_ident(const matrix2dt* m) {
  return m->xx == 1.0f && m->xy == 0.0f && m->yx == 0.0f && m->yy == 1.0f && m->tx == 0.0f && m->ty == 0.0f;
}

void zintra_matrixInvert(matrix2dt* m) {
  const matrix2dt o = *m;
  const float det = o.xx * o.yy - o.xy * o.yx;
  m->xx = o.yy / det;
  m->xy = -o.xy / det;
  m->yx = -o.yx / det;
  m->yy = o.xx / det;
  m->tx = -(m->xx * o.tx + m->xy * o.ty);
  m->ty = -(m->yx * o.tx + m->yy * o.ty);
}

void zintra_getColor(float* out, const cxformt* cx) {
  const double unit = 0.00392156862745098;
  out[0] = static_cast<float>(cx->rMul + cx->rAdd * unit);
  out[1] = static_cast<float>(cx->gMul + cx->gAdd * unit);
  out[2] = static_cast<float>(cx->bMul + cx->bAdd * unit);
  out[3] = static_cast<float>(cx->aMul + cx->aAdd * unit);
  for (int i = 0; i < 4; ++i) {
    if (out[i] > 1.0f) out[i] = 1.0f;
    if (out[i] < 0.0f) out[i] = 0.0f;
  }
}

void zintra_matrixInterpolate(matrix2dt* cur, const matrix2dt* next, float t) {
  if (t == 0.0f || is_null(cur) || is_null(next)) return;
  float c[6], n[6];
  std::memcpy(c, cur, sizeof c);
  std::memcpy(n, next, sizeof n);
  for (int i = 0; i < 6; ++i) c[i] = c[i] + t * (n[i] - c[i]);
  std::memcpy(cur, c, sizeof c);
}

void zintra_colorInterpolate(float* cur, const float* next, float t) {
  for (int i = 0; i < 4; ++i) cur[i] = cur[i] + t * (next[i] - cur[i]);
}

// ---- playback -------------------------------------------------------------------------------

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
  const documentt* doc = findDocument(design);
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

// ---- shapes ---------------------------------------------------------------------------------

void zintra_showShape(layert* layer) {
  const shapet* s = static_cast<const shapet*>(layer->object.get());
  if (!s) return;
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  const float* tint = (layer->flags & LAYER_COLOR) ? layer->color : white;
  // Video and 3D scene surfaces are drawn by their own steps; documents that have them are
  // not accepted by preparation yet.
  if (s->kind == SHAPE_SCENE || s->kind == SHAPE_VIDEO) return;
  const imaget* picture = s->bitmap.image;
  if (!picture || s->numPoints != 5) return;
  const matrix2dt* m = &layer->matrix;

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
