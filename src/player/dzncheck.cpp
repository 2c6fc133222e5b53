// Document checks: the player uses a loaded document in place and follows its pointers every
// frame, so before preparation touches it every followed pointer, count and list is checked
// against the payload once, and a byte may belong to one kind of record field only. Records
// may lie at any byte offset.
#include "player/dzncheck.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/error.h"

void dzn_refuse(const char* name, const char* format, ...) {
  char text[400];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  error_fatal("Zintra error: %s: %s", name, text);
}

void dzn_describe(char* out, int size, designt* design, int movie, int frame, int command) {
  int n;
  if (movie == 0)
    n = std::snprintf(out, size, "main timeline");
  else
    n = std::snprintf(out, size, "timeline %d (sprite %d)", movie, design->movies[movie]->id);
  if (n < 0 || n >= size) return;
  if (frame >= 0) n += std::snprintf(out + n, size - n, ", frame %d", frame);
  if (n < 0 || n >= size) return;
  if (command >= 0) std::snprintf(out + n, size - n, ", command %d", command);
}

namespace {

// Record kinds for the byte map. A byte's tag is (kind * 32 + field index) * 4 + its byte in
// the field; one byte may carry one tag only, so records of different kinds, or of the same
// kind shifted by any number of bytes, never overlap, while one record reached twice is fine.
// Records may start at any byte offset: the format asks for no padding.
enum {
  TAG_DESIGN = 1, TAG_BITMAP_ARRAY, TAG_OBJECT_ARRAY, TAG_MOVIE_ARRAY, TAG_MOVIE, TAG_FRAME,
  TAG_COMMAND, TAG_PLACE, TAG_SPRITE, TAG_SHAPE, TAG_BITMAP,
  TAG_DATA  // encoded bitmap bytes: the JPEG decoder may rewrite a few of them in place
};
enum { CMD_UNSEEN = 0, CMD_ON_PATH = 1, CMD_CHECKED = 2 };

class Checker {
 public:
  Checker(designt* design, uint32_t size, const char* name)
      : design_(design), base_(reinterpret_cast<const uint8_t*>(design)), size_(size), name_(name),
        baseOff_(arena_offset(design)), tags_(size, 0), commandState_(size, 0) {
    where_[0] = 0;
  }

  void run() {
    if (size_ < sizeof(designt)) refuse("the payload (%u bytes) is too short for the design record", size_);
    mark(0, TAG_DESIGN, 6, 1, "design record");
    checkBitmaps();
    checkShapes();
    checkMovies();
  }

 private:
  [[noreturn]] void refuse(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[320];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (where_[0])
      dzn_refuse(name_, "%s: %s", where_, text);
    else
      dzn_refuse(name_, "%s", text);
  }

  // Payload offset of a pointer to `length` bytes that must lie inside the payload; refuses
  // the document otherwise. Any byte offset will do.
  uint32_t place(uint32_t ptr, uint64_t length, const char* what) {
    uint64_t at = static_cast<uint64_t>(ptr) - baseOff_;
    if (ptr < baseOff_ || at + length > size_)
      refuse("the %s (%llu bytes) lies outside the document", what, static_cast<unsigned long long>(length));
    return static_cast<uint32_t>(at);
  }

  static uint16_t tagOf(int kind, uint32_t field, uint32_t byte) {
    return static_cast<uint16_t>((kind * 32 + field) * 4 + byte);
  }

  // Tags `count` records of `fields` words each from payload offset `at`.
  void mark(uint32_t at, int kind, uint32_t fields, uint64_t count, const char* what) {
    uint32_t byte = at;
    for (uint64_t r = 0; r < count; ++r)
      for (uint32_t f = 0; f < fields; ++f)
        for (uint32_t b = 0; b < 4; ++b, ++byte) {
          const uint16_t tag = tagOf(kind, f, b);
          if (tags_[byte] == 0)
            tags_[byte] = tag;
          else if (tags_[byte] != tag)
            refuse("the %s overlaps another record of the document", what);
        }
  }

