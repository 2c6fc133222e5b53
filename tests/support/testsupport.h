// Shared test helpers: a message-box recorder, a temporary working directory with data/,
// and starting the memory system without the rest of the system.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "system/startup.h"

namespace testsupport {

struct Box {
  std::string caption, text;
};

// Records every message box shown while it lives.
class BoxRecorder {
 public:
  BoxRecorder() {
    boxes().clear();
    plat_setMessageBoxHook(&BoxRecorder::record);
  }
  ~BoxRecorder() { plat_setMessageBoxHook(nullptr); }
  const std::vector<Box>& all() const { return boxes(); }
  static std::vector<Box>& boxes() {
    static std::vector<Box> b;
    return b;
  }

 private:
  static void record(const char* caption, const char* text) { boxes().push_back({caption, text}); }
};

// The whole file at `path` as bytes ("" when it cannot be read).
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Box hook for child processes of death tests: writes caption and text to stderr so the
// parent can match them.
inline void boxToStderr(const char* caption, const char* text) {
  std::fprintf(stderr, "[%s] %s", caption, text);
  std::fflush(stderr);
}

// A fresh temporary directory holding data/, made the working directory while it lives.
class TempDataDir {
 public:
  TempDataDir() {
    char tmpl[] = "/tmp/zorvan-test-XXXXXX";
    char* d = mkdtemp(tmpl);
    if (!d) throw std::runtime_error("mkdtemp failed");
    dir_ = d;
    char cwd[4096];
    old_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    mkdir((dir_ + "/data").c_str(), 0755);
    if (chdir(dir_.c_str()) != 0) throw std::runtime_error("chdir failed");
  }
  ~TempDataDir() {
    if (chdir(old_.c_str()) != 0) {
    }
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  const std::string& dir() const { return dir_; }
  std::string data(const std::string& name) const { return dir_ + "/data/" + name; }
  // Writes `bytes` to data/<name> (sub-directories are made as needed).
  void write(const std::string& name, const std::string& bytes) const {
    std::string path = data(name);
    for (size_t i = dir_.size() + 6; i < path.size(); ++i)
      if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

 private:
  std::string dir_, old_;
};

// Starts only the tables and the memory system (heap of `heapSize` bytes); stops it again.
class MemorySystem {
 public:
  explicit MemorySystem(int heapSize = 32 << 20) {
    getInterfaces();
    interfaces.mem->init(heapSize);
  }
  ~MemorySystem() { interfaces.mem->free(); }
};

}  // namespace testsupport

// Death-test body: message boxes go to stderr, where the parent matches them.
#define EXPECT_REFUSED(statement, regex)                  \
  EXPECT_EXIT(                                            \
      {                                                   \
        plat_setMessageBoxHook(testsupport::boxToStderr); \
        statement;                                        \
        std::fputs("not refused", stderr);                \
        std::exit(0);                                     \
      },                                                  \
      ::testing::ExitedWithCode(255), regex)
