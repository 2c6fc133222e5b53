// The soundtrack: the built data/velspire.ogg decodes as stereo 44.1 kHz music exactly as long
// as its score; the score reader's timing and its messages; reproducible output.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "oggenc.h"
#include "score.h"
#include "sound/vorbis.h"
#include "sound/vorbis_stream.h"
#include "soundfixtures.h"
#include "support/testsupport.h"
#include "synth.h"

using testsupport::MemorySystem;
using testsupport::TempDataDir;

namespace {

using testsupport::readFile;

}  // namespace

// Loads the score and decodes the built file through the streaming decoder; the decoded length
// must equal the score's frame count exactly, and the score itself must last between 110 and 130
// seconds.
TEST(Soundtrack, DecodesAsStereo44100AsLongAsTheScore) {
  score_t score;
  std::string error;
  ASSERT_TRUE(score_load(SOUND_SCORE, &score, &error)) << error;
  const int64_t frames = score_totalFrames(score, 44100);
  EXPECT_GE(frames, 110 * 44100);
  EXPECT_LE(frames, 130 * 44100);

  const std::string ogg = readFile(std::string(SOUND_DATA_DIR) + "/velspire.ogg");
  ASSERT_FALSE(ogg.empty()) << "the build makes " SOUND_DATA_DIR "/velspire.ogg (target show_music)";
  TempDataDir dir;
  MemorySystem mem(64 << 20);
  dir.write("velspire.ogg", ogg);
  // The stream is opened by the bare name just written into the temporary data directory, with the
  // memory system set up first.
  vorbis_streamt* s = vorbis_initStream("velspire.ogg");
  EXPECT_EQ(s->info.channels, 2);
  EXPECT_EQ(s->info.rate, 44100);
  std::vector<int16_t> pcm = soundfixtures::decodeAll(s);
  vorbis_closeStream(s);
  // The decoded samples are interleaved stereo, so half their count is the number of frames.
  EXPECT_EQ((int64_t)pcm.size() / 2, frames);

  // Music, not silence: every 8-bar stretch has sound in it, and the loudest is loud.
  int peak = 0;
  // Walks the score in 8-bar stretches; with 50 bars, bars 1 to 48 are checked and the last two
  // are not.
  for (int64_t bar = 0; bar + 8 <= score_totalBars(score); bar += 8) {
    // a and b are frame indices of the stretch's first bar and of the bar after its last; sample
    // indices are twice these because of the two channels.
    const int64_t a = (int64_t)(score_barTime(score, (int)bar) * 44100), b = (int64_t)(score_barTime(score, (int)bar + 8) * 44100);
    double sum = 0;
    // The loop also stops at the end of the decoded data, in case the stretch runs past it.
    for (int64_t i = 2 * a; i < 2 * b && i < (int64_t)pcm.size(); i++) {
      sum += (double)pcm[i] * pcm[i];
      peak = std::max(peak, std::abs((int)pcm[i]));
    }
    // This is the RMS over both channels, dividing by 2*(b-a) samples; it is compared with 300 on
    // the 16-bit scale.
    EXPECT_GT(std::sqrt(sum / (2.0 * (b - a))), 300.0) << "bars " << bar + 1 << "-" << bar + 8;
  }
  EXPECT_GT(peak, 20000);
}