  // Payload offset of `count` records of `bytes` bytes each (whole words) at `ptr`: checked by
  // place() and tagged by mark() as records of `kind`.
  uint32_t records(uint32_t ptr, uint32_t bytes, uint64_t count, int kind, const char* what) {
    uint32_t at = place(ptr, bytes * count, what);
    mark(at, kind, bytes / 4, count, what);
    return at;
  }

  void checkString(uint32_t ptr, const char* what) {
    uint32_t at = place(ptr, 1, what);
    if (!std::memchr(base_ + at, 0, size_ - at)) refuse("the %s does not end inside the document", what);
  }

  void checkMatrix(uint32_t ptr) {
    if (ptr) place(ptr, sizeof(matrix2dt), "transform");
  }
  void checkCxform(uint32_t ptr) {
    if (ptr) place(ptr, sizeof(cxformt), "colour transform");
  }
  static void checkDepth(Checker* c, int32_t depth, const char* what) {
    if (depth < 0 || depth >= MAX_LAYERS)
      c->refuse("the %s names depth %d; depths run from 0 to %d", what, depth, MAX_LAYERS - 1);
  }

  void checkBitmaps() {
    if (design_->numBitmaps < 0) refuse("the bitmap count %d is negative", design_->numBitmaps);
    if (design_->numBitmaps == 0) return;
    records(design_->bitmaps.off, 4, design_->numBitmaps, TAG_BITMAP_ARRAY, "bitmap list");
    for (int i = 0; i < design_->numBitmaps; ++i) {
      std::snprintf(where_, sizeof where_, "bitmap %d", i);
      uint32_t ptr = design_->bitmaps[i].off;
      if (!ptr) refuse("the bitmap list holds a null entry");
      uint32_t rec = records(ptr, sizeof(imaget), 1, TAG_BITMAP, "bitmap record");
      const imaget* b = reinterpret_cast<const imaget*>(base_ + rec);
      if (b->size < 0) refuse("the bitmap's data size %d is negative", b->size);
      if (b->size > 0) {
        uint32_t data = place(b->raw.off, static_cast<uint64_t>(b->size), "bitmap data");
        for (uint32_t i = data; i < data + static_cast<uint32_t>(b->size); ++i) {
          if (tags_[i] == 0)
            tags_[i] = tagOf(TAG_DATA, 0, 0);
          else if (tags_[i] != tagOf(TAG_DATA, 0, 0))
            refuse("the bitmap data overlaps another record of the document");
        }
      }
    }
    where_[0] = 0;
  }

  void checkShapes() {
    if (design_->numObjects < 0) refuse("the shape count %d is negative", design_->numObjects);
    if (design_->numObjects == 0) return;
    records(design_->objects.off, 4, design_->numObjects, TAG_OBJECT_ARRAY, "shape list");
    for (int i = 0; i < design_->numObjects; ++i) {
      std::snprintf(where_, sizeof where_, "shape %d", i);
      uint32_t ptr = design_->objects[i].off;
      if (!ptr) refuse("the shape list holds a null entry");
      uint32_t rec = records(ptr, sizeof(shapet), 1, TAG_SHAPE, "shape record");
      const shapet* s = reinterpret_cast<const shapet*>(base_ + rec);
      std::snprintf(where_, sizeof where_, "shape %d (character %d)", i, s->id);
      if (s->kind == SHAPE_VIDEO || s->kind == SHAPE_SCENE)
        refuse("the shape's kind 0x%x marks a video or scene surface, which only preparation may set", s->kind);
      if (s->numPoints == 5 && !s->points) refuse("the shape has 5 points but no point list");
      if (s->numPoints > 0 && s->points)
        place(s->points.off, 8ull * static_cast<uint64_t>(s->numPoints), "point list");
    }
    where_[0] = 0;
  }

