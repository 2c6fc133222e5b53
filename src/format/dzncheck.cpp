// The DZN document checker (see dzncheck.h). It reads the payload's bytes at the offsets of
// format/dzn.h; a pointer field holding p means payload offset p - base.
#include "format/dzncheck.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "format/container.h"
#include "format/dzn.h"

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char text[400];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Record kinds for the byte map. A byte's tag is (kind * 32 + field index) * 4 + its byte in
// the field; one byte may carry one tag only, so records of different kinds, or of the same
// kind shifted by any number of bytes, never overlap, while one record reached twice is fine.
// Records may start at any byte offset: the format asks for no padding.
enum {
  TAG_DESIGN = 1, TAG_BITMAP_ARRAY, TAG_OBJECT_ARRAY, TAG_MOVIE_ARRAY, TAG_MOVIE, TAG_FRAME,
  TAG_COMMAND, TAG_PLACE, TAG_SPRITE, TAG_SHAPE, TAG_BITMAP,
  TAG_DATA  // encoded bitmap bytes: the JPEG decoder may rewrite a few of them in place
};
enum { CMD_UNSEEN = 0, CMD_ON_PATH = 1, CMD_CHECKED = 2, PLACEMENT_JUDGED = 3 };
enum { NO_MOVIE = -1 };

uint16_t tagOf(int kind, uint32_t field, uint32_t byte) { return static_cast<uint16_t>((kind * 32 + field) * 4 + byte); }

class checkert {
 public:
  checkert(const uint8_t* payload, uint32_t size, uint32_t base, size_t maxFaults)
      : p_(payload), size_(size), base_(base), max_(std::max<size_t>(maxFaults, 1)) {}

  std::vector<dzn_fault> run() {
    if (size_ < sizeof(designt)) {
      fault("", format("the payload (%u bytes) is too short for the design record", size_));
      return faults_;
    }
    tags_.assign(size_, 0);
    commandState_.assign(size_, 0);
    mark(0, TAG_DESIGN, 6, 1, "design record");
    checkBitmaps();
    if (!full()) checkShapes();
    if (!full()) checkMovies();
    // What follows resolves and walks what the structure placed: only a sound structure.
    if (!faults_.empty()) return faults_;
    indexCharacters();
    checkReferences();
    if (faults_.empty()) checkTimelines();
    return faults_;
  }

 private:
  // ---- reading ----------------------------------------------------------------------------
  uint32_t u32(uint32_t at) const { return load32(p_ + at); }
  int32_t i32(uint32_t at) const { return static_cast<int32_t>(u32(at)); }

  bool full() const { return faults_.size() >= max_; }
  void fault(const std::string& place, const std::string& text, bool bare = false) {
    if (!full()) faults_.push_back({place, text, bare});
  }

  // Payload offset of a pointer to `length` bytes that must lie inside the payload; false
  // (and a fault) otherwise. Any byte offset will do.
  bool place(uint32_t ptr, uint64_t length, const char* what, uint32_t* at) {
    const uint64_t offset = static_cast<uint64_t>(ptr) - base_;
    if (ptr < base_ || offset + length > size_) {
      fault(where_, format("the %s (%llu bytes) lies outside the document", what,
                           static_cast<unsigned long long>(length)));
      return false;
    }
    *at = static_cast<uint32_t>(offset);
    return true;
  }

  // Tags `count` records of `fields` words each from payload offset `at`; an overlap is one
  // fault per call.
  void mark(uint32_t at, int kind, uint32_t fields, uint64_t count, const char* what) {
    uint32_t byte = at;
    bool overlaps = false;
    for (uint64_t r = 0; r < count; ++r)
      for (uint32_t f = 0; f < fields; ++f)
        for (uint32_t b = 0; b < 4; ++b, ++byte) {
          const uint16_t tag = tagOf(kind, f, b);
          if (tags_[byte] == 0)
            tags_[byte] = tag;
          else if (tags_[byte] != tag)
            overlaps = true;
        }
    if (overlaps) fault(where_, format("the %s overlaps another record of the document", what));
  }

  // `count` records of `bytes` bytes each (whole words) at `ptr`: placed and tagged.
  bool records(uint32_t ptr, uint32_t bytes, uint64_t count, int kind, const char* what, uint32_t* at) {
    if (!place(ptr, uint64_t(bytes) * count, what, at)) return false;
    mark(*at, kind, bytes / 4, count, what);
    return true;
  }

