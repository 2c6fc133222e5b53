// The silent sound output: the sound output's table for a machine without an audio device.
// It opens no device and decodes nothing while the show runs; the music clock is the
// monotonic clock, started when the music would start.
#include <new>

#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "sound/ssab.h"

static void silentInit() {}
static void silentFree() {}

static ssab_streamt* silentStart(vorbis_streamt* music) {
  ssab_streamt* s;
  GUARD_NZ_FAIL(s = (ssab_streamt*)interfaces.mem->malloc(sizeof(ssab_streamt)),
                "(int)(sStream = (ssab_streamt *)interfaces.mem->malloc(sizeof(ssab_streamt))) (file ssab(%d)) returned 0x%x\n");
  new (s) ssab_streamt;
  s->count = 0;
  s->offset = 0;
  s->vorbis = music;
  s->paStream = nullptr;
  s->timeSource = plat_monotonicSeconds;
  s->outputLatency = 0;
  ssab_clockReset(&s->clock);
  s->silentOrigin = s->timeSource();
  return s;
}

static void silentStop(ssab_streamt*) {}

// Seconds since the music started: the time source is monotonic, so it never goes back.
static double silentTime(ssab_streamt* s) {
  const double t = s->timeSource() - s->silentOrigin;
  return t > 0 ? t : 0;
}

// The music the decode steps go over has gone by: the clock moves on by its length.
static void silentSkip(ssab_streamt* s, int blocks) {
  long long frames = 0;
  for (int i = 0; i < blocks; i++) {
    const int got = interfaces.vorbis->getBlock(s->buffer, s->vorbis);
    interfaces.vorbis->nextBlock(s->vorbis);
    if (got > 0) frames += got;
  }
  s->silentOrigin -= (double)frames / SAMPLE_RATE;
}

static const ssab_Interfacet silent_Interface = {
    silentInit,   // initSystem
    silentFree,   // freeSystem
    silentStart,  // startStream
    silentStop,   // stopStream
    silentTime,   // getStreamTime
    silentSkip,   // setStreamTime
};

const ssab_Interfacet* ssab_getSilentInterface() { return &silent_Interface; }
