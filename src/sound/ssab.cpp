// Sound output (SSAB): the PortAudio stream that plays an Ogg Vorbis stream, decoding one
// 4096-byte chunk at a time inside the audio callback, and the music clock the show runs on.
// Depends on the memory system, the Ogg Vorbis module and the crash handler's thread registry.
#include "sound/ssab.h"

#include "sound/ssab_portaudio.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <thread>

#include "crash/crash.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"

static const char banner[] __attribute__((used)) = "SSAB sound library v0.1";

static const ssab_Interfacet ssab_Interface = {
    ssab_initSystem,     // initSystem
    ssab_freeSystem,     // freeSystem
    ssab_startStream,    // startStream
    ssab_stopStream,     // stopStream
    ssab_getStreamTime,  // getStreamTime
    ssab_setStreamTime,  // setStreamTime
};

const ssab_Interfacet* ssab_getInterface() {
  return &ssab_Interface;
}

// Program-wide: the audio thread registers with the crash handler on the first callback.
static std::atomic<int> firstCall{1};
// Pa_Terminate only pairs with a Pa_Initialize that happened.
static int paStarted = 0;

// ---- the music clock ---------------------------------------------------------------------

// Publishes a new model for the readers.
static void clockPublish(ssab_clockt* c, double baseTime, double basePos, double speed, double limit) {
  uint32_t s = c->seq.load(std::memory_order_relaxed);
  c->seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  c->baseTime.store(baseTime, std::memory_order_relaxed);
  c->basePos.store(basePos, std::memory_order_relaxed);
  c->speed.store(speed, std::memory_order_relaxed);
  c->limit.store(limit, std::memory_order_relaxed);
  c->running.store(1, std::memory_order_relaxed);
  c->seq.store(s + 2, std::memory_order_release);
}

void ssab_clockReset(ssab_clockt* c) {
  uint32_t s = c->seq.load(std::memory_order_relaxed);
  c->seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  c->baseTime.store(0, std::memory_order_relaxed);
  c->basePos.store(0, std::memory_order_relaxed);
  c->speed.store(1, std::memory_order_relaxed);
  c->limit.store(0, std::memory_order_relaxed);
  c->running.store(0, std::memory_order_relaxed);
  c->seq.store(s + 2, std::memory_order_release);
  c->last.store(0, std::memory_order_relaxed);
  c->delivered = 0;
  c->snap = 1;
}

void ssab_clockReport(ssab_clockt* c, double now, double dacTime, int frames) {
  const double rate = SAMPLE_RATE;
  // What the device says is heard now: everything delivered before this buffer, less what
  // is still on its way to the listener.
  const double observed = (double)c->delivered + (now - dacTime) * rate;
  double pos = observed, speed = 1.0;
  if (!c->snap && c->running.load(std::memory_order_relaxed)) {
    const double model = c->basePos.load(std::memory_order_relaxed) +
                         (now - c->baseTime.load(std::memory_order_relaxed)) *
                             c->speed.load(std::memory_order_relaxed) * rate;
    const double error = observed - model;
    if (error > -SSAB_CLOCK_STALL_SECONDS * rate) {
      // Continue from where the clock stands now (no step) and steer toward the report.
      double slew = error / (SSAB_CLOCK_CORRECTION_SECONDS * rate);
      if (slew > SSAB_CLOCK_MAX_SLEW) slew = SSAB_CLOCK_MAX_SLEW;
      if (slew < -SSAB_CLOCK_MAX_SLEW) slew = -SSAB_CLOCK_MAX_SLEW;
      pos = model;
      speed = 1.0 + slew;
    }
    // Otherwise the device fell behind (it stalled): take its word; readers hold still
    // until the sound catches up with what they were already shown.
  }
  c->snap = 0;
  c->delivered += frames;
  clockPublish(c, now, pos, speed, (double)c->delivered);
}

void ssab_clockFinish(ssab_clockt* c, double now) {
  const double speed = c->speed.load(std::memory_order_relaxed);
  double pos = c->basePos.load(std::memory_order_relaxed) +
               (now - c->baseTime.load(std::memory_order_relaxed)) * speed * SAMPLE_RATE;
  const double limit = c->limit.load(std::memory_order_relaxed);
  if (pos > limit) pos = limit;
  clockPublish(c, now, pos, speed, std::numeric_limits<double>::infinity());
}

