// Sound output: the audio callback's bookkeeping (waiting frames, decode steps, the end of
// the music), the thread registration, and the music clock: exact at the device's word,
// smooth between callbacks, never backwards, never past what was delivered. The last test
// plays through PortAudio on ALSA's null device and compares the clock with the wall clock.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "crash/crash.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "sound/ssab.h"
#include "sound/ssab_portaudio.h"
#include "sound/vorbis.h"
#include "soundfixtures.h"
#include "support/testsupport.h"
#include "system/startup.h"

using namespace soundfixtures;
using testsupport::MemorySystem;
using testsupport::TempDataDir;

namespace {

double fakeNow = 0;
double fakeTime() { return fakeNow; }

const double BUFFER_SECONDS = (double)SSAB_FRAMES_PER_BUFFER / SAMPLE_RATE;

// A stream record as startStream makes it, without a device: the callback is called by hand.
ssab_streamt* makeStream(vorbis_streamt* music) {
  ssab_streamt* s = (ssab_streamt*)interfaces.mem->malloc(sizeof(ssab_streamt));
  new (s) ssab_streamt;
  s->count = 0;
  s->offset = 0;
  s->vorbis = music;
  s->paStream = nullptr;
  s->timeSource = fakeTime;
  s->outputLatency = 0;
  ssab_clockReset(&s->clock);
  return s;
}

int16_t pattern(int i) { return (int16_t)(i * 31 + 7); }

class Ssab : public ::testing::Test {
 protected:
  TempDataDir dir;
  MemorySystem mem;
  std::string file;
  void SetUp() override {
    file = makeOgg({SINE_A, SINE_B}, 50000);
    dir.write("music.ogg", file);
    fakeNow = 100.0;
  }
  vorbis_streamt* music() { return vorbis_initStream("music.ogg"); }
};

}  // namespace

TEST(SsabTable, SlotsInOrder) {
  const ssab_Interfacet* t = ssab_getInterface();
  void (*const* slots)() = reinterpret_cast<void (*const*)()>(t);
  EXPECT_EQ((void*)slots[4], (void*)&ssab_getStreamTime);  // callers index slot 4
  EXPECT_EQ(t->initSystem, &ssab_initSystem);
  EXPECT_EQ(t->freeSystem, &ssab_freeSystem);
  EXPECT_EQ(t->startStream, &ssab_startStream);
  EXPECT_EQ(t->stopStream, &ssab_stopStream);
  EXPECT_EQ(t->setStreamTime, &ssab_setStreamTime);
}

TEST_F(Ssab, CallbackWithMoreWaitingThanAskedCopiesFromTheBuffer) {
  vorbis_streamt* v = music();
  ssab_streamt* s = makeStream(v);
  for (int i = 0; i < 2 * 10000; i++) s->buffer[i] = pattern(i);
  s->count = 10000;
  s->offset = 0;
  const int32_t fedBefore = v->pos;
  std::vector<int16_t> out(2 * 8192);
  EXPECT_EQ(ssab_paCallback(nullptr, out.data(), 8192, nullptr, 0, s), paContinue);
  for (int i = 0; i < 2 * 8192; i++) ASSERT_EQ(out[i], pattern(i)) << i;
  EXPECT_EQ(s->count, 1808);
  EXPECT_EQ(s->offset, 8192);
  EXPECT_EQ(v->pos, fedBefore);  // no decode step

  // The next call starts where this one stopped.
  std::vector<int16_t> more(2 * 1000);
  EXPECT_EQ(ssab_paCallback(nullptr, more.data(), 1000, nullptr, 0, s), paContinue);
  for (int i = 0; i < 2 * 1000; i++) ASSERT_EQ(more[i], pattern(2 * 8192 + i));
  EXPECT_EQ(s->count, 808);
  EXPECT_EQ(s->offset, 9192);
}

