// Crash handler end to end: crashvictim fails in each way a program can, with no display, in a
// directory of its own; each run must end with status 255 after exactly one report on
// standard error, and crashinfo.txt beside the program must hold the same report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/testsupport.h"

namespace {

using testsupport::readFile;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

struct VictimRun {
  int status = -1;
  std::string err;     // standard error
  std::string file;    // crashinfo.txt
  bool fileExists = false;
};

// Copies the victim and its routine table into a fresh directory and runs it there.
VictimRun runVictim(const std::string& kind) {
  char tmpl[] = "/tmp/zorvan-crash-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string out;
  testsupport::runCommand("cp '" VICTIM_PATH "' '" VICTIM_PATH ".dbg' '" + dir + "/'", out);
  VictimRun r;
  r.status = testsupport::runCommand("env -u DISPLAY -u WAYLAND_DISPLAY '" + dir +
                                         "/crashvictim' " + kind + " 2>'" + dir +
                                         "/stderr.txt' >/dev/null",
                                     out);
  r.err = readFile(dir + "/stderr.txt");
  r.fileExists = access((dir + "/crashinfo.txt").c_str(), F_OK) == 0;
  r.file = readFile(dir + "/crashinfo.txt");
  testsupport::runCommand("rm -rf '" + dir + "'", out);
  return r;
}

// The lines of the report, split at CR LF.
std::vector<std::string> lines(const std::string& report) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = report.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(report.substr(at, end - at));
  return out;
}

struct FaultCase {
  const char* kind;
  const char* reason;       // the "Crash reason: " line's text
  const char* faultInsn;    // the mnemonic on the line marked as the fault
  const char* function;     // the routine the call stack must name
  const char* thread;       // a thread the report must list
};

const FaultCase CASES[] = {
    {"nullread", "Access Violation", "mov", "victim_nullRead", "Main thread"},
    {"nullwrite", "Access Violation", "mov", "victim_nullWrite", "Main thread"},
    {"jump0", "Access Violation", "add", "victim_jumpToZero", "Main thread"},
    {"ud2", "Illegal instruction", "ud2", "victim_ud2", "Main thread"},
    {"int3", "Breakpoint", "int3", "victim_int3", "Main thread"},
    {"divide", "Integer Divide-by-Zero", "idiv", "victim_divide", "Main thread"},
    {"abort", "unknown exception 0xe0000006", "", "victim_abort", "Main thread"},
    {"overflow", "Access Violation", "", "victim_recurse", "Main thread"},
    {"thread", "Access Violation", "mov", "victim_workerFault", "Render Worker"},
    {"twothreads", "Access Violation", "mov", "victim_workerFault", "Worker A"},
};

class CrashChild : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashChild, WritesExactlyOneReportAndEnds) {
  const FaultCase& c = GetParam();
  VictimRun r = runVictim(c.kind);
  EXPECT_EQ(r.status, 255);
  ASSERT_EQ(count(r.err, "RuruViru crash report -- build 13720\r\n"), 1u) << r.err;
  ASSERT_TRUE(r.fileExists);
  EXPECT_EQ(r.file, r.err);
  std::vector<std::string> l = lines(r.file);
  ASSERT_GT(l.size(), 40u);
  EXPECT_EQ(l[1], "--------------------------------------");
  EXPECT_EQ(l[3], "Disassembly:");
  EXPECT_EQ(l.back(), "-- End of report");

  // Exactly one line is marked, and it holds the faulting instruction.
  ASSERT_EQ(count(r.file, "      <-- FAULT"), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.file, m, std::regex("([0-9a-f]{16}): ([a-z0-9]+)\t[^\r\n]*      <-- FAULT\r\n")));
  if (*c.faultInsn) {
    EXPECT_EQ(m[2].str(), c.faultInsn);
  }

  EXPECT_EQ(count(r.file, "\r\nCrash reason: " + std::string(c.reason) + "\r\n"), 1u);
  for (const char* reg : {"RAX = ", "RBX = ", "DS:RSI = 0000:", "SS:RSP = ", "CS:RIP = 0033:",
                          "R15 = ", "RFLAGS = ", "MM7 = "})
    EXPECT_NE(r.file.find(std::string("\r\n") + reg), std::string::npos) << reg;
  EXPECT_NE(r.file.find("\r\nLinux "), std::string::npos);

  EXPECT_TRUE(std::regex_search(r.file, std::regex(std::string("\r\nThread [0-9a-f]{8} \\(") +
                                                   c.thread + "\\)\r\n")));
  // A call-stack line names the routine: "address: name".
  EXPECT_TRUE(std::regex_search(
      r.file, std::regex(std::string("\r\n[0-9a-f]{16}: ") + c.function + "\r\n")))
      << r.file;
  // The call stack never runs past 100 lines.
  size_t stackLines = 0;
  bool inStack = false;
  for (size_t i = 0; i < l.size(); i++) {
    if (std::regex_match(l[i], std::regex("[0-9a-f]{16}: [^\t]*")) && l[i].find("\n") == std::string::npos) {
      inStack = true;
      stackLines++;
    } else if (inStack && l[i].empty()) {
      break;
    }
  }
  EXPECT_LE(stackLines, 100u);
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashChild, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.kind); });

TEST(CrashChildDetails, TheBreakpointLineIsTheInt3Itself) {
  VictimRun r = runVictim("int3");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.file, m, std::regex("([0-9a-f]{16}): int3\t      <-- FAULT\r\n")));
  std::smatch rip;
  ASSERT_TRUE(std::regex_search(r.file, rip, std::regex("CS:RIP = 0033:([0-9a-f]{16})")));
  EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16) + 1, std::stoull(rip[1].str(), nullptr, 16));
}

TEST(CrashChildDetails, ThreadsAreListedWithUnknownForANullName) {
  VictimRun r = runVictim("thread");
  EXPECT_TRUE(std::regex_search(r.file, std::regex("\r\nThread [0-9a-f]{8} \\(Main thread\\)\r\n")));
  EXPECT_TRUE(std::regex_search(r.file, std::regex("\r\nThread [0-9a-f]{8} \\(unknown\\)\r\n")));
  EXPECT_TRUE(std::regex_search(r.file, std::regex("\r\nThread [0-9a-f]{8} \\(Render Worker\\)\r\n")));
}

TEST(CrashChildDetails, TwoThreadsFaultingAtOnceGiveOneReport) {
  for (int round = 0; round < 5; round++) {
    VictimRun r = runVictim("twothreads");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(count(r.err, "RuruViru crash report"), 1u);
    EXPECT_EQ(count(r.file, "-- End of report"), 1u);
  }
}

TEST(CrashChildDetails, StackOverflowNamesTheRecursionUpToTheLimit) {
  VictimRun r = runVictim("overflow");
  // Every frame is the same routine: the walk stops at 100 lines.
  EXPECT_EQ(count(r.file, ": victim_recurse\r\n"), 100u);
}

TEST(CrashChildDetails, AbortNamesTheLibraryRoutineByItsDynamicSymbol) {
  VictimRun r = runVictim("abort");
  EXPECT_TRUE(std::regex_search(
      r.file, std::regex("\r\n[0-9a-f]{16}: libc\\.so![A-Za-z_]+ \\[[0-9a-f]{16}\\+[0-9a-f]+\\+[0-9a-f]+\\]\r\n")))
      << r.file;
}

TEST(CrashChildDetails, AProgramThatDoesNotFailWritesNoReport) {
  VictimRun r = runVictim("none");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.fileExists);
  EXPECT_EQ(r.err, "");
}

}  // namespace