void ssab_clockSkip(ssab_clockt* c, int64_t frames) {
  const double held = c->last.load(std::memory_order_relaxed) * SAMPLE_RATE;
  c->delivered += frames;
  c->snap = 1;
  clockPublish(c, 0, held, 0, held);
}

double ssab_clockRead(ssab_clockt* c, double now) {
  double pos;
  for (int spins = 0;; spins++) {
    if (spins > 64) std::this_thread::yield();  // the publisher was preempted mid-report
    uint32_t s = c->seq.load(std::memory_order_acquire);
    if (s & 1) continue;  // a report is being published; it takes a few stores
    const double baseTime = c->baseTime.load(std::memory_order_relaxed);
    const double basePos = c->basePos.load(std::memory_order_relaxed);
    const double speed = c->speed.load(std::memory_order_relaxed);
    const double limit = c->limit.load(std::memory_order_relaxed);
    const int running = c->running.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (c->seq.load(std::memory_order_relaxed) != s) continue;
    pos = running ? basePos + (now - baseTime) * speed * SAMPLE_RATE : 0.0;
    if (pos > limit) pos = limit;
    break;
  }
  if (pos < 0) pos = 0;
  double t = pos / SAMPLE_RATE;
  double prev = c->last.load(std::memory_order_relaxed);
  while (t > prev && !c->last.compare_exchange_weak(prev, t, std::memory_order_relaxed)) {
  }
  return t > prev ? t : prev;
}

// ---- the audio callback ------------------------------------------------------------------

// Seconds from the callback until the buffer's first frame is heard: PortAudio's figure
// for this buffer when it gives one, else the latency it reported for the stream.
static double dacDelay(const ssab_streamt* s, const PaStreamCallbackTimeInfo* timeInfo) {
  if (timeInfo) {
    double d = timeInfo->outputBufferDacTime - timeInfo->currentTime;
    if (timeInfo->currentTime > 0 && d > 0 && d < 2.0) return d;
  }
  return s->outputLatency;
}

static void copyFrames(int16_t*& out, const int16_t* from, int frames) {
  std::memcpy(out, from, (size_t)frames * SSAB_CHANNELS * sizeof(int16_t));
  out += frames * SSAB_CHANNELS;
}

int ssab_paCallback(const void* input, void* output, unsigned long framesRequested,
                    const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags flags,
                    void* userData) {
  ssab_streamt* s = (ssab_streamt*)userData;
  int16_t* out = (int16_t*)output;
  int frames = (int)framesRequested;
  const int total = frames;

  if (firstCall.exchange(0) == 1) disasm_addThread("Sound Thread");

  const double now = s->timeSource();
  ssab_clockReport(&s->clock, now, now + dacDelay(s, timeInfo), total);

  if (s->count != 0) {
    if (frames < s->count) {
      copyFrames(out, s->buffer + s->offset * SSAB_CHANNELS, frames);
      s->count -= frames;
      s->offset += frames;
      return paContinue;
    }
    copyFrames(out, s->buffer + s->offset * SSAB_CHANNELS, s->count);
    frames -= s->count;
    s->count = 0;
    s->offset = 0;
  }
  while (frames > 0) {
    // Decode step: the pages completed so far, then the next chunk of the file.
    s->offset = 0;
    int got = interfaces.vorbis->getBlock(s->buffer, s->vorbis);
    int fed = interfaces.vorbis->nextBlock(s->vorbis);
    s->count = got > 0 ? got : 0;
    if (s->count == 0) {
      // Everything fed and nothing more decoded: the music is over. The rest is silence.
      if (fed == -1) {
        std::memset(out, 0, (size_t)frames * SSAB_CHANNELS * sizeof(int16_t));
        ssab_clockFinish(&s->clock, now);
        return paComplete;
      }
      continue;
    }
    if (frames < s->count) {
      copyFrames(out, s->buffer, frames);
      s->count -= frames;
      s->offset += frames;
      return paContinue;
    }
    copyFrames(out, s->buffer, s->count);
    frames -= s->count;
    s->count = 0;
    s->offset = 0;
  }
  return paContinue;
}

