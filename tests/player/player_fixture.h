// Shared set-up for the player tests: a data directory, the memory system, the call-recorder
// renderer with a quad and line collector, a log recorder, and helpers that write documents
// built with the DZN writer and load (and prepare) them.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interfaces.h"
#include "core/log.h"
#include "dznwriter.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "player/zintra.h"
#include "render/record/record.h"
#include "support/testsupport.h"

namespace playertest {

// Lines passed to interfaces.log->addLine while a LogRecorder lives.
struct LogRecorder {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void addLine(const char* line) { lines().push_back(line); }
  static void none(const char*) {}
  static void nothing() {}
  log_Interfacet table = {none, nothing, addLine};
  const log_Interfacet* saved;
  LogRecorder() : saved(interfaces.log) {
    lines().clear();
    interfaces.log = &table;
  }
  ~LogRecorder() { interfaces.log = saved; }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines()) n += l == line;
    return n;
  }
};

class Player : public ::testing::Test {
 protected:
  testsupport::TempDataDir dir;
  testsupport::MemorySystem memory{64 << 20};
  std::vector<quadt> quads;
  std::vector<std::string> lines;

  void SetUp() override {
    record_reset();
    record_setOutput(nullptr);
    record_setLineHook(&Player::onLine, this);
    record_setQuadHook(&Player::onQuad, this);
    interfaces.kyr = &record_Interface;
  }
  void TearDown() override {
    record_setLineHook(nullptr, nullptr);
    record_setQuadHook(nullptr, nullptr);
    interfaces.kyr = nullptr;
  }

  static void onQuad(const quadt* q, void* self) { static_cast<Player*>(self)->quads.push_back(*q); }
  static void onLine(const char* line, void* self) { static_cast<Player*>(self)->lines.push_back(line); }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  designt* load(const std::vector<uint8_t>& bytes, const std::string& name = "doc.dzn") {
    write(name, bytes);
    return zintra_loadDZN(name.c_str());
  }
  designt* loadPrepared(const dznw_document& doc, const std::string& name = "doc.dzn") {
    designt* d = load(dznw_serialize(doc), name);
    zintra_prepareDZN(d);
    return d;
  }
  // Quads drawn by one showDZN call.
  std::vector<quadt> show(designt* d, float frame, int* result = nullptr) {
    quads.clear();
    int r = zintra_showDZN(d, frame);
    if (result) *result = r;
    return quads;
  }
};

// ---- document pieces ------------------------------------------------------------------------

inline dznw_matrix matrix(float xx, float xy, float yx, float yy, float tx, float ty) {
  dznw_matrix m;
  m.xx = xx, m.xy = xy, m.yx = yx, m.yy = yy, m.tx = tx, m.ty = ty;
  return m;
}
inline dznw_matrix translate(float tx, float ty) { return matrix(1, 0, 0, 1, tx, ty); }

inline dznw_cxform colour(float r, float g, float b, float a) {
  dznw_cxform c;
  c.rMul = r, c.gMul = g, c.bMul = b, c.aMul = a;
  c.rAdd = c.gAdd = c.bAdd = c.aAdd = 0;
  return c;
}

// A 32-bit lossless picture (kind 5, format 5) of one colour.
inline dznw_bitmap solidBitmap(int32_t id, int width, int height, uint8_t r = 10, uint8_t g = 20, uint8_t b = 30,
                               uint8_t a = 255) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = a;
  dznw_bitmap bm;
  bm.id = id;
  bm.kind = BITMAP_LOSSLESS_ALPHA;
  bm.data = dznw_losslessRaw(LOSSLESS_ARGB32, width, height, 0, dznw_encodeARGB32(rgba.data(), width, height));
  return bm;
}

// A rectangle (x0, y0)-(x1, y1) with the closing point, filled with `bitmap`.
inline dznw_shape rectShape(int32_t id, int32_t bitmap, float x0, float y0, float x1, float y1,
                            dznw_matrix fill = matrix(32, 0, 0, 32, 0, 0)) {
  dznw_shape s;
  s.id = id;
  s.bitmap = bitmap;
  s.xMin = x0, s.yMin = y0, s.xMax = x1, s.yMax = y1;
  s.points = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
  s.fill = fill;
  return s;
}

inline dznw_movie movieOf(int32_t id, std::vector<std::vector<dznw_command>> frames) {
  dznw_movie m;
  m.id = id;
  for (auto& f : frames) {
    dznw_frame fr;
    fr.commands = std::move(f);
    m.frames.push_back(std::move(fr));
  }
  return m;
}

// One bitmap (ID 1, 64 x 32), one 10 x 10 shape (ID 2) and the timelines given.
inline dznw_document basicDocument(std::vector<dznw_movie> movies) {
  dznw_document doc;
  doc.bitmaps.push_back(solidBitmap(1, 64, 32));
  doc.shapes.push_back(rectShape(2, 1, 0, 0, 10, 10));
  doc.movies = std::move(movies);
  return doc;
}

}  // namespace playertest