  void checkMovies() {
    if (design_->numMovies < 1) refuse("the timeline count %d is below 1", design_->numMovies);
    records(design_->movies.off, 4, design_->numMovies, TAG_MOVIE_ARRAY, "timeline list");
    // Every timeline record first, so that messages about commands can name sprites.
    for (int i = 0; i < design_->numMovies; ++i) {
      std::snprintf(where_, sizeof where_, "timeline %d", i);
      uint32_t ptr = design_->movies[i].off;
      if (!ptr) refuse("the timeline list holds a null entry");
      records(ptr, sizeof(moviet), 1, TAG_MOVIE, "timeline record");
    }
    for (int i = 0; i < design_->numMovies; ++i) {
      moviet* m = design_->movies[i];
      dzn_describe(where_, sizeof where_, design_, i, -1, -1);
      if (m->numFrames < 1) refuse("the frame count %d is below 1", m->numFrames);
      records(m->frames.off, sizeof(framet), static_cast<uint64_t>(m->numFrames), TAG_FRAME, "frame list");
      for (int f = 0; f < m->numFrames; ++f) checkCommands(i, f, m->frames[f].commands.off);
    }
    where_[0] = 0;
  }

  // Walks one frame's list. Commands already checked (lists may share their tails) end the
  // walk; meeting a command of the walk itself again is a cycle.
  void checkCommands(int movie, int frame, uint32_t ptr) {
    std::vector<uint32_t> path;
    int index = 0;
    while (ptr) {
      dzn_describe(where_, sizeof where_, design_, movie, frame, index);
      uint32_t at = place(ptr, sizeof(commandt), "command record");
      uint8_t& state = commandState_[at];
      if (state == CMD_CHECKED) break;
      if (state == CMD_ON_PATH) refuse("the command list runs in a cycle");
      state = CMD_ON_PATH;
      path.push_back(at);
      mark(at, TAG_COMMAND, 3, 1, "command record");
      const commandt* c = reinterpret_cast<const commandt*>(base_ + at);
      checkCommand(c);
      ptr = c->next.off;
      ++index;
    }
    for (uint32_t at : path) commandState_[at] = CMD_CHECKED;
  }

  void checkCommand(const commandt* c) {
    switch (c->type) {
      case CMD_REMOVE:
        checkDepth(this, c->data.depth, "removal");
        break;
      case CMD_PLACE: {
        uint32_t at = records(c->data.place.off, sizeof(placet), 1, TAG_PLACE, "shape placement");
        const placet* p = reinterpret_cast<const placet*>(base_ + at);
        checkDepth(this, p->depth, "shape placement");
        if (p->object) {
          // The shape must be one of the document's shapes: only those get their bitmap
          // resolved in preparation.
          uint32_t s = place(p->object.off, sizeof(shapet), "placed shape");
          if (tags_[s] != tagOf(TAG_SHAPE, 0, 0)) refuse("the shape placement points at a shape that is not in the document's shape list");
        }
        checkMatrix(p->matrix.off);
        checkCxform(p->cxform.off);
        break;
      }
      case CMD_SPRITE: {
        uint32_t at = records(c->data.sprite.off, sizeof(spritet), 1, TAG_SPRITE, "sprite placement");
        const spritet* s = reinterpret_cast<const spritet*>(base_ + at);
        checkDepth(this, s->depth, "sprite placement");
        if (s->name) checkString(s->name.off, "sprite instance name");
        checkMatrix(s->matrix.off);
        checkCxform(s->cxform.off);
        break;
      }
      default:
        break;  // skipped by playback: its data is never followed
    }
  }

  designt* design_;
  const uint8_t* base_;
  uint32_t size_;
  const char* name_;
  uint32_t baseOff_;
  std::vector<uint16_t> tags_;
  std::vector<uint8_t> commandState_;
  char where_[128];
};

}  // namespace

void dzn_checkDocument(designt* design, uint32_t payloadSize, const char* name) {
  Checker(design, payloadSize, name).run();
}

// ---- timelines after resolution -------------------------------------------------------------