// ---- the table ---------------------------------------------------------------------------

// While PortAudio probes its hosts, ALSA and JACK report everything they do not find straight
// to standard error: a screenful of "ALSA lib ..." and "Cannot connect to server socket"
// lines on a machine without a sound card or sound server, in front of any message of ours.
// Their reports go nowhere instead; ours never pass through them.
static void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
static void quietJack(const char*) {}

void ssab_initSystem() {
  snd_lib_error_set_handler(quietAlsa);
  jack_set_error_function(quietJack);
  jack_set_info_function(quietJack);
  GUARD_Z_FATAL(Pa_Initialize(), "Error 0x%x in Pa_Initialize() (file ssab(%d))\n");
  paStarted = 1;
}

void ssab_freeSystem() {
  if (!paStarted) return;
  Pa_Terminate();
  paStarted = 0;
}

ssab_streamt* ssab_startStream(vorbis_streamt* vorbis) {
  ssab_streamt* sStream;
  GUARD_NZ_FAIL(sStream = (ssab_streamt*)interfaces.mem->malloc(sizeof(ssab_streamt)),
                "(int)(sStream = (ssab_streamt *)interfaces.mem->malloc(sizeof(ssab_streamt))) (file ssab(%d)) returned 0x%x\n");
  new (sStream) ssab_streamt;
  sStream->count = 0;
  sStream->offset = 0;
  sStream->vorbis = vorbis;
  sStream->paStream = nullptr;
  sStream->timeSource = plat_monotonicSeconds;
  sStream->outputLatency = 0;
  sStream->silentOrigin = 0;
  ssab_clockReset(&sStream->clock);
  // No buffer count in this version of the library: it chooses its own. The library's code
  // alone tells a viewer nothing, so a sentence comes first.
  GUARD_Z_FATAL(Pa_OpenDefaultStream(&sStream->paStream, 0, 2, paInt16, SAMPLE_RATE, SSAB_FRAMES_PER_BUFFER,
                                     ssab_paCallback, sStream),
                SSAB_NO_DEVICE_TEXT
                "Error 0x%x in Pa_OpenDefaultStream(&sStream->paStream,0,2,paInt16,SAMPLE_RATE,0x2000,0,paCallback,sStream) (file ssab(%d))\n");
  if (const PaStreamInfo* info = Pa_GetStreamInfo(sStream->paStream)) sStream->outputLatency = info->outputLatency;
  GUARD_Z_FATAL(Pa_StartStream(sStream->paStream), "Error 0x%x in Pa_StartStream(sStream->paStream) (file ssab(%d))\n");
  return sStream;
}

void ssab_stopStream(ssab_streamt* sStream) {
  GUARD_Z_FAIL(Pa_StopStream(sStream->paStream), "Error 0x%x in Pa_StopStream(sStream->paStream) (file ssab(%d))\n");
  GUARD_Z_FAIL(Pa_CloseStream(sStream->paStream), "Error 0x%x in Pa_CloseStream(sStream->paStream) (file ssab(%d))\n");
}

double ssab_getStreamTime(ssab_streamt* sStream) {
  return ssab_clockRead(&sStream->clock, sStream->timeSource());
}

void ssab_setStreamTime(ssab_streamt* sStream, int blocks) {
  GUARD_Z_FAIL(Pa_StopStream(sStream->paStream), "Error 0x%x in Pa_StopStream(sStream->paStream) (file ssab(%d))\n");
  // The frames waiting and those of every step but the last are dropped unplayed; the clock
  // counts them as music that went by.
  int64_t skipped = sStream->count;
  sStream->count = 0;
  for (int i = 0; i < blocks; i++) {
    skipped += sStream->count;
    int got = interfaces.vorbis->getBlock(sStream->buffer, sStream->vorbis);
    interfaces.vorbis->nextBlock(sStream->vorbis);
    sStream->count = got > 0 ? got : 0;
  }
  sStream->offset = 0;
  ssab_clockSkip(&sStream->clock, skipped);
  GUARD_Z_FAIL(Pa_StartStream(sStream->paStream), "Error 0x%x in Pa_StartStream(sStream->paStream) (file ssab(%d))\n");
}
