// Main program and scene loop, run against fake module tables that record what happens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "system/mainprog.h"
#include "platform/platform.h"
#include "player/zintra.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "sound/vorbis.h"
#include "video/video.h"

namespace {

// What the fakes saw, in order.
std::vector<std::string> events;
// Stream times handed out by getStreamTime, one per call; the last repeats.
std::vector<double> streamTimes;
size_t streamCall;
// Per document: the frames passed to showDZN, and the frame from which it reports the end.
struct FakeDoc {
  const char* name;
  float endAfter;  // showDZN returns 1 when frame > endAfter
  std::vector<float> frames;
};
FakeDoc docs[3];
int closeAfterShows;  // the window is closed after this many showFrame calls (-1: never)
int shows;
bool quit;
int escapeOnShow;  // Escape goes down (and stays down) at this showFrame call (-1: never)
int escapeTapOnShow;  // Escape is tapped (down and up) at this showFrame call

designt* docPtr(int i) { return reinterpret_cast<designt*>(&docs[i]); }

int fakeSetMode(int w, int h, int bpp, int fs, int r) {
  events.push_back("setMode " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(bpp) + " " +
                   std::to_string(fs) + " " + std::to_string(r));
  return 0;
}
void fakeSetCaption(const char* t) { events.push_back(std::string("caption ") + t); }
void fakeShowFrame() {
  ++shows;
  events.push_back("show");
  if (shows == escapeOnShow) plat_keyEvent(VK_ESCAPE, true);
  if (shows == escapeTapOnShow) {
    plat_keyEvent(VK_ESCAPE, true);
    plat_keyEvent(VK_ESCAPE, false);
  }
  if (shows == closeAfterShows) quit = true;
}
int fakeDone() { return quit ? 1 : 0; }
void fakeClear() { events.push_back("clear"); }

// The fake documents stand behind the player's document pointers.
FakeDoc* fakeDoc(designt* d) {
  void* p = d;
  return static_cast<FakeDoc*>(p);
}

designt* fakeLoad(const char* name) {
  events.push_back(std::string("load ") + name);
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(docs[i].name, name) == 0) return docPtr(i);
  return nullptr;
}
void fakePrepare(designt* d) { events.push_back(std::string("prepare ") + fakeDoc(d)->name); }
int fakeShowDZN(designt* d, float frame) {
  FakeDoc* doc = fakeDoc(d);
  doc->frames.push_back(frame);
  events.push_back(std::string("draw ") + doc->name);
  return frame > doc->endAfter ? 1 : 0;
}

vorbis_streamt* fakeInitStream(const char* name) {
  events.push_back(std::string("ogg ") + name);
  return reinterpret_cast<vorbis_streamt*>(&docs[0]);
}
void fakeCloseStream(vorbis_streamt*) { events.push_back("ogg closed"); }
ssab_streamt* fakeStart(vorbis_streamt*) {
  events.push_back("music");
  return reinterpret_cast<ssab_streamt*>(&docs[1]);
}
void fakeStop(ssab_streamt*) { events.push_back("music stopped"); }
double fakeStreamTime(ssab_streamt*) {
  double t = streamTimes.empty() ? 0.0 : streamTimes[std::min(streamCall, streamTimes.size() - 1)];
  ++streamCall;
  return t;
}

video_Interfacet fakeVideo;
renderert fakeKyr;
zintra_Interfacet fakeZintra;
vorbis_Interfacet fakeVorbis;
ssab_Interfacet fakeSsab;

class MainProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    streamTimes.clear();
    streamCall = 0;
    docs[0] = {"scene1.dzn", 1e9f, {}};
    docs[1] = {"scene2.dzn", 1e9f, {}};
    docs[2] = {"scene3.dzn", 1e9f, {}};
    closeAfterShows = -1;
    escapeOnShow = -1;
    escapeTapOnShow = -1;
    shows = 0;
    quit = false;
    plat_resetKeys();
    std::memset(&interfaces, 0, sizeof interfaces);
    std::memset(&fakeVideo, 0, sizeof fakeVideo);
    std::memset(&fakeKyr, 0, sizeof fakeKyr);
    fakeVideo.setMode = fakeSetMode;
    fakeVideo.setCaption = fakeSetCaption;
    fakeVideo.showFrame = fakeShowFrame;
    fakeVideo.done = fakeDone;
    fakeKyr.ClearBuffer = fakeClear;
    fakeZintra.loadDZN = fakeLoad;
    fakeZintra.prepareDZN = fakePrepare;
    fakeZintra.showDZN = fakeShowDZN;
    std::memset(&fakeVorbis, 0, sizeof fakeVorbis);
    fakeVorbis.initStream = fakeInitStream;
    fakeVorbis.closeStream = fakeCloseStream;
    std::memset(&fakeSsab, 0, sizeof fakeSsab);
    fakeSsab.startStream = fakeStart;
    fakeSsab.stopStream = fakeStop;
    fakeSsab.getStreamTime = fakeStreamTime;
    interfaces.video = &fakeVideo;
    interfaces.kyr = &fakeKyr;
    interfaces.zintra = &fakeZintra;
    interfaces.vorbis = &fakeVorbis;
    interfaces.ssab = &fakeSsab;
  }
  void TearDown() override { plat_resetKeys(); }

  static int count(const std::string& e) {
    int n = 0;
    for (const auto& x : events) n += x == e;
    return n;
  }
};