  void checkString(uint32_t ptr, const char* what) {
    uint32_t at;
    if (!place(ptr, 1, what, &at)) return;
    if (!std::memchr(p_ + at, 0, size_ - at)) fault(where_, format("the %s does not end inside the document", what));
  }

  void checkOptional(uint32_t ptr, uint64_t length, const char* what) {
    uint32_t at;
    if (ptr) place(ptr, length, what, &at);
  }

  void checkDepth(int32_t depth, const char* what) {
    if (depth < 0 || depth >= MAX_LAYERS)
      fault(where_, format("the %s names depth %d; depths run from 0 to %d", what, depth, MAX_LAYERS - 1));
  }

  std::string describe(int movie, int frame, int command) const {
    return dzn_commandPlace(movie, movie ? i32(movies_[size_t(movie)] + offsetof(moviet, id)) : 0, frame, command);
  }

  // ---- structure ----------------------------------------------------------------------------

  void checkBitmaps() {
    const int32_t count = i32(offsetof(designt, numBitmaps));
    if (count < 0) return fault("", format("the bitmap count %d is negative", count));
    if (count == 0) return;
    uint32_t list;
    if (!records(u32(offsetof(designt, bitmaps)), 4, uint64_t(count), TAG_BITMAP_ARRAY, "bitmap list", &list)) return;
    for (int32_t i = 0; i < count && !full(); ++i) {
      where_ = format("bitmap %d", i);
      const uint32_t ptr = u32(list + 4 * uint32_t(i));
      uint32_t rec;
      if (!ptr) {
        fault(where_, "the bitmap list holds a null entry");
        continue;
      }
      if (!records(ptr, sizeof(dzn_bitmapt), 1, TAG_BITMAP, "bitmap record", &rec)) continue;
      const int32_t size = i32(rec + offsetof(dzn_bitmapt, size));
      if (size < 0) {
        fault(where_, format("the bitmap's data size %d is negative", size));
        continue;
      }
      uint32_t data;
      if (size == 0 || !place(u32(rec + offsetof(dzn_bitmapt, raw)), uint64_t(size), "bitmap data", &data)) continue;
      const uint16_t tag = tagOf(TAG_DATA, 0, 0);
      bool overlaps = false;
      for (uint32_t b = data; b < data + uint32_t(size); ++b) {
        if (tags_[b] == 0)
          tags_[b] = tag;
        else if (tags_[b] != tag)
          overlaps = true;
      }
      if (overlaps) fault(where_, "the bitmap data overlaps another record of the document");
    }
    where_.clear();
  }

  void checkShapes() {
    const int32_t count = i32(offsetof(designt, numObjects));
    if (count < 0) return fault("", format("the shape count %d is negative", count));
    if (count == 0) return;
    uint32_t list;
    if (!records(u32(offsetof(designt, objects)), 4, uint64_t(count), TAG_OBJECT_ARRAY, "shape list", &list)) return;
    for (int32_t i = 0; i < count && !full(); ++i) {
      where_ = format("shape %d", i);
      const uint32_t ptr = u32(list + 4 * uint32_t(i));
      uint32_t rec;
      if (!ptr) {
        fault(where_, "the shape list holds a null entry");
        continue;
      }
      if (!records(ptr, sizeof(shapet), 1, TAG_SHAPE, "shape record", &rec)) continue;
      shapes_.push_back(rec);
      where_ = format("shape %d (character %d)", i, i32(rec + offsetof(shapet, id)));
      const int32_t kind = i32(rec + offsetof(shapet, kind));
      const int32_t points = i32(rec + offsetof(shapet, numPoints));
      const uint32_t pointList = u32(rec + offsetof(shapet, points));
      if (kind == SHAPE_VIDEO || kind == SHAPE_SCENE)
        fault(where_, format("the shape's kind 0x%x marks a video or scene surface, which only preparation may set", kind));
      else if (points == 5 && !pointList)
        fault(where_, "the shape has 5 points but no point list");
      else if (points > 0 && pointList)
        checkOptional(pointList, 8ull * uint64_t(points), "point list");
    }
    where_.clear();
  }

