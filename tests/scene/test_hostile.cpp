// Hostile scene files: every word of a small scene replaced by values that send pointers,
// counts, indices and key types astray. Each variant is loaded, prepared and drawn at a few
// times; it must either draw or be refused with a fatal message naming the file, and never
// crash or trip the sanitizers. The fatal message box throws so that one process can try
// thousands of variants.
#include "files/files.h"
#include "scene_fixture.h"

using namespace scenetest;

namespace {

struct refusal {
  std::string text;
};

void throwOnFatal(const char* caption, const char* text) {
  if (!std::strcmp(caption, "fatal error!")) throw refusal{text};
}

// "bad.kyr" is served from memory (thousands of variants would otherwise each be written to
// disk); every other name goes to the file system.
std::vector<uint8_t> badFile;
const file_Interfacet* realFiles;
int loadBadToTemp(const char* name) {
  if (std::strcmp(name, "bad.kyr")) return realFiles->loadFileToTemp(name);
  if (badFile.empty()) return 0;
  mem_tempInUse(static_cast<int>(badFile.size()));  // as the file system does (poisoning the rest)
  std::memcpy(interfaces.mem->temparea, badFile.data(), badFile.size());
  return static_cast<int>(badFile.size());
}

// The sample plus an environment-mapped cube without vertex normals and a second camera with
// all four tracks, so that every kind of record is in the file.
kyrw_scene hostileSample() {
  kyrw_scene s = kyrt_sample();
  s.meshes.push_back(kyrt_cube());
  s.meshes[1].tverts = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1};
  s.meshes[1].material = 0;
  kyrw_node cube = kyrt_node("cube", KYRW_NODE_MESH, 1);
  cube.flags = KYRW_FLAG_ENVMAP;
  s.nodes[2].children = {static_cast<int32_t>(s.nodes.size())};
  s.nodes.push_back(cube);
  kyrw_node cam2 = kyrt_node("cam2", KYRW_NODE_CAMERA, 0);
  kyrw_track p, t, f, r;
  p.keyType = KYRW_KEY_LINEAR;
  p.keys = {kyrw_vectorKey(0, 0, -9, 0), kyrw_vectorKey(20, 1, -9, 0)};
  t.keys = {kyrw_vectorKey(0, 0, 0, 0), kyrw_vectorKey(20, 0, 0, 1)};
  f.keys = {kyrw_floatKey(0, 1)};
  r.keys = {kyrw_floatKey(0, 0), kyrw_floatKey(10, 0.5f)};
  cam2.tracks = {p, t, f, r};
  s.nodes[0].children.push_back(static_cast<int32_t>(s.nodes.size()));
  s.nodes.push_back(cam2);
  return s;
}

}  // namespace

TEST_F(Scene, DamagedWordsAreRefusedOrDrawnButNeverCrash) {
  write("wood.jpg", {});  // an unreadable picture: the image library reports it and goes on
  write("woodmask.tga", tga(2, 2, 9, 9, 9, 9));
  kyrtracer_setOutput(nullptr, nullptr);
  const std::vector<uint8_t> good = bytesOf(hostileSample());
  uint32_t R;
  std::memcpy(&R, good.data() + 4, 4);
  int refused = 0, drawnFiles = 0, named = 0;
  plat_setMessageBoxHook(throwOnFatal);
  realFiles = interfaces.file;
  file_Interfacet files = *realFiles;
  files.loadFileToTemp = loadBadToTemp;
  interfaces.file = &files;
  for (size_t at = 4; at + 4 <= good.size(); at += 4) {
    uint32_t original;
    std::memcpy(&original, good.data() + at, 4);
    const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 100, 0x7FFFFFFFu, 0x80000000u, R - 4, R,
                               original + 4, original - 12, original + 2, original * 3, 50001};
    for (uint32_t v : values) {
      if (v == original) continue;
      badFile = good;
      std::memcpy(badFile.data() + at, &v, 4);
      interfaces.mem->setFreePoint();
      try {
        scenet* s = kyr_loadKyr("bad.kyr");
        kyr_initScene(s);
        for (const char* cam : {"cam", "cam2"}) {
          surface(s, cam, 3.0f, 1.5f);
          for (float t : {0.0f, 0.4f, 1.7f}) {
            interfaces.time = t;
            kyr_showScene(s);
          }
        }
        ++drawnFiles;
      } catch (const refusal& r) {
        ++refused;
        named += r.text.rfind("KYR error: bad.kyr", 0) == 0;
      }
      interfaces.mem->freeMemFromPoint();
    }
  }
  // Truncated files and huge counts in the relocation table.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    badFile.assign(good.begin(), good.begin() + cut);
    interfaces.mem->setFreePoint();
    try {
      kyr_loadKyr("bad.kyr");
      ADD_FAILURE() << "a file cut at " << cut << " bytes was taken";
    } catch (const refusal& r) {
      ++refused;
      named += r.text.rfind("KYR error: bad.kyr", 0) == 0 || r.text.find("loadkyr(19)") != std::string::npos;
    }
    interfaces.mem->freeMemFromPoint();
  }
  plat_setMessageBoxHook(nullptr);
  interfaces.file = realFiles;
  EXPECT_GT(refused, 500);
  EXPECT_GT(drawnFiles, 300);
  EXPECT_EQ(named, refused);
  RecordProperty("refused", refused);
  RecordProperty("drawn", drawnFiles);
}