TEST_F(Ssab, CallbackWithFewWaitingDecodesAndCopiesTheRest) {
  vorbis_streamt* v = music();
  vorbis_streamt* ref = music();
  ssab_streamt* s = makeStream(v);
  for (int i = 0; i < 2 * 1000; i++) s->buffer[2 * 5000 + i] = pattern(i);
  s->count = 1000;
  s->offset = 5000;

  std::vector<int16_t> out(2 * 8192);
  EXPECT_EQ(ssab_paCallback(nullptr, out.data(), 8192, nullptr, 0, s), paContinue);
  for (int i = 0; i < 2 * 1000; i++) ASSERT_EQ(out[i], pattern(i)) << i;

  // The same decode steps on a twin stream: getBlock then nextBlock until 7192 frames.
  std::vector<int16_t> decoded, block(2 * VORBIS_MAX_FRAMES);
  int last = 0;
  while (decoded.size() < 2 * 7192u) {
    last = vorbis_getBlock(block.data(), ref);
    const int fed = vorbis_nextBlock(ref);
    ASSERT_FALSE(last <= 0 && fed == -1) << "the fixture is too short";
    if (last > 0) decoded.insert(decoded.end(), block.begin(), block.begin() + 2 * last);
  }
  for (int i = 0; i < 2 * 7192; i++) ASSERT_EQ(out[2 * 1000 + i], decoded[i]) << i;
  const int leftOver = (int)(decoded.size() / 2) - 7192;
  EXPECT_EQ(s->count, leftOver);
  EXPECT_EQ(s->offset, last - leftOver);
  if (leftOver > 0) {
    EXPECT_EQ(s->buffer[2 * s->offset], decoded[2 * 7192]);
  }
  EXPECT_EQ(v->pos, ref->pos);
}

TEST_F(Ssab, CallbacksPlayTheWholeMusicThenSilenceAndStop) {
  vorbis_streamt* ref = music();
  const std::vector<int16_t> expected = decodeAll(ref);
  ASSERT_EQ(expected.size(), 2 * 50000u);

  ssab_streamt* s = makeStream(music());
  std::vector<int16_t> played;
  int calls = 0, result = paContinue;
  while (result == paContinue && calls < 100) {
    std::vector<int16_t> out(2 * 8192, 0x7777);
    result = ssab_paCallback(nullptr, out.data(), 8192, nullptr, 0, s);
    played.insert(played.end(), out.begin(), out.end());
    calls++;
  }
  EXPECT_EQ(result, paComplete);
  EXPECT_EQ(calls, 7);  // 50000 frames in 8192-frame buffers
  ASSERT_EQ(played.size(), 2u * 8192 * calls);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
  EXPECT_TRUE(std::all_of(played.begin() + expected.size(), played.end(), [](int16_t v) { return v == 0; }));
  // Once the music is over the clock runs on, so a show longer than its music still ends.
  fakeNow += 10.0;
  EXPECT_NEAR(ssab_getStreamTime(s), 10.0, 0.01);
}

namespace {

struct threadCountt {
  int found, mine, tid;
};

// Runs three callbacks on a new thread; exits 0 when exactly that thread is registered as
// "Sound Thread".
[[noreturn]] void registerOnceChild() {
  getInterfaces();
  interfaces.mem->init(4 << 20);
  ssab_streamt* s = makeStream(nullptr);
  s->count = 30000;  // enough waiting that no decode is needed
  threadCountt count = {0, 0, 0};
  std::thread audio([&count, s] {
    count.tid = (int)syscall(SYS_gettid);
    std::vector<int16_t> out(2 * 1000);
    for (int i = 0; i < 3; i++) ssab_paCallback(nullptr, out.data(), 1000, nullptr, 0, s);
    disasm_forEachThread(
        [](const threadInfot* t, void* user) {
          threadCountt* c = (threadCountt*)user;
          if (std::strcmp(t->name, "Sound Thread") == 0) {
            c->found++;
            if ((int)t->threadId == c->tid) c->mine++;
          }
        },
        &count);
    disasm_removeThread();  // the record lives in this thread's storage
  });
  audio.join();
  std::exit(count.found == 1 && count.mine == 1 ? 0 : 10 + count.found);
}

}  // namespace