void dzn_checkTimelines(designt* design, const char* name) {
  const int count = design->numMovies;
  char where[128];
  std::unordered_map<const moviet*, int> indexOf;
  for (int i = count - 1; i >= 0; --i) indexOf[design->movies[i]] = i;
  // Sprites each timeline places (by index), and the first-run check of sprite updates.
  // atDepth[i][d]: the sprites timeline i ever places at depth d.
  std::vector<std::vector<int>> children(count);
  std::vector<std::vector<std::vector<int>>> atDepth(count);
  for (int i = 0; i < count; ++i) {
    moviet* m = design->movies[i];
    int8_t holds[MAX_LAYERS] = {};  // what each depth's object is while frames run in order
    for (int f = 0; f < m->numFrames; ++f) {
      int index = 0;
      for (commandt* c = m->frames[f].commands; c; c = c->next, ++index) {
        if (c->type == CMD_PLACE) {
          holds[c->data.place->depth] = LAYER_SHAPE;
        } else if (c->type == CMD_SPRITE) {
          spritet* s = c->data.sprite;
          if (s->id != -1) {
            holds[s->depth] = LAYER_SPRITE;
            auto child = indexOf.find(s->sMovie);
            if (child != indexOf.end()) {
              children[i].push_back(child->second);
              if (atDepth[i].empty()) atDepth[i].resize(MAX_LAYERS);
              atDepth[i][s->depth].push_back(child->second);
            }
          } else if (holds[s->depth] != LAYER_SPRITE) {
            dzn_describe(where, sizeof where, design, i, f, index);
            dzn_refuse(name, "%s: the sprite update at depth %d finds no sprite standing there", where, s->depth);
          }
        }
      }
    }
  }
  // Depth-first walk over "places" edges: an edge back to a timeline on the current path is a
  // sprite that contains itself. `height` is the longest chain of timelines from one down,
  // which is how deep the playback passes nest. `visits` bounds how often one pass over a
  // timeline visits timelines, itself included: a depth holds one object at a time, so it
  // adds at most the dearest sprite ever placed there. Counted up to just past the bound.
  const uint64_t cap = static_cast<uint64_t>(DZN_MAX_VISITS) + 1;
  std::vector<uint8_t> state(count, 0);  // 0 unvisited, 1 on the path, 2 done
  std::vector<int> height(count, 1);
  std::vector<uint64_t> visits(count, 1);
  struct step {
    int movie;
    size_t next;
  };
  std::vector<step> stack;
  for (int root = 0; root < count; ++root) {
    if (state[root]) continue;
    stack.push_back({root, 0});
    state[root] = 1;
    while (!stack.empty()) {
      step& top = stack.back();
      if (top.next < children[top.movie].size()) {
        int child = children[top.movie][top.next++];
        if (state[child] == 1) {
          dzn_describe(where, sizeof where, design, child, -1, -1);
          dzn_refuse(name, "%s: the sprite contains itself", where);
        }
        if (state[child] == 0) {
          state[child] = 1;
          stack.push_back({child, 0});
        }
      } else {
        const int movie = top.movie;
        for (int child : children[movie])
          if (height[child] + 1 > height[movie]) height[movie] = height[child] + 1;
        if (height[movie] > DZN_MAX_NESTING) {
          dzn_describe(where, sizeof where, design, movie, -1, -1);
          dzn_refuse(name, "%s: sprites are nested more than %d deep", where, DZN_MAX_NESTING);
        }
        for (const std::vector<int>& sprites : atDepth[movie]) {
          uint64_t dearest = 0;
          for (int child : sprites)
            if (visits[child] > dearest) dearest = visits[child];
          visits[movie] = std::min(cap, visits[movie] + dearest);
        }
        state[movie] = 2;
        stack.pop_back();
      }
    }
  }
  // Only the main timeline is played; a sprite it never reaches costs nothing.
  if (visits[0] > static_cast<uint64_t>(DZN_MAX_VISITS))
    dzn_refuse(name,
               "main timeline: one frame would visit timelines more than %d times (sprites placed inside "
               "sprites at many depths multiply); the player plays documents up to that bound",
               DZN_MAX_VISITS);
}
