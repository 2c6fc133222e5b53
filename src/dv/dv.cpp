// The digital video library: loads a DV file whole into the heap, checks it, turns its index
// into frame addresses and drives one decore instance per video.
#include "dv/dv.h"

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "files/files.h"
#include "format/dvfile.h"
#include "memory/memsys.h"

static const char banner[] __attribute__((used)) = "digital video library v0.1";

static const dv_Interfacet dv_Interface = {
    dv_decBegin,      // decBegin
    dv_decEnd,        // decEnd
    dv_decDecode,     // decDecode
    dv_loadDV,        // loadDV
    dv_getNextFrame,  // getNextFrame
};

const dv_Interfacet* dv_getInterface() { return &dv_Interface; }

static dv_decodert decoder = decore;

void dv_setDecoder(dv_decodert d) { decoder = d ? d : decore; }

dvt* dv_loadDV(const char* dvfile) {
  char line[96];
  std::snprintf(line, sizeof line, "video: %s\n", dvfile);
  interfaces.log->addLine(line);
  int size;
  GUARD_NZ_FAIL(size = interfaces.file->loadFileToTemp(dvfile),
                "size = interfaces.file->loadFileToTemp(dvfile) (file dv(%d)) returned 0x%x\n");
  uint8_t* raw;
  GUARD_NZ_FAIL(raw = static_cast<uint8_t*>(interfaces.mem->malloc(size)),
                "(int)(raw = interfaces.mem->malloc(size)) (file dv(%d)) returned 0x%x\n");
  if (raw && size > 0) interfaces.mem->copyFromTemp(raw, size);
  uint32_t magic = 0;
  if (raw && size >= 4) std::memcpy(&magic, raw, 4);
  if (magic != DV_MAGIC) {
    error_fail("DV error: %s not a DV file!", dvfile);
    return nullptr;
  }
  // Every count, side and offset is checked against the file before the index is used.
  char why[160];
  if (!dvfile_check(raw, static_cast<uint64_t>(size), why, sizeof why)) {
    error_fail("DV error: %s is damaged: %s!", dvfile, why);
    return nullptr;
  }

  dvt* dv = reinterpret_cast<dvt*>(raw + DVFILE_DECPARAM);
  int32_t indexOffset;
  std::memcpy(&indexOffset, raw + DVFILE_INDEXOFFSET, 4);
  dvIndext* index = reinterpret_cast<dvIndext*>(raw + DVFILE_HEADER + indexOffset);
  // Whatever the file holds in the run-time fields means nothing until decoding begins.
  dv->decParam = nullptr;
  std::memset(&dv->image, 0, sizeof dv->image);
  dv->index = index;
  uint8_t* at = raw + dvfile_firstFrame(dv->numFrames);
  for (int32_t i = 0; i < dv->numFrames; ++i) {
    index[i].frame = at;
    at += index[i].bytes;
  }
  return dv;
}

// A block for the picture at the power-of-two size the renderers stretch it to, with the
// extra row the stretch reads behind the picture.
static int frameBlockBytes(int width, int height) {
  return image_side2n(width) * (image_side2n(height) + 1) * 4;
}

int dv_decBegin(dvt* dv, imaget* image) {
  decore_paramt* decParam = static_cast<decore_paramt*>(interfaces.mem->malloc(DECORE_PARAM_BYTES));
  if (!dv || !image) return -1;
  if (dv->width < 1 || dv->width > DVFILE_MAX_SIDE || dv->height < 1 || dv->height > DVFILE_MAX_SIDE) return -1;
  dv->decParam = decParam;
  decParam->width = dv->width;
  decParam->height = dv->height;
  decParam->outputFormat = DECORE_FORMAT_BGRA;
  decParam->timeIncrement = 0;

  image->width = dv->width;
  image->height = dv->height;
  image->raw = static_cast<uint8_t*>(interfaces.mem->malloc(frameBlockBytes(dv->width, dv->height)));
  image->flags = IMAGE_BGRA;

  decore_memoryt sizes = {};
  decoder(dv, DECORE_MEMORY, decParam, &sizes);
  for (int i = 0; i < DECORE_BUFFERS; ++i) decParam->buffers[i] = interfaces.mem->malloc(sizes.sizes[i]);
  decoder(dv, DECORE_START, decParam, nullptr);
  decore_postproct pp = {DV_POSTPROC_LEVEL};
  decoder(dv, DECORE_POSTPROC, &pp, nullptr);
  return 0;
}

int dv_decDecode(dvt* dv, int frame, imaget* image) {
  if (!dv) return -1;
  decore_paramt* decParam = dv->decParam;
  if (!decParam || !image || frame < 0 || frame >= dv->numFrames) return -1;
  // Several videos share the decoder: select this one's instance before every frame.
  decoder(dv, DECORE_SELECT, decParam, nullptr);
  const dvIndext& entry = dv->index[frame];
  decore_framet f = {image->raw, entry.frame, entry.bytes, 1, dv->width};
  decoder(dv, DECORE_FRAME, &f, decParam);  // a rejected frame leaves the picture as it was
  return 0;
}

int dv_getNextFrame(dvt* dv, imaget* image) {
  if (!dv) return -1;
  int k = dv->curFrame;
  if (k < 0 || k >= dv->numFrames) k = 0;
  dv_decDecode(dv, k, image);
  dv->curFrame = (k + 1) % dv->numFrames;
  return k == dv->numFrames - 1 ? 1 : 0;
}

int dv_decEnd(dvt* dv) {
  decoder(dv, DECORE_RELEASE, nullptr, nullptr);
  return 0;
}
