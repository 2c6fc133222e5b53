// The effects manager: effects run by name with the address of interfaces, exact names, an empty
// list, a missing plug-in or export, a run before init; and the sample plug-in's two effects
// drawn by effectview.
#include "effects/effects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "common/png.h"
#include "core/interfaces.h"
#include "platform/platform.h"
#include "support/command.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Puts the test plug-in of the given kind beside the program as effects.so (none: removes it).
void usePlugin(const char* kind) {
  const fs::path dir = plat_exeDir();
  std::error_code ec;
  fs::remove(dir / "effects.so", ec);
  if (kind) fs::copy_file(dir / (std::string("testeffects_") + kind + ".so"), dir / "effects.so");
}

struct Seen {
  interfacest* address[2] = {nullptr, nullptr};
  int calls[2] = {0, 0};
};

// What the loaded plug-in's effects recorded (through a second handle on the same library).
Seen seen() {
  Seen s;
  void* lib = plat_loadLibrary("effects.dll");
  EXPECT_NE(lib, nullptr);
  if (!lib) return s;
  auto get = reinterpret_cast<void (*)(interfacest**, int*)>(plat_getProcAddress(lib, "testEffectsSeen"));
  EXPECT_NE(get, nullptr);
  if (get) get(s.address, s.calls);
  plat_freeLibrary(lib);
  return s;
}

const effect_Interfacet* effects() { return effect_getInterface(); }

TEST(Effects, TheSecondOfTwoRunsByNameWithTheAddressOfInterfaces) {
  testsupport::BoxRecorder boxes;
  usePlugin("two");
  EXPECT_EQ(effects()->init(), 0x1234);  // what queryEffects returned
  effects()->run("second");
  Seen s = seen();
  EXPECT_EQ(s.calls[0], 0);
  EXPECT_EQ(s.calls[1], 1);
  EXPECT_EQ(s.address[1], &interfaces);
  effects()->run("first");
  s = seen();
  EXPECT_EQ(s.calls[0], 1);
  EXPECT_EQ(s.address[0], &interfaces);
  EXPECT_TRUE(boxes.all().empty());
  // An entry without a function is reported, not called.
  effects()->run("norun");
  ASSERT_EQ(boxes.all().size(), 1u);
  EXPECT_EQ(boxes.all()[0].text, "effect \"norun\" has no run function in the effects library\n");
  EXPECT_NE(effects()->free(), 0);
  EXPECT_EQ(effects()->free(), 0);  // nothing left to unload
  usePlugin(nullptr);
}

TEST(Effects, NamesAreComparedExactly) {
  testsupport::BoxRecorder boxes;
  usePlugin("two");
  effects()->init();
  const char* const wrong[] = {"Second", "secon", "second ", "seconds", ""};
  for (const char* name : wrong) effects()->run(name);
  Seen s = seen();
  EXPECT_EQ(s.calls[0] + s.calls[1], 0);
  ASSERT_EQ(boxes.all().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(boxes.all()[i].caption, "unexpected error!");
    EXPECT_EQ(boxes.all()[i].text, std::string("effect \"") + wrong[i] + "\" not found!");
  }
  effects()->free();
  usePlugin(nullptr);
}

TEST(Effects, AnEmptyListFindsNothing) {
  testsupport::BoxRecorder boxes;
  usePlugin("empty");
  EXPECT_EQ(effects()->init(), 7);
  effects()->run("first");
  effects()->run("plasma");
  ASSERT_EQ(boxes.all().size(), 2u);
  EXPECT_EQ(boxes.all()[0].text, "effect \"first\" not found!");
  EXPECT_EQ(boxes.all()[1].text, "effect \"plasma\" not found!");
  effects()->free();
  usePlugin(nullptr);
}

// What is left open: no plug-in, a plug-in without "queryEffects", a run before init or after
// free. Each is reported and nothing runs.
TEST(Effects, MissingPluginOrExportReportsAndRunsNothing) {
  testsupport::BoxRecorder boxes;
  usePlugin(nullptr);
  EXPECT_EQ(effects()->init(), 0);
  ASSERT_EQ(boxes.all().size(), 1u);
  EXPECT_NE(boxes.all()[0].text.find("effects.dll"), std::string::npos) << boxes.all()[0].text;
  EXPECT_NE(boxes.all()[0].text.find("cannot be loaded"), std::string::npos) << boxes.all()[0].text;
  effects()->run("first");
  ASSERT_EQ(boxes.all().size(), 2u);
  EXPECT_EQ(boxes.all()[1].text, "effect \"first\" cannot run: no effects library is loaded\n");
  EXPECT_EQ(effects()->free(), 0);

  usePlugin("noquery");
  EXPECT_EQ(effects()->init(), 0);
  ASSERT_EQ(boxes.all().size(), 3u);
  EXPECT_NE(boxes.all()[2].text.find("\"queryEffects\""), std::string::npos) << boxes.all()[2].text;
  effects()->run("first");
  EXPECT_EQ(boxes.all().size(), 4u);
  EXPECT_EQ(effects()->free(), 0);

  // After free, the list is gone with the library.
  usePlugin("two");
  effects()->init();
  effects()->free();
  effects()->run("first");
  EXPECT_EQ(boxes.all().size(), 5u);
  usePlugin(nullptr);
}

#ifdef EFFECTVIEW_EXE
// The sample plug-in's effects draw real pictures: the grabbed frame has many colours.
TEST(SampleEffects, PlasmaAndStarfieldDrawThroughTheRenderer) {
  for (const char* name : {"plasma", "starfield"}) {
    const std::string png = ::testing::TempDir() + "/effect-" + name + ".png";
    std::string out;
    int rc = testsupport::runCommand(std::string(EFFECTVIEW_EXE) + " --frames 5 --grab " + png + " " + name + " 2>&1",
                                     out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(std::string(name) + ": 5 frames"), std::string::npos) << out;
    tools::rastert picture;
    std::string error;
    ASSERT_TRUE(tools::readPng(png, 3, &picture, &error)) << error;
    std::set<uint32_t> colours;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) {
        const uint8_t* p = picture.pixel(x, y);
        colours.insert(p[0] | p[1] << 8 | p[2] << 16);
      }
    EXPECT_GT(colours.size(), 20u) << name;
    std::remove(png.c_str());
  }
}

TEST(SampleEffects, UnknownNameIsReportedWithStatusOne) {
  std::string out;
  int rc = testsupport::runCommand(std::string(EFFECTVIEW_EXE) + " --frames 2 Plasma 2>&1", out);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("effect \"Plasma\" not found!"), std::string::npos) << out;
  rc = testsupport::runCommand(std::string(EFFECTVIEW_EXE) + " --help", out);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("usage: effectview"), std::string::npos) << out;
}
#endif

}  // namespace