  void checkMovies() {
    const int32_t count = i32(offsetof(designt, numMovies));
    if (count < 1) return fault("", format("the timeline count %d is below 1", count));
    uint32_t list;
    if (!records(u32(offsetof(designt, movies)), 4, uint64_t(count), TAG_MOVIE_ARRAY, "timeline list", &list)) return;
    // Every timeline record first, so that messages about commands can name sprites.
    movies_.assign(size_t(count), 0);
    bool placed = true;
    for (int32_t i = 0; i < count && !full(); ++i) {
      where_ = format("timeline %d", i);
      const uint32_t ptr = u32(list + 4 * uint32_t(i));
      if (!ptr) {
        fault(where_, "the timeline list holds a null entry");
        placed = false;
        continue;
      }
      placed = records(ptr, sizeof(moviet), 1, TAG_MOVIE, "timeline record", &movies_[size_t(i)]) && placed;
    }
    where_.clear();
    if (!placed) return;
    for (int32_t i = 0; i < count && !full(); ++i) {
      const uint32_t movie = movies_[size_t(i)];
      where_ = describe(i, -1, -1);
      const int32_t frames = i32(movie + offsetof(moviet, numFrames));
      uint32_t list;
      if (frames < 1) {
        fault(where_, format("the frame count %d is below 1", frames));
        continue;
      }
      if (!records(u32(movie + offsetof(moviet, frames)), sizeof(framet), uint64_t(frames), TAG_FRAME, "frame list",
                   &list))
        continue;
      for (int32_t f = 0; f < frames && !full(); ++f)
        checkCommands(i, f, u32(list + sizeof(framet) * uint32_t(f) + offsetof(framet, commands)));
    }
    where_.clear();
  }

  // Walks one frame's list. Commands already checked (lists may share their tails) end the
  // walk; meeting a command of the walk itself again is a cycle.
  void checkCommands(int movie, int frame, uint32_t ptr) {
    std::vector<uint32_t> path;
    int index = 0;
    while (ptr && !full()) {
      where_ = describe(movie, frame, index);
      uint32_t at;
      if (!place(ptr, sizeof(commandt), "command record", &at)) break;
      uint8_t& state = commandState_[at];
      if (state == CMD_CHECKED) break;
      if (state == CMD_ON_PATH) {
        fault(where_, "the command list runs in a cycle");
        break;
      }
      state = CMD_ON_PATH;
      path.push_back(at);
      mark(at, TAG_COMMAND, 3, 1, "command record");
      checkCommand(at);
      ptr = u32(at + offsetof(commandt, next));
      ++index;
    }
    for (uint32_t at : path) commandState_[at] = CMD_CHECKED;
  }

  void checkCommand(uint32_t command) {
    const uint32_t data = u32(command + offsetof(commandt, data));
    uint32_t at;
    switch (i32(command + offsetof(commandt, type))) {
      case CMD_REMOVE:
        checkDepth(static_cast<int32_t>(data), "removal");
        break;
      case CMD_PLACE: {
        if (!records(data, sizeof(placet), 1, TAG_PLACE, "shape placement", &at)) break;
        checkDepth(i32(at + offsetof(placet, depth)), "shape placement");
        if (const uint32_t object = u32(at + offsetof(placet, object))) {
          // The shape must be one of the document's shapes: only those get their bitmap
          // resolved in preparation.
          uint32_t shape;
          if (place(object, sizeof(shapet), "placed shape", &shape) && tags_[shape] != tagOf(TAG_SHAPE, 0, 0))
            fault(where_, "the shape placement points at a shape that is not in the document's shape list");
        }
        checkOptional(u32(at + offsetof(placet, matrix)), sizeof(matrix2dt), "transform");
        checkOptional(u32(at + offsetof(placet, cxform)), sizeof(cxformt), "colour transform");
        break;
      }
      case CMD_SPRITE: {
        if (!records(data, sizeof(spritet), 1, TAG_SPRITE, "sprite placement", &at)) break;
        checkDepth(i32(at + offsetof(spritet, depth)), "sprite placement");
        if (const uint32_t name = u32(at + offsetof(spritet, name))) checkString(name, "sprite instance name");
        checkOptional(u32(at + offsetof(spritet, matrix)), sizeof(matrix2dt), "transform");
        checkOptional(u32(at + offsetof(spritet, cxform)), sizeof(cxformt), "colour transform");
        break;
      }
      default:
        break;  // skipped by playback: its data is never followed
    }
  }

