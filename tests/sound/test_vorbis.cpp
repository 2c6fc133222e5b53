// Ogg Vorbis stream: feeding in chunks, the sample conversion, decoding whole files (stereo,
// mono, more channels), the limit per getBlock, the end of the stream, and the fatal
// messages for files that are not (or not whole) Ogg Vorbis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "sound/vorbis.h"
#include "sound/vorbis_stream.h"
#include "soundfixtures.h"
#include "support/testsupport.h"
#include "system/startup.h"

using namespace soundfixtures;
using testsupport::MemorySystem;
using testsupport::TempDataDir;

namespace {

// Each test gets a fresh temporary working directory with data/ and a started memory system.
// Members are built in declaration order and destroyed in reverse, so the memory system stops
// before the directory is removed.
class Vorbis : public ::testing::Test {
 protected:
  TempDataDir dir;
  MemorySystem mem;
  // Writes the bytes as data/music.ogg, then opens the stream by the bare name; the tests expect
  // vorbis_initStream to look for it under data/. Use this only for files expected to open,
  // because a bad file makes initStream fatal.
  vorbis_streamt* open(const std::string& bytes) {
    dir.write("music.ogg", bytes);
    return vorbis_initStream("music.ogg");
  }
};

// Root mean square of one channel of interleaved stereo: n counts frames (pairs of samples),
// channel 0 is left and 1 is right, and an empty buffer gives 0 instead of dividing by zero. A
// sine of amplitude 0.5 gives 0.5/√2 × 32767 ≈ 11585, the value the decoding tests compare
// against.
double rms(const std::vector<int16_t>& pcm, int channel) {
  double sum = 0;
  size_t n = pcm.size() / 2;
  for (size_t i = 0; i < n; i++) sum += (double)pcm[2 * i + channel] * pcm[2 * i + channel];
  return n ? std::sqrt(sum / n) : 0;
}

}  // namespace

// The interface table is a single object: the same pointer comes back on every call. Its slots
// point at the free functions in this order.
TEST(VorbisTable, SlotsInOrder) {
  const vorbis_Interfacet* t = vorbis_getInterface();
  EXPECT_EQ(t, vorbis_getInterface());
  EXPECT_EQ(t->initStream, &vorbis_initStream);
  EXPECT_EQ(t->closeStream, &vorbis_closeStream);
  EXPECT_EQ(t->getBlock, &vorbis_getBlock);
  EXPECT_EQ(t->nextBlock, &vorbis_nextBlock);
}

