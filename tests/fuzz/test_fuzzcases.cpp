// Every kept fuzz case and every seed runs through its target in a child process that must
// end normally: having run to the end (status 0) or refused the input with a fatal error
// (status 255). A signal, or a sanitizer's report (status 1), fails the case.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "support/testsupport.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// How the child that ran `file` through `target` ended, as text ("ok", "refused", or what
// went wrong).
std::string runCase(const char* target, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    fuzz::start(".");
    fuzz::run(fuzz::find(target), bytes.data(), bytes.size());
    std::fflush(nullptr);
    _exit(0);
  }
  if (child < 0) return "fork failed";
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "lost the child";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) == 0) return "ok";
  if (WEXITSTATUS(status) == 255) return "refused";
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

const std::string source = std::getenv("ZORVAN_SOURCE_DIR") ? std::getenv("ZORVAN_SOURCE_DIR") : ".";

TEST(FuzzCases, EveryTargetIsFound) {
  for (int i = 0; fuzz::targetNames[i]; ++i) EXPECT_NE(fuzz::find(fuzz::targetNames[i]), nullptr);
  EXPECT_EQ(fuzz::find("nothing"), nullptr);
}

TEST(FuzzCases, KeptCasesAndSeedsEndNormally) {
  testsupport::TempDataDir dir;
  int cases = 0;
  for (int i = 0; fuzz::targetNames[i]; ++i) {
    const char* target = fuzz::targetNames[i];
    for (const char* kind : {"regressions", "corpus"}) {
      for (const std::string& file : filesIn(source + "/fuzz/" + kind + "/" + target)) {
        const std::string how = runCase(target, file);
        // A seed is a sound file our tools made: the target must take it to its end.
        if (std::string(kind) == "corpus")
          EXPECT_EQ(how, "ok") << target << ": " << file;
        else
          EXPECT_TRUE(how == "ok" || how == "refused") << target << ": " << file << ": " << how;
        ++cases;
      }
    }
  }
  // The seeds are part of the repository: finding none means the path is wrong.
  EXPECT_GT(cases, 0) << "no cases under " << source << "/fuzz";
}

TEST(FuzzCases, EmptyInputIsRefusedOrIgnoredButNeverCrashes) {
  testsupport::TempDataDir dir;
  for (int i = 0; fuzz::targetNames[i]; ++i) {
    std::ofstream(dir.dir() + "/empty") << "";
    const std::string how = runCase(fuzz::targetNames[i], dir.dir() + "/empty");
    EXPECT_TRUE(how == "ok" || how == "refused") << fuzz::targetNames[i] << ": " << how;
  }
}

}  // namespace
