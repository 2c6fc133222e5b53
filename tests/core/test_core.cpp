// Core: error reports and guards, start-up and shutdown order, tables, thread registry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "crash/crash.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "files/files.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "support/testsupport.h"
#include "system/startup.h"
#include "video/video.h"

using testsupport::BoxRecorder;

// error_fail formats its arguments printf-style and shows them in one box captioned "unexpected
// error!", then returns to the caller, so the recorded box can be checked afterwards.
TEST(Error, FailFormatsAndReturns) {
  BoxRecorder boxes;
  error_fail("Error 0x%x in %s (file %s(%d))\n", 0x1234u, "thing()", "unit", 42);
  ASSERT_EQ(boxes.all().size(), 1u);
  EXPECT_EQ(boxes.all()[0].caption, "unexpected error!");
  EXPECT_EQ(boxes.all()[0].text, "Error 0x1234 in thing() (file unit(42))\n");
}

// The formatted text would be 2004 characters long; only the first 511 reach the box, so the
// "tail" argument past the cut never appears.
TEST(Error, LongMessagesAreCutTo511Characters) {
  BoxRecorder boxes;
  std::string longArg(2000, 'x');
  error_fail("%s%s", longArg.c_str(), "tail");
  ASSERT_EQ(boxes.all().size(), 1u);
  EXPECT_EQ(boxes.all()[0].text, std::string(511, 'x'));
}

static int zeroResult() { return 0; }
static int codeResult() { return 0x57; }

TEST(Error, GuardMessageShapes) {
  BoxRecorder boxes;
  // The guard macros take the file line from their own __LINE__, so the expected number is
  // captured on the line just above each call.
  int line1 = __LINE__ + 1;
  // GUARD_NZ_FAIL reports when its expression yields zero and passes the line before the value to
  // the format; either way it hands back the expression's value, here 0.
  int r = GUARD_NZ_FAIL(zeroResult(), "(int)zeroResult() (file core(%d)) returned 0x%x\n");
  EXPECT_EQ(r, 0);
  int line2 = __LINE__ + 1;
  // GUARD_Z_FAIL reports when its expression is nonzero and passes the value before the line, the
  // reverse of GUARD_NZ_FAIL; 0x57 comes back unchanged.
  int c = GUARD_Z_FAIL(codeResult(), "Error 0x%x in codeResult() (file core(%d))\n");
  EXPECT_EQ(c, 0x57);
  // The _AT form takes the line from its first argument, so 413 appears in place of this file's
  // line.
  GUARD_NZ_FAIL_AT(413, zeroResult(), "x (file zintra(%d)) returned 0x%x\n");
  // Guards that hold report nothing.
  GUARD_NZ_FAIL(1, "never (file core(%d)) returned 0x%x\n");
  GUARD_Z_FAIL(0, "never 0x%x (file core(%d))\n");
  // The three failing guards above produce exactly three boxes; the two holding guards add none.
  ASSERT_EQ(boxes.all().size(), 3u);
  EXPECT_EQ(boxes.all()[0].text, "(int)zeroResult() (file core(" + std::to_string(line1) + ")) returned 0x0\n");
  EXPECT_EQ(boxes.all()[1].text, "Error 0x57 in codeResult() (file core(" + std::to_string(line2) + "))\n");
  EXPECT_EQ(boxes.all()[2].text, "x (file zintra(413)) returned 0x0\n");
}

// Stand-ins for two modules whose stop slots report, so a child process shows the order in
// which freeSystem ran; they are put in before start-up like any replacement table.
static void tracedMallocStop() {
  // Writes a marker and then forwards to the module's own stop, so shutdown still happens and
  // stderr records the order.
  std::fputs("<stop malloc>", stderr);
  malloc_getInterface()->freeSystem();
}
static void tracedMemStop() {
  std::fputs("<stop mem>", stderr);
  mem_getInterface()->free();
}
static void tracedSoundStop() {
  std::fputs("<stop sound>", stderr);
  ssab_getInterface()->freeSystem();
}
static void tracedVideoStop() {
  std::fputs("<stop video>", stderr);
  video_getInterface()->freeSystem();
}
static void traceStops() {
  // The copies are static because interfaces_replace keeps the pointers it is given and later
  // gatherings return them long after this function has ended; each copy differs from the module's
  // table only in its stop slot.
  static malloc_Interfacet malloc = *malloc_getInterface();
  malloc.freeSystem = tracedMallocStop;
  static mem_Interfacet mem = *mem_getInterface();
  mem.free = tracedMemStop;
  static ssab_Interfacet sound = *ssab_getInterface();
  sound.freeSystem = tracedSoundStop;
  static video_Interfacet video = *video_getInterface();
  video.freeSystem = tracedVideoStop;
  // Slots left null here are filled from each module's own table when the record is gathered.
  interfacest standIns = {};
  standIns.malloc = &malloc;
  standIns.mem = &mem;
  standIns.ssab = &sound;
  standIns.video = &video;
  interfaces_replace(&standIns);
}