// The table shows the rule: scale by 32767, truncate toward zero, then clamp to [-32768, 32767].
// So 0.5 → 16383.5 → 16383, -0.99999 → -32766.67 → -32766, and -1.5 → -49150.5 → -32768. Exactly
// -1.0 stays at -32767, and NaN becomes 0.
TEST(VorbisSample, ConversionTruncatesAndClamps) {
  struct {
    float in;
    int16_t out;
  } cases[] = {
      {1.0f, 32767},      {-1.0f, -32767},  {1.5f, 32767},  {-0.99999f, -32766},
      {-1.5f, -32768},    {0.0f, 0},        {0.5f, 16383},  {-0.5f, -16383},
      {1e-6f, 0},         {-1e-6f, 0},      {std::nanf(""), 0},
      {INFINITY, 32767},  {-INFINITY, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(vorbis_sampleToInt16(c.in), c.out) << "sample " << c.in;
}

// Builds a stream record by hand instead of calling initStream, so nextBlock is tested alone on
// arbitrary bytes with no Ogg headers. Only the sync state, raw, size and pos are set.
TEST_F(Vorbis, NextBlockFeedsTheFileInChunksOf4096) {
  // A stream record over 10000 bytes of our own (no headers needed to feed bytes).
  std::vector<uint8_t> file(10000);
  for (size_t i = 0; i < file.size(); i++) file[i] = (uint8_t)(i * 7 + 3);
  vorbis_streamt* s = (vorbis_streamt*)interfaces.mem->malloc(sizeof(vorbis_streamt));
  ogg_sync_init(&s->syncState);
  s->raw = file.data();
  s->size = 10000;
  s->pos = 0;
  // 10000 = 4096 + 4096 + 1808. Once pos reaches size, every further call returns -1.
  const int expected[] = {4096, 4096, 1808, -1, -1};
  for (int want : expected) EXPECT_EQ(vorbis_nextBlock(s), want);
  // pos advances by each fed count and stops exactly at size.
  EXPECT_EQ(s->pos, 10000);
  // Every byte went to the sync layer once, in order (it has not consumed any yet).
  ASSERT_EQ(s->syncState.fill, 10000);
  EXPECT_EQ(std::memcmp(s->syncState.data, file.data(), file.size()), 0);
  ogg_sync_clear(&s->syncState);
}

TEST_F(Vorbis, StereoFileDecodesWholeAndInChannelOrder) {
  // 66150 frames is 1.5 s at 44100 Hz.
  const int64_t frames = 66150;  // 1.5 s
  vorbis_streamt* s = open(makeOgg({SINE_A, SILENCE}, frames));
  // Channels and rate come from the headers read during initStream, before any audio is decoded.
  EXPECT_EQ(s->info.channels, 2);
  EXPECT_EQ(s->info.rate, 44100);
  std::vector<int16_t> pcm = decodeAll(s);
  EXPECT_EQ((int64_t)pcm.size() / 2, frames);  // nothing lost at the end
  // The left channel is a 0.5-amplitude sine, so its RMS is about 11585, with a tolerance of 600;
  // the right channel is silence.
  EXPECT_NEAR(rms(pcm, 0), 0.5 / std::sqrt(2.0) * 32767, 600);
  EXPECT_LT(rms(pcm, 1), 100);
  // After decodeAll has drained the stream, getBlock reports the end with -1. The buffer is sized
  // to the most frames one call may write.
  EXPECT_EQ(vorbis_getBlock(std::vector<int16_t>(VORBIS_MAX_FRAMES * 2).data(), s), -1);
  vorbis_closeStream(s);
}

TEST_F(Vorbis, MonoPlaysOnBothChannels) {
  const int64_t frames = 30000;
  vorbis_streamt* s = open(makeOgg({SINE_A}, frames));
  std::vector<int16_t> pcm = decodeAll(s);
  ASSERT_EQ((int64_t)pcm.size() / 2, frames);
  // A mono source is written to both output channels, so every left sample must equal its right
  // sample.
  for (int64_t i = 0; i < frames; i++) ASSERT_EQ(pcm[2 * i], pcm[2 * i + 1]) << "frame " << i;
  EXPECT_NEAR(rms(pcm, 0), 0.5 / std::sqrt(2.0) * 32767, 600);
  vorbis_closeStream(s);
}

TEST_F(Vorbis, MoreThanTwoChannelsPlayTheFirstTwo) {
  const int64_t frames = 30000;
  // Left a sine, right silent, the third channel loud noise that must not leak in.
  vorbis_streamt* s = open(makeOgg({SINE_A, SILENCE, NOISE}, frames));
  EXPECT_EQ(s->info.channels, 3);
  std::vector<int16_t> pcm = decodeAll(s);
  ASSERT_EQ((int64_t)pcm.size() / 2, frames);
  EXPECT_NEAR(rms(pcm, 0), 0.5 / std::sqrt(2.0) * 32767, 600);
  // The third channel is dropped rather than mixed in. The bound on the right channel is looser
  // than the stereo test's 100.
  EXPECT_LT(rms(pcm, 1), 300);
  vorbis_closeStream(s);
}

// Loud noise at 0.9 makes big pages that span several 4096-byte feeds. A feed "completes" a page
// when some page end lies in (before, before + fed]. For example, a page ending at byte 9000 is
// completed by a feed that covers 8192..12288.
TEST_F(Vorbis, GetBlockGivesZeroAfterAFeedThatCompletesNoPage) {
  const std::string file = makeOgg({NOISE, NOISE}, 3 * 44100, 0.9f);  // big pages
  const std::vector<size_t> ends = pageEnds(file);
  vorbis_streamt* s = open(file);
  std::vector<int16_t> buf(VORBIS_MAX_FRAMES * 2);
  // Drains whatever the bytes fed during open already allow, so each later getBlock depends only
  // on the next feed.
  while (vorbis_getBlock(buf.data(), s) > 0) {
  }
  int emptyFeeds = 0, pageFeeds = 0;
  for (;;) {
    const size_t before = (size_t)s->pos;
    const int fed = vorbis_nextBlock(s);
    if (fed == -1) break;
    bool completes = false;
    for (size_t e : ends) completes |= e > before && e <= before + (size_t)fed;
    int got = vorbis_getBlock(buf.data(), s);
    if (!completes) {
      // A feed that completes no page leaves nothing new to decode, so getBlock gives 0, which
      // means "feed more". It does not give -1, which would mean the end.
      EXPECT_EQ(got, 0) << "feed ending at " << s->pos;
      emptyFeeds++;
    } else {
      EXPECT_NE(got, 0) << "feed ending at " << s->pos;
      pageFeeds++;
    }
    while (got > 0) got = vorbis_getBlock(buf.data(), s);
  }
  // Both kinds of feed must occur; otherwise the loop above proves nothing.
  EXPECT_GT(emptyFeeds, 0);
  EXPECT_GT(pageFeeds, 0);
  // Once everything is fed and decoded, the end stays at -1 on repeated calls.
  EXPECT_EQ(vorbis_getBlock(buf.data(), s), -1);
  EXPECT_EQ(vorbis_getBlock(buf.data(), s), -1);
  vorbis_closeStream(s);
}

TEST_F(Vorbis, OneGetBlockWritesAtMost32768FramesAndKeepsTheRest) {
  const int64_t frames = 100000;
  const std::string file = makeOgg({SINE_A, SINE_B}, frames);
  vorbis_streamt* s = open(file);
  // Feeds every byte first, so far more than VORBIS_MAX_FRAMES frames are ready for decoding at
  // once.
  while (vorbis_nextBlock(s) != -1) {
  }
  // Every page is in the sync layer now; the output must still stop at the buffer's end.
  const int16_t canary = 0x5A5A;
  // The 64 samples past the limit hold a canary value; any write beyond VORBIS_MAX_FRAMES × 2
  // samples changes one of them.
  std::vector<int16_t> buf(VORBIS_MAX_FRAMES * 2 + 64, canary);
  std::vector<int16_t> all;
  std::vector<int> sizes;
  // The bound of 100 stops the loop if the end were never reported.
  for (int i = 0; i < 100; i++) {
    int got = vorbis_getBlock(buf.data(), s);
    for (size_t k = VORBIS_MAX_FRAMES * 2; k < buf.size(); k++) ASSERT_EQ(buf[k], canary);
    if (got <= 0) {
      // All bytes are already fed, so the first non-positive result must be the end (-1), never 0.
      EXPECT_EQ(got, -1);
      break;
    }
    sizes.push_back(got);
    all.insert(all.end(), buf.begin(), buf.begin() + 2 * got);
  }
  // 100000 frames need at least 4 blocks, because 3 × 32768 = 98304.
  ASSERT_GE(sizes.size(), 4u);
  EXPECT_EQ(sizes[0], VORBIS_MAX_FRAMES);
  EXPECT_EQ(sizes[1], VORBIS_MAX_FRAMES);
  EXPECT_EQ((int64_t)all.size() / 2, frames);

  // The same frames as a stream decoded chunk by chunk.
  vorbis_closeStream(s);
  vorbis_streamt* ref = open(file);
  // Frames held back between calls must come out complete and in order, identical to a decode fed
  // chunk by chunk.
  EXPECT_EQ(decodeAll(ref), all);
  vorbis_closeStream(ref);
}

TEST_F(Vorbis, FileCutInTheMusicPlaysWhatItHasAndEnds) {
  const std::string file = makeOgg({SINE_A, SINE_B}, 3 * 44100);
  // Keeps the first 60% of the bytes. What decodes must be more than 1 s but less than the full 3
  // s.
  vorbis_streamt* s = open(file.substr(0, file.size() * 6 / 10));
  std::vector<int16_t> pcm = decodeAll(s);
  EXPECT_GT(pcm.size() / 2, 44100u);
  EXPECT_LT(pcm.size() / 2, 3u * 44100);
  // This may be 0 or -1, depending on where the cut fell.
  EXPECT_LE(vorbis_getBlock(std::vector<int16_t>(VORBIS_MAX_FRAMES * 2).data(), s), 0);
  EXPECT_EQ(vorbis_nextBlock(s), -1);
  vorbis_closeStream(s);
}

TEST_F(Vorbis, APageOfAnotherStreamDoesNotEndTheMusic) {
  const int64_t frames = 20 * 44100;
  const std::string file = makeOgg({SINE_A, SINE_B}, frames);
  std::vector<size_t> ends = pageEnds(file);
  ASSERT_GT(ends.size(), 8u);
  // A page of another logical stream, flagged as both its first and its last page.
  const std::string foreign = makePage({5}, "hello", 0x02 | 0x04, 0, 77, 0);
  // Inserts the foreign page after the fifth page, well inside the music. The decoder must skip it
  // and still deliver every frame.
  vorbis_streamt* s = open(file.substr(0, ends[4]) + foreign + file.substr(ends[4]));
  std::vector<int16_t> pcm = decodeAll(s);
  EXPECT_EQ((int64_t)pcm.size() / 2, frames);
  vorbis_closeStream(s);
}

// ---- files that cannot be played: a fatal box, shutdown, exit status 255 ------------------

struct badFilet {
  // Also used as the test's name suffix, so it must be unique and a valid identifier.
  const char* name;
  // Builds the file's bytes; it runs in the parent before the death test starts.
  std::string (*make)();
  const char* message;  // regular expression for what the child writes to stderr
};

// A complete short file; its leading pages form the cut and damaged cases below.
static std::string goodFile() { return makeOgg({SINE_A, SINE_B}, 20000); }

// Every case must end the child with status 255 and the given stderr. The empty file first shows
// the loader's unexpected-error box for a size of 0, then the same fatal message as text that is
// not Ogg.
static const badFilet badFiles[] = {
    {"NotOgg", [] { return std::string("This is a text file, not music at all.\n"); },
     "\\[fatal error!\\] Input does not appear to be an Ogg bitstream\\.\n"},
    {"EmptyFile", [] { return std::string(); },
     "\\[unexpected error!\\] size = interfaces\\.file->loadFileToTemp\\(oggfile\\) \\(file "
     "vorbis\\([0-9]+\\)\\) returned 0x0\n\\[fatal error!\\] Input does not appear to be an Ogg bitstream\\.\n"},
    {"OggButNotVorbis", [] { return makePage({5}, "hello", 0x02); },
     "\\[fatal error!\\] This Ogg bitstream does not contain Vorbis audio data\\.\n"},
    {"FirstPageOfUnknownVersion", [] { return makePage({5}, "hello", 0x02, 1); },
     "\\[fatal error!\\] Error reading first page of Ogg bitstream data\\.\n"},
    {"FirstPageWithoutAWholePacket", [] { return makePage({255}, std::string(255, 'v'), 0x02); },
     "\\[fatal error!\\] Error reading initial header packet\\.\n"},
    {"EndsAfterTheFirstPage",
     [] {
       std::string f = goodFile();
       // Only the first page: pageEnds(f)[0] is the offset just past it.
       return f.substr(0, pageEnds(f)[0]);
     },
     "\\[fatal error!\\] The Ogg bitstream ends before its three Vorbis headers\\.\n"},
    {"EndsInsideTheHeaders",
     [] {
       std::string f = goodFile();
       // Stops 200 bytes into what follows the first page, so the headers are incomplete.
       return f.substr(0, pageEnds(f)[0] + 200);
     },
     "\\[fatal error!\\] The Ogg bitstream ends before its three Vorbis headers\\.\n"},
    {"GarbageSecondaryHeaders",
     [] {
       std::string f = goodFile();
       // Keeps the real first page, then appends a made-up page of two 10-byte packets of filler
       // in place of the secondary headers.
       return f.substr(0, pageEnds(f)[0]) + makePage({10, 10}, std::string(20, '\x33'), 0, 0, 4242, 1);
     },
     "\\[fatal error!\\] Corrupt secondary header\\.  Exiting\\.\n"},
};

class VorbisBadFile : public ::testing::TestWithParam<badFilet> {};

// The child sets up its own interfaces and memory and sends message boxes to stderr. If initStream
// ever returns, the child prints a line and exits with 0, which fails the expected 255.
TEST_P(VorbisBadFile, IsFatalWithItsMessage) {
  const badFilet& c = GetParam();
  TempDataDir dir;
  // The file is written before the child runs, so the child finds it in the working directory.
  dir.write("bad.ogg", c.make());
  EXPECT_EXIT(
      {
        getInterfaces();
        interfaces.mem->init(8 << 20);
        plat_setMessageBoxHook(testsupport::boxToStderr);
        vorbis_initStream("bad.ogg");
        std::fputs("initStream returned\n", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(255), c.message);
}

// A missing file is reported by the loader (the "returned 0x0" box), then fails with the same
// fatal message as an empty file.
TEST(VorbisMissingFile, IsReportedThenFatal) {
  TempDataDir dir;
  EXPECT_EXIT(
      {
        getInterfaces();
        interfaces.mem->init(8 << 20);
        plat_setMessageBoxHook(testsupport::boxToStderr);
        vorbis_initStream("nothere.ogg");
        std::exit(0);
      },
      ::testing::ExitedWithCode(255),
      "returned 0x0\n\\[fatal error!\\] Input does not appear to be an Ogg bitstream\\.\n");
}

// Each case's name becomes its test name, e.g. Files/VorbisBadFile.IsFatalWithItsMessage/NotOgg.
INSTANTIATE_TEST_SUITE_P(Files, VorbisBadFile, ::testing::ValuesIn(badFiles),
                         [](const ::testing::TestParamInfo<badFilet>& info) { return std::string(info.param.name); });