TEST_F(MainProgram, SequenceLoadsEverythingBeforeTheMusicStarts) {
  docs[0].endAfter = docs[1].endAfter = docs[2].endAfter = -1.0f;  // every scene ends at once
  main_playShow();
  std::vector<std::string> expected = {
      "setMode 640 480 32 1 32", "caption VELSPIRE",  "load scene1.dzn", "prepare scene1.dzn",
      "load scene2.dzn",         "prepare scene2.dzn", "load scene3.dzn", "prepare scene3.dzn",
      "ogg velspire.ogg",        "music",
      "clear", "draw scene1.dzn", "clear", "draw scene2.dzn", "clear", "draw scene3.dzn",
      "music stopped", "ogg closed"};
  EXPECT_EQ(events, expected);
}

TEST_F(MainProgram, FramesFollowTheStreamClockFromEachScenesStart) {
  // Scene start read at 10.0; then each frame reads the clock once.
  streamTimes = {10.0, 10.1, 10.2, 10.5};
  docs[0].endAfter = 10.0f;  // ends when the frame passes 10
  main_scene1();
  ASSERT_EQ(docs[0].frames.size(), 4u);
  EXPECT_EQ(docs[0].frames[0], 0.0f);  // the first frame is 0.0, drawn before the clock is read
  EXPECT_NEAR(docs[0].frames[1], 2.5f, 1e-3f);  // fractional: 0.1 s is frame 2.5
  EXPECT_NEAR(docs[0].frames[2], 5.0f, 1e-3f);
  EXPECT_NEAR(docs[0].frames[3], 12.5f, 1e-3f);
  EXPECT_EQ(count("show"), 3);  // the call that reported the end showed nothing
  EXPECT_NEAR(interfaces.time, 0.5f, 1e-6f);
}

TEST_F(MainProgram, NextSceneStartsWhereThePreviousEnded) {
  // scene1: start 0.0, frames at 0, 0.2 (=5), 0.6 (=15 > 12 ends); scene2 starts at 0.6.
  streamTimes = {0.0, 0.2, 0.6, 0.6, 0.7, 0.8};
  design1 = docPtr(0);
  design2 = docPtr(1);
  docs[0].endAfter = 12.0f;
  docs[1].endAfter = 4.0f;
  main_scene1();
  main_scene2();
  ASSERT_EQ(docs[1].frames.size(), 3u);
  EXPECT_EQ(docs[1].frames[0], 0.0f);
  EXPECT_NEAR(docs[1].frames[1], 2.5f, 1e-3f);
  EXPECT_NEAR(docs[1].frames[2], 5.0f, 1e-3f);
}

TEST_F(MainProgram, DocumentEndingOnFrameZeroShowsNothing) {
  design1 = docPtr(0);
  docs[0].endAfter = -1.0f;
  main_scene1();
  EXPECT_EQ(docs[0].frames, std::vector<float>{0.0f});
  EXPECT_EQ(count("show"), 0);
}

TEST_F(MainProgram, EscapeTapEndsOnlyTheCurrentScene) {
  design1 = docPtr(0);
  design2 = docPtr(1);
  docs[1].endAfter = 1.0f;
  streamTimes = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  escapeTapOnShow = 2;  // pressed and released while scene 1 plays
  main_scene1();
  EXPECT_EQ(docs[0].frames.size(), 2u);
  main_scene2();
  EXPECT_GE(docs[1].frames.size(), 1u);  // scene 2 plays: the tap was consumed by scene 1
}

TEST_F(MainProgram, EscapeHeldEndsEveryRemainingScene) {
  streamTimes = {0.0, 0.1, 0.2};
  escapeOnShow = 1;
  main_playShow();
  EXPECT_EQ(docs[0].frames.size(), 1u);
  EXPECT_TRUE(docs[1].frames.empty());
  EXPECT_TRUE(docs[2].frames.empty());
  EXPECT_EQ(events.back(), "ogg closed");
}

TEST_F(MainProgram, WindowCloseDuringSceneOneEndsTheShow) {
  streamTimes = {0.0, 0.1, 0.2, 0.3};
  closeAfterShows = 2;
  main_playShow();
  EXPECT_EQ(docs[0].frames.size(), 2u);
  EXPECT_TRUE(docs[1].frames.empty());
  EXPECT_TRUE(docs[2].frames.empty());
  EXPECT_EQ(count("music stopped"), 1);
  EXPECT_EQ(events.back(), "ogg closed");
}

}  // namespace