  // ---- characters -----------------------------------------------------------------------------
  // Preparation looks characters up by ID: the shapes first, then the sprites (timelines from
  // 1 on), the first one listed winning.

  void indexCharacters() {
    for (size_t i = 0; i < shapes_.size(); ++i) shapeById_.emplace(i32(shapes_[i] + offsetof(shapet, id)), i);
    for (size_t i = 1; i < movies_.size(); ++i) movieById_.emplace(i32(movies_[i] + offsetof(moviet, id)), int(i));
    // A timeline record listed twice is known by its first index.
    for (size_t i = movies_.size(); i-- > 0;) movieIndex_[movies_[i]] = int(i);
  }

  // The timeline a sprite placement's ID names, or NO_MOVIE (a shape, or nothing).
  int spriteMovie(int32_t id) const {
    if (shapeById_.count(id)) return NO_MOVIE;
    auto m = movieById_.find(id);
    return m == movieById_.end() ? NO_MOVIE : movieIndex_.at(movies_[size_t(m->second)]);
  }

  std::string name(uint32_t sprite) const {
    uint32_t at = u32(sprite + offsetof(spritet, name)) - base_;
    return reinterpret_cast<const char*>(p_ + at);
  }

  template <class Visit>
  void eachCommand(Visit visit) const {
    for (size_t i = 0; i < movies_.size(); ++i) {
      const uint32_t movie = movies_[i];
      const uint32_t frames = u32(movie + offsetof(moviet, frames)) - base_;
      const int32_t count = i32(movie + offsetof(moviet, numFrames));
      for (int32_t f = 0; f < count; ++f) {
        uint32_t ptr = u32(frames + sizeof(framet) * uint32_t(f) + offsetof(framet, commands));
        for (int index = 0; ptr; ++index) {
          const uint32_t command = ptr - base_;
          visit(int(i), f, index, command);
          ptr = u32(command + offsetof(commandt, next));
        }
      }
    }
  }

  // Every placement names a character of the right kind; a sprite named "video(..." or
  // "scene(..." asks for a surface, whose name must be well formed and whose timeline must
  // open with a shape placement.
  void checkReferences() {
    // Placement records already judged are marked in the command map, which the structure no
    // longer needs: a placement never starts where a command does (their tags differ).
    eachCommand([&](int movie, int frame, int index, uint32_t command) {
      if (full()) return;
      const int32_t type = i32(command + offsetof(commandt, type));
      if (type != CMD_PLACE && type != CMD_SPRITE) return;
      const uint32_t at = u32(command + offsetof(commandt, data)) - base_;
      if (commandState_[at] == PLACEMENT_JUDGED) return;
      commandState_[at] = PLACEMENT_JUDGED;
      if (type == CMD_PLACE) {
        if (u32(at + offsetof(placet, object))) return;
        const int32_t id = i32(at + offsetof(placet, id));
        if (shapeById_.count(id)) return;
        if (movieById_.count(id))
          fault(describe(movie, frame, index), format("the shape placement names character %d, which is a sprite", id));
        else
          fault(describe(movie, frame, index),
                format("the shape placement names character %d, which the document does not hold", id));
        return;
      }
      const int32_t id = i32(at + offsetof(spritet, id));
      if (shapeById_.count(id))
        return fault(describe(movie, frame, index),
                     format("the sprite placement names character %d, which is a shape", id));
      const int sprite = spriteMovie(id);
      if (sprite == NO_MOVIE && id != -1)
        return fault(describe(movie, frame, index),
                     format("the sprite placement names character %d, which the document does not hold", id));
      if (!u32(at + offsetof(spritet, name))) return;
      const std::string text = name(at);
      const int kind = dzn_nameKind(text.c_str());
      if (kind != NAME_VIDEO && kind != NAME_SCENE) return;
      // A surface without its sprite (an update of what stands at a depth) is skipped.
      if (sprite == NO_MOVIE) return;
      char why[160];
      if (!dzn_checkSurfaceName(text.c_str(), why, sizeof why))
        return fault(describe(movie, frame, index), format("the sprite instance \"%s\": %s", text.c_str(), why));
      // A surface's timeline must open with a shape placement: the player has no other way
      // to know the surface's outline, and stops at once.
      const uint32_t frames = u32(movies_[size_t(sprite)] + offsetof(moviet, frames)) - base_;
      const uint32_t first = u32(frames + offsetof(framet, commands));
      if (!first || i32(first - base_ + offsetof(commandt, type)) != CMD_PLACE) return fault("", "fuck up!", true);
    });
  }