// Only heapSize varies between callers; a null fileParam is passed through to initSystem.
static void startSystem(int heapSize) {
  systemParamst params;
  params.heapSize = heapSize;
  params.fileParam = nullptr;
  initSystem(&params);
}

// The expected stderr holds the fatal box first, then the stops in the order sound, video, malloc,
// mem, and the process ends with code 255 instead of returning.
TEST(ErrorDeath, FatalShowsBoxRunsFreeSystemAndExits255) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        traceStops();
        startSystem(1 << 20);
        error_fatal("bad thing %d\n", 7);
      },
      ::testing::ExitedWithCode(255), "\\[fatal error!\\] bad thing 7\n<stop sound><stop video><stop malloc><stop mem>");
}

// A negative size makes the heap allocation in memsys return 0; that guard is fatal, so the stops
// run and the process exits inside initSystem, which the $ anchor checks by forbidding the later
// text.
TEST(ErrorDeath, HeapThatCannotBeTakenStopsEverythingStarted) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        traceStops();
        startSystem(-5);
        std::fputs("initSystem returned", stderr);
      },
      ::testing::ExitedWithCode(255),
      "\\[fatal error!\\] \\(int\\)\\(start = heap = GlobalAlloc\\(GMEM_FIXED,heapSize\\)\\) \\(file "
      "memsys\\([0-9]+\\)\\) returned 0x0\n<stop sound><stop video><stop malloc><stop mem>$");
}

// One byte more than the 4096-byte heap is requested, which is reported as "heap overflow!" and
// stops the system like any other fatal error.
TEST(ErrorDeath, HeapOverflowAfterStartUpStopsTheSystem) {
  EXPECT_EXIT(
      {
        plat_setMessageBoxHook(testsupport::boxToStderr);
        traceStops();
        startSystem(4096);
        interfaces.mem->malloc(4097);
      },
      ::testing::ExitedWithCode(255), "\\[fatal error!\\] heap overflow!<stop sound><stop video><stop malloc><stop mem>");
}

TEST(Core, StartAndStopLeaveKyrAndTimeAlone) {
  // Zeroing the record first shows that initSystem itself fills the module slots.
  std::memset(&interfaces, 0, sizeof interfaces);
  systemParamst params = {1 << 20, nullptr};
  interfacest* r = initSystem(&params);
  EXPECT_EQ(r, &interfaces);
  EXPECT_EQ(interfaces.kyr, nullptr);
  EXPECT_EQ(interfaces.time, 0.0f);
  EXPECT_EQ(interfaces.mem, mem_getInterface());
  EXPECT_EQ(interfaces.file, file_getInterface());
  EXPECT_EQ(interfaces.malloc, malloc_getInterface());
  EXPECT_EQ(interfaces.log, log_getInterface());
  EXPECT_NE(interfaces.mem->temparea, nullptr);
  freeSystem();
  // freeSystem does not clear the record.
  EXPECT_EQ(interfaces.mem, mem_getInterface());
}

// freeSystem must accept both a zeroed record and gathered tables whose modules were never
// started, showing no box in either case.
TEST(Core, FreeSystemWithoutStartIsHarmless) {
  BoxRecorder boxes;
  std::memset(&interfaces, 0, sizeof interfaces);
  freeSystem();
  getInterfaces();
  freeSystem();  // tables set, modules never started
  EXPECT_TRUE(boxes.all().empty());
}

// A stand-in table put in before start-up is what getInterfaces gathers (and keeps gathering)
// in place of the module's own; kyr and time are never taken; null goes back to the modules.
TEST(Core, ReplacementTablesStandInForModules) {
  static const log_Interfacet quietLog = {log_initSystem, log_freeSystem, log_addLine};
  static const renderert* const noRenderer = nullptr;
  interfacest standIns = {};
  standIns.log = &quietLog;
  // kyr is given a non-null value and time 9.0 so the checks below can show that gathering ignores
  // both fields of a replacement.
  standIns.kyr = reinterpret_cast<const renderert*>(&noRenderer);
  standIns.time = 9.0f;
  std::memset(&interfaces, 0, sizeof interfaces);
  interfaces_replace(&standIns);
  EXPECT_EQ(interfaces.log, &quietLog);  // at once
  getInterfaces();
  EXPECT_EQ(interfaces.log, &quietLog);  // and at every gathering
  EXPECT_EQ(interfaces.mem, mem_getInterface());
  EXPECT_EQ(interfaces.kyr, nullptr);
  EXPECT_EQ(interfaces.time, 0.0f);
  interfaces_replace(nullptr);
  getInterfaces();
  EXPECT_EQ(interfaces.log, log_getInterface());
}