TEST_F(Ssab, SetStreamTimeSkipsDecodeStepsAndTheClockCountsThem) {
  vorbis_streamt* ref = music();
  ssab_streamt* s = makeStream(music());
  std::vector<int16_t> out(2 * 8192);
  ssab_paCallback(nullptr, out.data(), 8192, nullptr, 0, s);  // heard from fakeNow on
  ssab_paCallback(nullptr, out.data(), 8192, nullptr, 0, s);
  // The twin stream goes through the same decode steps.
  std::vector<int16_t> block(2 * VORBIS_MAX_FRAMES);
  int64_t decoded = 0;
  while (decoded < 2 * 8192) {
    int got = vorbis_getBlock(block.data(), ref);
    vorbis_nextBlock(ref);
    decoded += got > 0 ? got : 0;
  }
  const int waiting = s->count;
  ASSERT_EQ(decoded - 2 * 8192, waiting);

  int steps[3];
  for (int& n : steps) {
    n = vorbis_getBlock(block.data(), ref);
    vorbis_nextBlock(ref);
  }
  testsupport::BoxRecorder boxes;  // there is no device: stopping and starting fail
  ssab_setStreamTime(s, 3);
  ASSERT_EQ(boxes.all().size(), 2u);
  EXPECT_EQ(boxes.all()[0].caption, "unexpected error!");
  EXPECT_NE(boxes.all()[0].text.find(" in Pa_StopStream(sStream->paStream) (file ssab("), std::string::npos);
  EXPECT_NE(boxes.all()[1].text.find(" in Pa_StartStream(sStream->paStream) (file ssab("), std::string::npos);

  // The last step's block waits to be played; the others and what was waiting are gone.
  EXPECT_EQ(s->count, std::max(steps[2], 0));
  EXPECT_EQ(s->offset, 0);
  EXPECT_EQ(s->vorbis->pos, ref->pos);
  if (steps[2] > 0) {
    EXPECT_EQ(std::memcmp(s->buffer, block.data(), (size_t)steps[2] * 4), 0);
  }
  const int64_t skipped = waiting + std::max(steps[0], 0) + std::max(steps[1], 0);

  // The clock holds, then the next buffer puts it where the music now is.
  const double held = ssab_getStreamTime(s);
  fakeNow += 1.0;
  EXPECT_EQ(ssab_getStreamTime(s), held);
  ssab_paCallback(nullptr, out.data(), 8192, nullptr, 0, s);
  fakeNow += 0.1;
  EXPECT_NEAR(ssab_getStreamTime(s), (2.0 * 8192 + skipped) / SAMPLE_RATE + 0.1, 1e-9);
}

TEST(SsabThread, FirstCallbackRegistersTheSoundThreadOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the flag is program-wide
  EXPECT_EXIT(registerOnceChild(), ::testing::ExitedWithCode(0), "");
}

// ---- the clock ---------------------------------------------------------------------------

class SsabClockLatency : public ::testing::TestWithParam<double> {};

TEST_P(SsabClockLatency, PositionIsFramesHeardAtTheDevicesWord) {
  const double latency = GetParam();
  ssab_clockt c;
  ssab_clockReset(&c);
  const double t0 = 10.0;
  for (int k = 0; k < 12; k++) {
    double now = t0 + k * BUFFER_SECONDS;
    ssab_clockReport(&c, now, now + latency, SSAB_FRAMES_PER_BUFFER);
  }
  EXPECT_EQ(ssab_clockRead(&c, t0), 0.0);
  EXPECT_EQ(ssab_clockRead(&c, t0 + latency), 0.0);
  EXPECT_NEAR(ssab_clockRead(&c, t0 + latency + 1.0), 1.0, 1e-9);
  EXPECT_NEAR(ssab_clockRead(&c, t0 + latency + 2.0), 2.0, 1e-9);  // 88200 frames heard
}

INSTANTIATE_TEST_SUITE_P(Latencies, SsabClockLatency, ::testing::Values(0.0, 0.0123, 0.25));