  // ---- timelines ------------------------------------------------------------------------------

  void checkTimelines() {
    const int count = int(movies_.size());
    // Sprites each timeline places (by index), and the first-run check of sprite updates.
    // atDepth[i][d]: the sprites timeline i ever places at depth d.
    std::vector<std::vector<int>> children(static_cast<size_t>(count));
    std::vector<std::vector<std::vector<int>>> atDepth(static_cast<size_t>(count));
    std::vector<std::vector<int8_t>> holds(size_t(count), std::vector<int8_t>(MAX_LAYERS, 0));
    enum { HOLDS_SHAPE = 1, HOLDS_SPRITE = 2 };  // what a depth's object is while frames run in order
    eachCommand([&](int i, int f, int index, uint32_t command) {
      const int32_t type = i32(command + offsetof(commandt, type));
      const uint32_t at = u32(command + offsetof(commandt, data)) - base_;
      if (type == CMD_PLACE) {
        holds[size_t(i)][size_t(i32(at + offsetof(placet, depth)))] = HOLDS_SHAPE;
      } else if (type == CMD_SPRITE) {
        const int32_t id = i32(at + offsetof(spritet, id));
        const int32_t depth = i32(at + offsetof(spritet, depth));
        if (id != -1) {
          holds[size_t(i)][size_t(depth)] = HOLDS_SPRITE;
          const int child = spriteMovie(id);
          if (child != NO_MOVIE) {
            children[size_t(i)].push_back(child);
            if (atDepth[size_t(i)].empty()) atDepth[size_t(i)].resize(MAX_LAYERS);
            atDepth[size_t(i)][size_t(depth)].push_back(child);
          }
        } else if (holds[size_t(i)][size_t(depth)] != HOLDS_SPRITE) {
          fault(describe(i, f, index), format("the sprite update at depth %d finds no sprite standing there", depth));
        }
      }
    });
    if (full()) return;
    // Depth-first walk over "places" edges: an edge back to a timeline on the current path is a
    // sprite that contains itself. `height` is the longest chain of timelines from one down,
    // which is how deep the playback passes nest. `visits` bounds how often one pass over a
    // timeline visits timelines, itself included: a depth holds one object at a time, so it
    // adds at most the dearest sprite ever placed there. Counted up to just past the bound.
    const uint64_t cap = static_cast<uint64_t>(DZN_MAX_VISITS) + 1;
    std::vector<uint8_t> state(size_t(count), 0);  // 0 unvisited, 1 on the path, 2 done
    std::vector<int> height(size_t(count), 1);
    std::vector<uint64_t> visits(size_t(count), 1);
    struct stept {
      int movie;
      size_t next;
    };
    std::vector<stept> stack;
    for (int root = 0; root < count; ++root) {
      if (state[size_t(root)]) continue;
      stack.push_back({root, 0});
      state[size_t(root)] = 1;
      while (!stack.empty()) {
        stept& top = stack.back();
        if (top.next < children[size_t(top.movie)].size()) {
          const int child = children[size_t(top.movie)][top.next++];
          if (state[size_t(child)] == 1) return fault(describe(child, -1, -1), "the sprite contains itself");
          if (state[size_t(child)] == 0) {
            state[size_t(child)] = 1;
            stack.push_back({child, 0});
          }
        } else {
          const int movie = top.movie;
          for (int child : children[size_t(movie)])
            height[size_t(movie)] = std::max(height[size_t(movie)], height[size_t(child)] + 1);
          if (height[size_t(movie)] > DZN_MAX_NESTING)
            return fault(describe(movie, -1, -1), format("sprites are nested more than %d deep", DZN_MAX_NESTING));
          for (const std::vector<int>& sprites : atDepth[size_t(movie)]) {
            uint64_t dearest = 0;
            for (int child : sprites) dearest = std::max(dearest, visits[size_t(child)]);
            visits[size_t(movie)] = std::min(cap, visits[size_t(movie)] + dearest);
          }
          state[size_t(movie)] = 2;
          stack.pop_back();
        }
      }
    }
    // Only the main timeline is played; a sprite it never reaches costs nothing.
    if (visits[0] > static_cast<uint64_t>(DZN_MAX_VISITS))
      fault("main timeline",
            format("one frame would visit timelines more than %d times (sprites placed inside sprites at many "
                   "depths multiply); the player plays documents up to that bound",
                   DZN_MAX_VISITS));
  }

