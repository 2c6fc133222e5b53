// Sound output (SSAB): plays an Ogg Vorbis stream through PortAudio, decoding inside the
// audio callback, and keeps the music clock that times the whole show.
#pragma once
#include <atomic>
#include <cstdint>

#include "sound/vorbis.h"

enum {
  SAMPLE_RATE = 44100,           // frames per second
  SSAB_CHANNELS = 2,             // 16-bit signed, interleaved
  SSAB_FRAMES_PER_BUFFER = 0x2000,  // frames PortAudio asks for in one callback
  SSAB_BUFFER_FRAMES = VORBIS_MAX_FRAMES,  // decoded frames one record can hold
};

// The music clock. The audio thread reports every buffer it hands to the device (how many
// frames, when the first of them reaches the listener); readers on any thread get the
// position the listener hears. Between reports the clock runs on the time source, so it
// moves smoothly, and it is steered toward the device's reports by at most
// SSAB_CLOCK_MAX_SLEW, so it never jumps; it never goes backwards, and until the music is
// over it never passes the frames delivered. Lock-free: reports publish through a sequence
// counter.
struct ssab_clockt {
  std::atomic<uint32_t> seq;     // odd while a report is being published
  std::atomic<double> baseTime;  // seconds on the time source of the last report
  std::atomic<double> basePos;   // frames heard at baseTime (negative before the first)
  std::atomic<double> speed;     // clock rate relative to SAMPLE_RATE frames per second
  std::atomic<double> limit;     // frames delivered to the device: the clock stops there
                                 // (infinite once the music is over)
  std::atomic<int> running;      // a buffer has been reported since the last reset
  std::atomic<double> last;      // the latest position returned, in seconds
  int64_t delivered;             // audio thread: frames handed to the device so far
  int snap;                      // audio thread: the next report sets the clock outright
};

// The clock follows device reports at most this much faster or slower than real time
// (200 ppm: more than a sound card's crystal drifts, 0.6 ms over 3 s).
#define SSAB_CLOCK_MAX_SLEW 0.0002
// An error in the clock is worked off over about this many seconds (within the slew limit).
#define SSAB_CLOCK_CORRECTION_SECONDS 2.0
// A device this many seconds behind the clock has stalled (an underrun): the clock is set
// back to its report and holds still until the sound catches up.
#define SSAB_CLOCK_STALL_SECONDS 0.03

// Starts the clock afresh at 0; nothing is heard until the first report.
void ssab_clockReset(ssab_clockt* clock);
// The audio thread hands `frames` frames to the device at `now`; the first of them reaches
// the listener at `dacTime` (both seconds on the clock's time source).
void ssab_clockReport(ssab_clockt* clock, double now, double dacTime, int frames);
// `frames` frames of music were skipped without being played: the clock holds still and
// the next report sets it to the new position.
void ssab_clockSkip(ssab_clockt* clock, int64_t frames);
// The music is over (its last buffer was reported): from `now` the clock runs on freely
// from where it stands, so a show that outlasts its music still reaches its end.
void ssab_clockFinish(ssab_clockt* clock, double now);
// Seconds of music the listener has heard at `now`.
double ssab_clockRead(ssab_clockt* clock, double now);

struct ssab_streamt {
  int32_t count;   // frames decoded and not yet played, waiting in buffer
  int32_t offset;  // index of the first waiting frame in buffer
  int16_t buffer[SSAB_BUFFER_FRAMES * SSAB_CHANNELS];  // the last decoded block, stereo
  void* paStream;          // the open output stream (PortAudio's PaStream)
  vorbis_streamt* vorbis;  // the stream being played
  ssab_clockt clock;       // what getStreamTime reads
  double (*timeSource)();  // seconds on a monotonic clock (tests put in a fake one)
  double outputLatency;    // seconds PortAudio reports for the open stream
  double silentOrigin;     // silent output: time-source seconds at which the music started
};

struct ssab_Interfacet {
  // 0: starts the audio library; failure is fatal.
  void (*initSystem)();
  // 1: terminates the audio library (nothing when it never started).
  void (*freeSystem)();
  // 2: opens the default output (44100 Hz, 16-bit stereo, 8192-frame buffers) and starts
  //    playing `music` from where it stands; returns the new record. Failure is fatal.
  ssab_streamt* (*startStream)(vorbis_streamt* music);
  // 3: stops and closes the output; failures are reported and shutdown goes on.
  void (*stopStream)(ssab_streamt* stream);
  // 4: seconds of music the listener has heard: smooth, never backwards, 0 before the
  //    first sound.
  double (*getStreamTime)(ssab_streamt* stream);
  // 5: stops the output, skips `blocks` decode steps of the music, and starts it again.
  void (*setStreamTime)(ssab_streamt* stream, int blocks);
};
static_assert(sizeof(ssab_Interfacet) == 6 * sizeof(void*), "ssab table has 6 slots");

void ssab_initSystem();
void ssab_freeSystem();
ssab_streamt* ssab_startStream(vorbis_streamt* music);
void ssab_stopStream(ssab_streamt* stream);
double ssab_getStreamTime(ssab_streamt* stream);
void ssab_setStreamTime(ssab_streamt* stream, int blocks);
const ssab_Interfacet* ssab_getInterface();

// Shown before the library's error when no audio output device can be opened.
#define SSAB_NO_DEVICE_TEXT \
  "No audio output device could be opened, and the show keeps time with its music. " \
  "(velspire --silent plays it without sound.)\n"

// The silent output, for viewers without a sound device (velspire --silent): the same table,
// opening no device and playing nothing. Its clock is the monotonic clock from startStream
// on; setStreamTime moves it on by the music it skips.
const ssab_Interfacet* ssab_getSilentInterface();