TEST_F(Ssab, StreamTimeAt88200FramesIsTwoSecondsWithZeroLatency) {
  dir.write("three.ogg", makeOgg({SINE_A, SINE_B}, 3 * 44100));
  ssab_streamt* s = makeStream(vorbis_initStream("three.ogg"));
  s->outputLatency = 0;
  EXPECT_EQ(ssab_getStreamTime(s), 0.0);
  std::vector<int16_t> out(2 * 8192);
  const double t0 = fakeNow;
  for (int k = 0; k < 11; k++) {  // 90112 frames delivered
    fakeNow = t0 + k * BUFFER_SECONDS;
    PaStreamCallbackTimeInfo ti = {fakeNow, fakeNow, fakeNow};  // the device adds nothing
    ASSERT_EQ(ssab_paCallback(nullptr, out.data(), 8192, &ti, 0, s), paContinue);
  }
  fakeNow = t0 + 88200.0 / SAMPLE_RATE;
  EXPECT_NEAR(ssab_getStreamTime(s), 2.0, 1e-9);
}

TEST_F(Ssab, CallbackTakesTheLatencyFromTheDeviceOrTheStream) {
  ssab_streamt* s = makeStream(music());
  s->outputLatency = 0.3;
  std::vector<int16_t> out(2 * 8192);
  const double t0 = fakeNow;
  // PortAudio's figure for this buffer (0.1 s) wins over the stream's.
  PaStreamCallbackTimeInfo ti = {0, 5000.0, 5000.1};
  ssab_paCallback(nullptr, out.data(), 8192, &ti, 0, s);
  fakeNow = t0 + 0.15;
  EXPECT_NEAR(ssab_getStreamTime(s), 0.05, 1e-9);

  // Without one (a host that leaves it out) the stream's latency is used.
  ssab_streamt* s2 = makeStream(music());
  s2->outputLatency = 0.3;
  fakeNow = t0;
  ssab_paCallback(nullptr, out.data(), 8192, nullptr, 0, s2);
  fakeNow = t0 + 0.35;
  EXPECT_NEAR(ssab_getStreamTime(s2), 0.05, 1e-9);
}

namespace {

struct samplet {
  double wall, clock;
};

// The largest difference between the clock's advance and the wall clock's over any two
// reads at most `window` seconds apart.
double worstAdvanceError(const std::vector<samplet>& v, double window) {
  double worst = 0;
  for (size_t i = 0; i < v.size(); i++)
    for (size_t j = i + 1; j < v.size() && v[j].wall - v[i].wall <= window; j++)
      worst = std::max(worst, std::fabs((v[j].clock - v[i].clock) - (v[j].wall - v[i].wall)));
  return worst;
}

bool neverBackwards(const std::vector<samplet>& v) {
  for (size_t i = 1; i < v.size(); i++)
    if (v[i].clock < v[i - 1].clock) return false;
  return true;
}

}  // namespace

TEST(SsabClock, SmoothBetweenJitteryCallbacksAndOnTrack) {
  ssab_clockt c;
  ssab_clockReset(&c);
  const double t0 = 50.0, latency = 0.09;
  uint32_t rng = 99;
  auto noise = [&](double amplitude) {
    rng = rng * 1664525u + 1013904223u;
    return amplitude * ((double)(rng >> 8) / 8388608.0 - 1.0);
  };
  std::vector<samplet> reads, stepped;
  int k = 0;
  double nextCallback = t0;
  for (double t = t0; t < t0 + 10.0; t += 0.005) {
    while (nextCallback <= t) {
      // The callback comes up to 10 ms late; the device's time stamp is off by up to 2 ms.
      const double trueDac = t0 + latency + k * BUFFER_SECONDS;
      ssab_clockReport(&c, nextCallback, trueDac + noise(0.002), SSAB_FRAMES_PER_BUFFER);
      k++;
      nextCallback = t0 + k * BUFFER_SECONDS + std::fabs(noise(0.010));
    }
    const double clock = ssab_clockRead(&c, t);
    const double truth = t - t0 - latency;
    if (truth > 0.01) {
      reads.push_back({t, clock});
      EXPECT_NEAR(clock, truth, 0.003) << "at " << t;
      // A clock that only moves when a buffer is handed over, for comparison.
      stepped.push_back({t, std::max(0.0, (k - 1) * BUFFER_SECONDS - latency)});
    }
  }
  EXPECT_TRUE(neverBackwards(reads));
  EXPECT_LE(worstAdvanceError(reads, 3.0), 0.002);
  EXPECT_GT(worstAdvanceError(stepped, 3.0), 0.1);  // the measure does catch a stepping clock
}