  const uint8_t* p_;
  uint32_t size_;
  uint32_t base_;
  size_t max_;
  std::vector<dzn_fault> faults_;
  std::vector<uint16_t> tags_;
  std::vector<uint8_t> commandState_;
  std::string where_;
  // Payload offsets of the records the structure placed, in list order.
  std::vector<uint32_t> shapes_, movies_;
  std::unordered_map<int32_t, size_t> shapeById_;  // first listed wins (emplace)
  std::unordered_map<int32_t, int> movieById_;
  std::unordered_map<uint32_t, int> movieIndex_;
};

}  // namespace

std::string dzn_faultText(const dzn_fault& fault) {
  return fault.place.empty() ? fault.text : fault.place + ": " + fault.text;
}

std::string dzn_commandPlace(int movie, int32_t spriteId, int frame, int command) {
  std::string place = movie == 0 ? std::string("main timeline") : format("timeline %d (sprite %d)", movie, spriteId);
  if (frame >= 0) place += format(", frame %d", frame);
  if (command >= 0) place += format(", command %d", command);
  return place;
}

std::vector<dzn_fault> dzn_checkDocument(const uint8_t* payload, uint32_t size, uint32_t base, size_t maxFaults) {
  return checkert(payload, size, base, maxFaults).run();
}

bool dzn_checkFile(const uint8_t* file, size_t size, std::vector<dzn_fault>* faults, size_t maxFaults) {
  const size_t before = faults->size();
  if (size < 4 || load32(file) != DZN_MAGIC) {
    faults->push_back({"", "not a DZN file!"});
    return false;
  }
  if (size > 0xFFFFFFF0u) {
    faults->push_back({"", format("the file is %zu bytes long, too long for a document", size)});
    return false;
  }
  // Two loads far apart in the arena. A base is never 0: the arena's first page is never
  // handed out, so a null pointer never points into a document.
  for (uint32_t base : {0x00001000u, 0x40000000u}) {
    std::vector<uint8_t> copy(file, file + size);
    uint32_t payloadSize = 0;
    char why[200];
    if (!container_relocate(copy.data(), static_cast<uint32_t>(size), base, &payloadSize, why, sizeof why)) {
      faults->push_back({"", why});
      return false;
    }
    std::vector<dzn_fault> found = dzn_checkDocument(copy.data() + CONTAINER_PAYLOAD, payloadSize, base, maxFaults);
    if (!found.empty()) {
      faults->insert(faults->end(), found.begin(), found.end());
      return false;
    }
  }
  return faults->size() == before;
}

// Length of the argument at p up to `stop`; -1 when the name ends first.
static long surfaceArgument(const char* p, char stop) {
  const char* end = std::strchr(p, stop);
  return end ? end - p : -1;
}

int dzn_checkSurfaceName(const char* name, char* why, size_t whySize) {
  const bool scene = !std::strncmp(name, "scene(", 6);
  const char* p = name + 6;
  const char* names[] = {"file", "camera", "start frame"};
  const int commas = scene ? 3 : 1;
  for (int i = 0; i < commas; ++i) {
    const long n = surfaceArgument(p, ',');
    if (n < 0) {
      std::snprintf(why, whySize, "the %s argument has no comma after it (expected %s)", names[i],
                    scene ? "scene(file,camera,start,N)" : "video(file,N)");
      return 0;
    }
    if (i < 2 && n > DZN_SURFACE_ARGUMENT_MAX) {
      std::snprintf(why, whySize, "the %s argument has %ld characters; at most %d are allowed", names[i], n,
                    DZN_SURFACE_ARGUMENT_MAX);
      return 0;
    }
    p += n + 1;
  }
  if (surfaceArgument(p, ')') < 0) {
    std::snprintf(why, whySize, "the speed argument has no closing parenthesis");
    return 0;
  }
  return 1;
}