// Slot order is the contract: a caller indexing by number reaches the named operation.
TEST(Core, TableSlotOrder) {
  getInterfaces();
  // Reading a table as an array of pointers checks slot positions: index 0 of the mem table is
  // mem_init, index 2 mem_malloc and index 6 mem_copyFromTemp.
  void* const* mem = reinterpret_cast<void* const*>(interfaces.mem);
  EXPECT_EQ(mem[0], (void*)mem_init);
  EXPECT_EQ(mem[2], (void*)mem_malloc);
  EXPECT_EQ(mem[6], (void*)mem_copyFromTemp);
  void* const* file = reinterpret_cast<void* const*>(interfaces.file);
  EXPECT_EQ(file[2], (void*)file_loadFileToTemp);
  void* const* mal = reinterpret_cast<void* const*>(interfaces.malloc);
  EXPECT_EQ(mal[2], (void*)malloc_malloc);
  EXPECT_EQ(mal[3], (void*)malloc_free);
  void* const* log = reinterpret_cast<void* const*>(interfaces.log);
  EXPECT_EQ(log[2], (void*)log_addLine);
  // Field order of the record.
  EXPECT_EQ(offsetof(interfacest, mem), 0u);
  // Measured in pointers, kyr is the sixth field, math the twelfth and time follows at the
  // thirteenth; code that reaches fields by position depends on this layout.
  EXPECT_EQ(offsetof(interfacest, kyr), 5 * sizeof(void*));
  EXPECT_EQ(offsetof(interfacest, math), 11 * sizeof(void*));
  EXPECT_EQ(offsetof(interfacest, time), 12 * sizeof(void*));
  // Get-interface functions always answer the same table.
  EXPECT_EQ(mem_getInterface(), mem_getInterface());
}

// After init, one line and free, no demosystem.log may exist in the current directory.
TEST(Log, DiscardsEverythingAndWritesNoFile) {
  testsupport::TempDataDir dir;
  const log_Interfacet* log = log_getInterface();
  log->initSystem("demosystem.log");
  log->addLine("anything\n");
  log->freeSystem();
  EXPECT_NE(access("demosystem.log", F_OK), 0);
}

// Callback for disasm_forEachThread; user is the std::set to fill, so the result does not depend
// on the order of the list.
static void collectNames(const threadInfot* t, void* user) {
  static_cast<std::set<std::string>*>(user)->insert(t->name);
}

TEST(ThreadRegistry, ThreadsRegisterAndUnregister) {
  // disasm_init registers the calling thread as "Main thread", as the expected sets below show.
  disasm_init();
  std::atomic<int> stage{0};
  // The stage counter steps from 0 to 3 so the main thread reads the registry while the worker is
  // registered (stage 1) and again after it has removed itself (stage 3).
  std::thread worker([&] {
    disasm_addThread("Sound Thread");
    stage = 1;
    while (stage != 2) std::this_thread::yield();
    disasm_removeThread();
    disasm_removeThread();  // a second removal does nothing
    stage = 3;
  });
  while (stage != 1) std::this_thread::yield();
  std::set<std::string> names;
  disasm_forEachThread(collectNames, &names);
  EXPECT_EQ(names, (std::set<std::string>{"Main thread", "Sound Thread"}));
  stage = 2;
  while (stage != 3) std::this_thread::yield();
  worker.join();
  names.clear();
  disasm_forEachThread(collectNames, &names);
  EXPECT_EQ(names, (std::set<std::string>{"Main thread"}));
  // After disasm_free the registry lists no thread at all, not even the main one.
  disasm_free();
  names.clear();
  disasm_forEachThread(collectNames, &names);
  EXPECT_TRUE(names.empty());
}

TEST(ThreadRegistry, AThreadThatEndsWhileRegisteredLeavesTheList) {
  disasm_init();
  // The thread ends without calling disasm_removeThread, yet its record is gone from the list once
  // it has been joined.
  std::thread([] { disasm_addThread("Sound Thread"); }).join();
  std::set<std::string> names;
  disasm_forEachThread(collectNames, &names);
  EXPECT_EQ(names, (std::set<std::string>{"Main thread"}));
  disasm_free();  // unlinking the main thread touches only live records
  names.clear();
  disasm_forEachThread(collectNames, &names);
  EXPECT_TRUE(names.empty());
}
