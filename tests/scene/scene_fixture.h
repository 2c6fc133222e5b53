// Shared set-up of the scene tests: a data directory, the memory system, the tracing renderer
// collecting its lines, and helpers that write scenes built with the KYR writer, load and
// prepare them and set them up as a scene surface.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "kyrtracer.h"
#include "kyrwriter.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "render/record/record.h"
#include "scene/scene.h"
#include "support/kyrscenes.h"
#include "support/testsupport.h"

namespace scenetest {

class Scene : public ::testing::Test {
 protected:
  testsupport::TempDataDir dir;
  testsupport::MemorySystem memory{64 << 20};
  std::vector<std::string> lines;

  void SetUp() override {
    record_reset();
    kyrtracer_setOutput(nullptr, &lines);
    interfaces.kyr = &kyrtracer_Interface;
  }
  void TearDown() override {
    kyrtracer_setOutput(nullptr, nullptr);
    interfaces.kyr = nullptr;
  }

  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  static std::vector<uint8_t> bytesOf(const kyrw_scene& s) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!kyrw_serialize(s, &bytes, &error)) ADD_FAILURE() << error;
    return bytes;
  }
  scenet* load(const kyrw_scene& s, const std::string& name = "s.kyr") {
    write(name, bytesOf(s));
    return kyr_loadKyr(name.c_str());
  }
  scenet* prepared(const kyrw_scene& s, const std::string& name = "s.kyr") {
    scenet* scene = load(s, name);
    kyr_initScene(scene);
    return scene;
  }
  // The surface record as the DZN player sets it up.
  static void surface(scenet* scene, const char* camera, float start = 0, float speed = 1) {
    char* name = static_cast<char*>(interfaces.mem->malloc(static_cast<int>(std::strlen(camera)) + 1));
    std::strcpy(name, camera);
    scene->camera = name;
    scene->frameOffset = start;
    scene->startTime = -1.0f;
    scene->speed = speed;
  }
  // The trace lines of one kyr_showScene at `time` (the end line included).
  std::vector<std::string> show(scenet* scene, float time) {
    lines.clear();
    interfaces.time = time;
    kyrtracer_begin(time);
    kyr_showScene(scene);
    kyrtracer_end();
    return lines;
  }
};

// The words of a trace line after its time.
inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  size_t at = line.find(' ');
  while (at != std::string::npos) {
    size_t next = line.find(' ', at + 1);
    w.push_back(line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  return w;
}

// The object lines' node names, in drawing order.
inline std::vector<std::string> drawn(const std::vector<std::string>& trace) {
  std::vector<std::string> names;
  for (const std::string& l : trace) {
    std::vector<std::string> w = words(l);
    if (!w.empty() && w[0] == "object") names.push_back(w[1]);
  }
  return names;
}

// An uncompressed 32-bit TGA of one colour (bytes in file order b, g, r, a).
inline std::vector<uint8_t> tga(int w, int h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;
  f[12] = uint8_t(w), f[13] = uint8_t(w >> 8), f[14] = uint8_t(h), f[15] = uint8_t(h >> 8);
  f[16] = 32;
  f[17] = 8;
  for (int i = 0; i < w * h; ++i) f.insert(f.end(), {b, g, r, a});
  return f;
}

}  // namespace scenetest