TEST(SsabClock, DeviceThatTakesEverythingAtOnceStillRunsInRealTime) {
  // ALSA's null device swallows buffers as fast as they come: the clock keeps real time
  // and never passes what was delivered.
  ssab_clockt c;
  ssab_clockReset(&c);
  const double t0 = 5.0, latency = 0.186;
  for (int k = 0; k < 100; k++) ssab_clockReport(&c, t0 + k * 1e-5, t0 + k * 1e-5 + latency, SSAB_FRAMES_PER_BUFFER);
  for (double x = 0; x <= 3.0; x += 0.01)
    EXPECT_NEAR(ssab_clockRead(&c, t0 + latency + x), x, 0.001) << "after " << x << " s";
  const double delivered = 100.0 * SSAB_FRAMES_PER_BUFFER / SAMPLE_RATE;
  EXPECT_DOUBLE_EQ(ssab_clockRead(&c, t0 + 60.0), delivered);
  EXPECT_DOUBLE_EQ(ssab_clockRead(&c, t0 + 61.0), delivered);
}

TEST(SsabClock, StopsAtTheFramesDelivered) {
  ssab_clockt c;
  ssab_clockReset(&c);
  for (int k = 0; k < 5; k++) ssab_clockReport(&c, 1.0 + k * BUFFER_SECONDS, 1.0 + k * BUFFER_SECONDS, SSAB_FRAMES_PER_BUFFER);
  const double delivered = 5.0 * SSAB_FRAMES_PER_BUFFER / SAMPLE_RATE;
  EXPECT_NEAR(ssab_clockRead(&c, 1.0 + delivered - 0.1), delivered - 0.1, 1e-9);
  EXPECT_DOUBLE_EQ(ssab_clockRead(&c, 1.0 + delivered + 0.5), delivered);
  // The last buffer of the music: from then on the clock no longer waits for more.
  ssab_clockFinish(&c, 1.0 + delivered + 0.5);
  EXPECT_DOUBLE_EQ(ssab_clockRead(&c, 1.0 + delivered + 0.5), delivered);  // holds what it showed
  EXPECT_NEAR(ssab_clockRead(&c, 1.0 + delivered + 3.0), delivered + 3.0 - 0.5, 1e-9);
}

TEST(SsabClock, StallHoldsTheClockThenFollowsTheSound) {
  ssab_clockt c;
  ssab_clockReset(&c);
  const double t0 = 20.0, latency = 0.1, late = 0.3;
  std::vector<samplet> reads;
  int k = 0;
  auto report = [&](double now) {
    ssab_clockReport(&c, now, now + latency, SSAB_FRAMES_PER_BUFFER);
    k++;
  };
  for (; k < 11;) report(t0 + k * BUFFER_SECONDS);
  // The 12th callback is 0.3 s late: the device ran dry and played silence meanwhile.
  const double lateAt = t0 + 11 * BUFFER_SECONDS + late;
  for (double t = t0; t < lateAt; t += 0.002) reads.push_back({t, ssab_clockRead(&c, t)});
  report(lateAt);
  const double heldAt = 11.0 * SSAB_FRAMES_PER_BUFFER / SAMPLE_RATE;
  EXPECT_NEAR(ssab_clockRead(&c, lateAt), heldAt, 1e-9);
  for (double t = lateAt; t < lateAt + 2.0; t += 0.002) {
    if (t >= t0 + k * BUFFER_SECONDS + late) report(t0 + k * BUFFER_SECONDS + late);
    reads.push_back({t, ssab_clockRead(&c, t)});
  }
  EXPECT_TRUE(neverBackwards(reads));
  // Once the sound resumes the clock is where the listener is.
  for (const samplet& r : reads)
    if (r.wall > lateAt + latency + 0.001) {
      ASSERT_NEAR(r.clock, heldAt + (r.wall - lateAt - latency), 0.001) << r.wall;
    }
}