TEST(Score, StepsBecomeFramesAtTheTempo) {
  const char* text =
      "tempo 120\n"
      "instrument beep wave=sine\n"
      "pattern p 1\n"
      "  . . . . C4 - - . | A4+C5 . . . . . . .\n"
      "section one 2\n"
      "  beep p\n";
  score_t score;
  std::string error;
  ASSERT_TRUE(score_parse(text, &score, &error)) << error;
  EXPECT_EQ(score_totalBars(score), 2);
  // At 120 BPM a beat is 0.5 s, so a bar of 4 beats is 2 s and two bars are 176400 frames.
  EXPECT_EQ(score_totalFrames(score, 44100), 4 * 44100);  // 2 bars of 4 beats at 120 BPM
  std::vector<score_eventt> ev = score_events(score, 44100);
  // Per bar: C4 at step 4 held 3 steps, then A4 and C5 together at step 8; two bars.
  ASSERT_EQ(ev.size(), 6u);
  // A step is a quarter beat, 0.125 s, so step 4 falls at 0.5 s, which is 22050 frames.
  EXPECT_EQ(ev[0].start, 22050);  // step 4 = one beat = 0.5 s
  // C4 plus its two holds is 3 steps, or 0.375 s; that is 16537.5 frames, which rounds to 16538.
  EXPECT_EQ(ev[0].length, 16538 - 0);  // 3 steps of 0.125 s, rounded to frames
  EXPECT_EQ(ev[0].key, 60);
  // The chord gives two events with the same start, 1 s in; keys 69 and 72 are the MIDI numbers of
  // A4 and C5.
  EXPECT_EQ(ev[1].start, 44100);
  EXPECT_EQ(ev[1].key, 69);
  EXPECT_EQ(ev[2].key, 72);
  // ev[3] is the second bar's C4, one bar (88200 frames) after the first.
  EXPECT_EQ(ev[3].start, 88200 + 22050);
}

TEST(Score, MistakesAreNamedWithTheirLine) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"pattern p 1\n  x x x\nsection s 1\n  k p\n", "line 1: pattern 'p' has 3 steps; 1 bar(s) need 16"},
      {"instrument k wave=kick\npattern p 1\n  x*16\nsection s 1\n  snare p\n", "line 5: unknown instrument 'snare'"},
      {"instrument k wave=kick\nsection s 1\n  k nothere\n", "line 3: unknown pattern 'nothere'"},
      {"pattern p 1\n  - x*15\n", "line 2: '-' holds nothing (no note before it)"},
      {"pattern p 1\n  H4 .*15\n", "line 2: 'H4' is not a note, chord, hit, rest or hold"},
      {"instrument k wave=kazoo\n", "line 1: unknown wave 'kazoo'"},
      {"instrument k cutoff=5\n", "line 1: 'cutoff' must lie between"},
      {"instrument k wave=kick\ntempo 90\n", "line 2: 'tempo' must come before instruments, patterns and sections"},
      {"instrument k wave=kick\n", "line 2: the score has no section"},
      {"  x\n", "line 1: indented line outside an instrument, pattern or section"},
  };
  for (const auto& c : cases) {
    score_t score;
    std::string error;
    EXPECT_FALSE(score_parse(c.text, &score, &error)) << c.text;
    // rfind with position 0 only tests for a prefix, so detail after the expected text, such as
    // the range for 'cutoff', is not pinned down.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nfor:\n" << c.text;
  }
}

TEST(Soundtrack, SameScoreSameBytes) {
  const char* text =
      "seed 7\n"
      "instrument hat wave=hat reverb=0.5\n"
      "instrument lead wave=saw detune=10 cutoff=900 envmod=2000 delay=0.3\n"
      "pattern h 1\n  x o X o x o X o x o X o x o X o\n"
      "pattern m 1\n  C5 - Eb5 - G5 -*4 Bb4 -*5 .\n"
      "section s 1\n  hat h\n  lead m\n";
  score_t score;
  std::string error;
  ASSERT_TRUE(score_parse(text, &score, &error)) << error;
  std::vector<uint8_t> first, second;
  // Renders and encodes the same parsed score twice with default encoder options; the two byte
  // streams must be identical.
  for (std::vector<uint8_t>* out : {&first, &second}) {
    std::vector<float> pcm;
    synth_render(score, 44100, &pcm);
    // Interleaved stereo: 88200 frames give twice as many floats.
    ASSERT_EQ(pcm.size(), 2u * 88200);
    oggenc_optionst options;
    ASSERT_TRUE(oggenc_encode(pcm.data(), 88200, options, out, &error)) << error;
  }
  EXPECT_EQ(first, second);

  // A different noise seed gives different music.
  score.seed = 8;
  std::vector<float> pcm;
  synth_render(score, 44100, &pcm);
  std::vector<uint8_t> third;
  oggenc_optionst options;
  ASSERT_TRUE(oggenc_encode(pcm.data(), 88200, options, &third, &error));
  EXPECT_NE(first, third);
}
