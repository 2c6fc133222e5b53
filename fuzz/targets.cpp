// The fuzz targets, one per kind of input the engine reads.
#include <cstring>
#include <vector>

#include "core/interfaces.h"
#include "dv/dv.h"
#include "format/dzn.h"
#include "format/dzncheck.h"
#include "format/kyr.h"
#include "harness.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "player/surface.h"
#include "player/zintra.h"
#include "scene/scene.h"
#include "sound/vorbis.h"

namespace fuzz {

// A DZN document: loaded, prepared, and played at a spread of frames (every frame of the
// first second, then further and further apart) until it says it has ended.
static void dzn(const uint8_t* data, size_t size) {
  zintra_forgetSurfaces();  // the last run's scenes lay in the heap given back since
  writeData("in.dzn", data, size);
  designt* design = interfaces.zintra->loadDZN("in.dzn");
  interfaces.zintra->prepareDZN(design);
  float frame = 0;
  for (int call = 0; call < 48; ++call) {
    interfaces.time = frame / 30.0f;
    if (interfaces.zintra->showDZN(design, frame)) break;
    frame += call < 30 ? 1.0f : frame * 0.5f;
  }
}

// A 3D scene file: loaded, prepared, and drawn a few times through each of its cameras.
static void kyr(const uint8_t* data, size_t size) {
  writeData("in.kyr", data, size);
  scenet* scene = kyr_loadKyr("in.kyr");
  kyr_initScene(scene);
  sceneListst* lists = scene->lists;
  const int cameras = lists ? lists->numCameras : 0;
  for (int c = 0; c < cameras; ++c) {
    nodet* node = lists->cameras[c];
    if (!node || !node->name) continue;
    scene->camera = node->name.get();
    scene->startTime = -1.0f;
    scene->speed = 1.0f;
    scene->frameOffset = 0;
    for (float t : {0.0f, 0.5f, 3.25f}) {
      interfaces.time = t;
      kyr_showScene(scene);
    }
  }
}

// A DV file: loaded, begun, every frame decoded (at most 600), ended.
static void dv(const uint8_t* data, size_t size) {
  writeData("in.dv", data, size);
  dvt* video = interfaces.dv->loadDV("in.dv");
  if (!video) return;
  if (interfaces.dv->decBegin(video, &video->image) != 0) return;
  for (int i = 0; i < video->numFrames && i < 600; ++i)
    if (interfaces.dv->getNextFrame(video, &video->image) != 0) break;
  interfaces.dv->decEnd(video);
}

// JPEG data decoded from a heap block of exactly its size.
static void jpeg(const uint8_t* data, size_t size) {
  imaget image{};
  image.raw = heapCopy(data, size);
  image.size = static_cast<int32_t>(size);
  interfaces.image->parseJPEG(&image);
}

// A TGA file, then stretched to power-of-two sides as the renderers do.
static void tga(const uint8_t* data, size_t size) {
  writeData("in.tga", data, size);
  imaget image{};
  interfaces.image->loadTGA("in.tga", &image);
  if (image.raw && image.width > 0 && image.height > 0) interfaces.image->adjustTo2n(&image);
}

// A DZN bitmap: the first byte picks the kind (JPEG, JPEG with alpha, lossless, lossless
// with alpha), the rest is the bitmap's data in a heap block of exactly its size.
static void bitmap(const uint8_t* data, size_t size) {
  if (size < 1) return;
  imaget image{};
  image.flags = static_cast<uint32_t>(BITMAP_JPEG + data[0] % 4);
  image.raw = heapCopy(data + 1, size - 1);
  image.size = static_cast<int32_t>(size - 1);
  zintra_parseBitmap(&image);
}

// An Ogg file: the stream started (headers) and decoded to its end as the sound output does,
// a chunk fed, what it completed taken.
static void ogg(const uint8_t* data, size_t size) {
  writeData("in.ogg", data, size);
  vorbis_streamt* stream = interfaces.vorbis->initStream("in.ogg");
  static std::vector<int16_t> out(VORBIS_MAX_FRAMES * 2);
  for (int round = 0; round < 100000; ++round) {
    int got;
    do got = interfaces.vorbis->getBlock(out.data(), stream);
    while (got > 0);
    if (got < 0) break;
    if (interfaces.vorbis->nextBlock(stream) < 0 && interfaces.vorbis->getBlock(out.data(), stream) <= 0) break;
  }
  interfaces.vorbis->closeStream(stream);
}

// A surface's instance name ("video(" or "scene(" and its arguments): judged by the document
// checker and, when it passes (what the player holds to), read by both name parsers into
// buffers of exactly their size.
static void names(const uint8_t* data, size_t size) {
  if (size > 4096) return;
  char* name = static_cast<char*>(interfaces.mem->malloc(static_cast<int>(size) + 1));
  if (size) std::memcpy(name, data, size);
  name[size] = 0;
  // The player asks the checker only about names that begin with one of the two words.
  if (std::strncmp(name, "video(", 6) != 0 && std::strncmp(name, "scene(", 6) != 0) return;
  char why[200];
  if (!dzn_checkSurfaceName(name, why, sizeof why)) return;
  char* file = static_cast<char*>(interfaces.mem->malloc(SURFACE_NAME_MAX));
  char* camera = static_cast<char*>(interfaces.mem->malloc(SURFACE_NAME_MAX));
  float speed = 0;
  int32_t start = 0;
  parseVideoString(name, file, &speed);
  parseSceneString(name, file, camera, &start, &speed);
}

const char* const targetNames[] = {"dzn", "kyr", "dv", "jpeg", "tga", "bitmap", "ogg", "names", nullptr};
static const targett targets[] = {dzn, kyr, dv, jpeg, tga, bitmap, ogg, names};

targett find(const char* name) {
  for (int i = 0; targetNames[i]; ++i)
    if (!std::strcmp(name, targetNames[i])) return targets[i];
  return nullptr;
}

}  // namespace fuzz