TEST(SsabClock, SkippedMusicHoldsTheClockThenJumpsAhead) {
  ssab_clockt c;
  ssab_clockReset(&c);
  for (int k = 0; k < 6; k++) ssab_clockReport(&c, k * BUFFER_SECONDS, k * BUFFER_SECONDS, SSAB_FRAMES_PER_BUFFER);
  const double before = ssab_clockRead(&c, 1.0);
  EXPECT_NEAR(before, 1.0, 1e-9);
  ssab_clockSkip(&c, SAMPLE_RATE);  // one second of music skipped
  EXPECT_EQ(ssab_clockRead(&c, 1.2), before);
  EXPECT_EQ(ssab_clockRead(&c, 5.0), before);
  const double delivered = 6.0 * SSAB_FRAMES_PER_BUFFER / SAMPLE_RATE;
  ssab_clockReport(&c, 6.0, 6.0, SSAB_FRAMES_PER_BUFFER);
  EXPECT_NEAR(ssab_clockRead(&c, 6.1), delivered + 1.0 + 0.1, 1e-9);
}

TEST(SsabClock, ReadersOnManyThreadsNeverSeeItGoBack) {
  ssab_clockt c;
  ssab_clockReset(&c);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    for (int k = 0; !stop.load(); k++) {
      double now = plat_monotonicSeconds();
      ssab_clockReport(&c, now, now + 0.05, SSAB_FRAMES_PER_BUFFER);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::atomic<int> backwards{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; r++)
    readers.emplace_back([&] {
      double prev = 0;
      for (int i = 0; i < 20000; i++) {
        double t = ssab_clockRead(&c, plat_monotonicSeconds());
        if (t < prev) backwards++;
        prev = t;
      }
    });
  for (auto& t : readers) t.join();
  stop = true;
  audio.join();
  EXPECT_EQ(backwards.load(), 0);
}

// ---- without a device ----------------------------------------------------------------------

namespace {

// A home whose ALSA default is a card that does not exist: no output device can be opened,
// and ALSA reports plenty while PortAudio looks for one.
std::string homeWithoutADevice(const TempDataDir& dir) {
  const std::string home = dir.dir() + "/home";
  mkdir(home.c_str(), 0755);
  std::ofstream(home + "/.asoundrc") << "pcm.!default { type hw card 42 }\nctl.!default { type hw card 42 }\n";
  return home;
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The viewer reads a sentence, then the library's code in the guard's text; what ALSA and
// JACK say while PortAudio probes stays off standard error.
TEST_F(Ssab, NoDeviceIsASentenceBeforeTheGuardAndTheLibrariesKeepQuiet) {
  const std::string home = homeWithoutADevice(dir), errors = dir.dir() + "/stderr.txt";
  // Left to themselves the libraries do talk in this home (else the last checks prove nothing).
  EXPECT_EXIT(
      {
        setenv("HOME", home.c_str(), 1);
        if (!std::freopen(errors.c_str(), "w", stderr)) std::exit(3);
        snd_lib_error_set_handler(nullptr);
        Pa_Initialize();
        PaStream* p = nullptr;
        Pa_OpenDefaultStream(&p, 0, 2, paInt16, SAMPLE_RATE, SSAB_FRAMES_PER_BUFFER, nullptr, nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_NE(readText(errors).find("ALSA lib"), std::string::npos) << readText(errors);

  EXPECT_EXIT(
      {
        setenv("HOME", home.c_str(), 1);
        if (!std::freopen(errors.c_str(), "w", stderr)) std::exit(3);
        plat_setMessageBoxHook(testsupport::boxToStderr);
        ssab_initSystem();
        ssab_startStream(music());
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), "");
  const std::string text = readText(errors);
  EXPECT_EQ(text.rfind("[fatal error!] No audio output device could be opened, and the show keeps time with its "
                       "music. (velspire --silent plays it without sound.)\nError 0x",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(" in Pa_OpenDefaultStream(&sStream->paStream,0,2,paInt16,SAMPLE_RATE,0x2000,0,paCallback,"
                      "sStream) (file ssab("),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
  EXPECT_EQ(text.find("jack"), std::string::npos) << text;
  EXPECT_EQ(text.find("Cannot connect"), std::string::npos) << text;
}

// The silent output opens no device (it plays where no device can be opened) and runs the
// music clock on the monotonic clock from the start of the music; skipping decode steps
// moves it on by the music they hold.
TEST_F(Ssab, TheSilentOutputKeepsTimeWithoutADevice) {
  const ssab_Interfacet* silent = ssab_getSilentInterface();
  const std::string home = homeWithoutADevice(dir), errors = dir.dir() + "/stderr.txt";
  EXPECT_EXIT(
      {
        setenv("HOME", home.c_str(), 1);
        if (!std::freopen(errors.c_str(), "w", stderr)) std::exit(3);
        plat_setMessageBoxHook(testsupport::boxToStderr);
        silent->initSystem();
        ssab_streamt* s = silent->startStream(music());
        silent->getStreamTime(s);
        silent->stopStream(s);
        silent->freeSystem();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readText(errors), "");

  silent->initSystem();
  const double a0 = plat_monotonicSeconds();
  ssab_streamt* s = silent->startStream(music());
  const double a1 = plat_monotonicSeconds();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->paStream, nullptr);
  // Each read lies between the wall times around it, counted from around the start.
  auto expectBetween = [&](double skipped) {
    const double w0 = plat_monotonicSeconds();
    const double c = silent->getStreamTime(s);
    const double w1 = plat_monotonicSeconds();
    EXPECT_GE(c, w0 - a1 + skipped - 1e-9);
    EXPECT_LE(c, w1 - a0 + skipped + 1e-9);
  };
  for (int i = 0; i < 3; i++) {
    expectBetween(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The frames three decode steps give, from a second stream of the same music.
  vorbis_streamt* same = music();
  std::vector<int16_t> block(SSAB_BUFFER_FRAMES * SSAB_CHANNELS);
  long long frames = 0;
  for (int i = 0; i < 3; i++) {
    const int got = interfaces.vorbis->getBlock(block.data(), same);
    interfaces.vorbis->nextBlock(same);
    frames += got > 0 ? got : 0;
  }
  ASSERT_GT(frames, 0);
  silent->setStreamTime(s, 3);
  expectBetween((double)frames / SAMPLE_RATE);
  silent->stopStream(s);
  silent->freeSystem();
}

// ---- on a device: ALSA's null device through PortAudio -----------------------------------

TEST_F(Ssab, ClockOnTheNullDeviceFollowsTheWallClock) {
  dir.write("long.ogg", makeOgg({SINE_A, SINE_B}, 8 * 44100));
  vorbis_streamt* v = vorbis_initStream("long.ogg");
  ssab_initSystem();
  ssab_streamt* s = ssab_startStream(v);
  ASSERT_NE(s->paStream, nullptr);

  // Reads about every millisecond for 4 s. On a loaded machine fewer reads get through (a
  // read cut by a preemption is skipped, sleeps run long), so the sampling goes on, up to 7 s
  // of the 8 s of music, until every tenth of a second of the first 3.5 s holds a read: the
  // measure needs reads spread over the run, not a particular number of them.
  std::vector<samplet> reads;
  const auto start = std::chrono::steady_clock::now();
  auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  const int BINS = 35;  // tenths of a second from the first read
  std::vector<int> perBin(BINS, 0);
  int emptyBins = BINS;
  while (wall() < 4.0 || (emptyBins > 0 && wall() < 7.0)) {
    const double w0 = wall();
    const double clock = ssab_getStreamTime(s);
    const double w1 = wall();
    if (clock > 0 && w1 - w0 < 0.0002) {  // skip reads cut by a preemption
      reads.push_back({0.5 * (w0 + w1), clock});
      const int bin = static_cast<int>((reads.back().wall - reads.front().wall) * 10.0);
      if (bin < BINS && perBin[bin]++ == 0) --emptyBins;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  ssab_stopStream(s);
  ssab_freeSystem();
  vorbis_closeStream(v);

  ASSERT_EQ(emptyBins, 0) << reads.size() << " reads left tenths of a second of the run unread";
  EXPECT_GT(reads.back().clock - reads.front().clock, 3.0);  // it played for seconds
  EXPECT_TRUE(neverBackwards(reads));
  const double worst = worstAdvanceError(reads, 4.0);
  std::printf("clock on the null device: %zu reads over %.3f s, worst advance error %.3f ms\n", reads.size(),
              reads.back().wall - reads.front().wall, worst * 1000);
  EXPECT_LE(worst, 0.002);
}
