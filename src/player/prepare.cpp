// DZN preparation: a loaded document is checked once (format/dzncheck), its bitmaps are
// decoded and uploaded, every display-list command gets its character and every timeline its
// layer table, all written into the document in place.
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "memory/memsys.h"
#include "player/surface.h"
#include "player/zintra.h"
#include "player/zintra_private.h"
#include "render/renderer.h"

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
  // A record listed twice is decoded once: a second pass would find it already decoded. The
  // set is kept between calls, so that a decode ended by a fatal error (a heap that cannot
  // take the picture) leaves no set behind where that error does not end the process.
  static std::unordered_set<const imaget*> done;
  done.clear();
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

// The shape the sprite's first command places becomes the surface of the video or scene the
// instance name asks for. The checker has made sure the name is well formed and that the
// sprite's timeline opens with a shape placement.
static void makeSurface(designt* design, const char* name, spritet* spr, int kind) {
  placet* p = spr->sMovie->frames[0].commands->data.place;
  bool isShape;
  void* object = findObject(design, p->id, &isShape);
  // A placement whose record was already set in the file was not looked up by the checker.
  if (object && !isShape)
    zintra_refuse(name, "the surface sprite \"%s\" places character %d first, which is a sprite", spr->name.get(),
                  p->id);
  shapet* shape = static_cast<shapet*>(object);
  p->object = shape;
  if (!shape) return;
  if (kind == NAME_VIDEO) {
    shape->kind = SHAPE_VIDEO;
    shape->bitmap.surface = zintra_loadVideo(spr->name);
  } else {
    shape->kind = SHAPE_SCENE;
    shape->bitmap.surface = zintra_loadScene(spr->name);
  }
}

// Step 3: every command of every timeline gets its character (the checker has made sure that
// each one names a character of the right kind).
static void resolveCommands(designt* design, const char* name) {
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
          const int kind = zintra_getTypeFromName(spr->name);
          // A surface whose sprite is missing (an update of what stands at a depth) is
          // skipped: the sprite placement plays as it is.
          if ((kind == NAME_VIDEO || kind == NAME_SCENE) && spr->sMovie) makeSurface(design, name, spr, kind);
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
  zintra_documentt* doc = zintra_findDocument(design);
  if (!doc) error_fatal("Zintra error: the document at offset 0x%x was not loaded by loadDZN", arena_offset(design));
  if (doc->prepared) return;
  // Every check before preparation writes anything: structure, the characters the display
  // lists name and the timelines; the first fault refuses the document.
  zintra_refuseOnFault(doc->name, dzn_checkDocument(reinterpret_cast<const uint8_t*>(design), doc->payloadSize,
                                             arena_offset(design), 1));

  zintra_parseBitmaps(design);
  resolveCommands(design, doc->name);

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
