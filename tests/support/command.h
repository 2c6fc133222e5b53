// Running a program from a test: a shell command line whose standard output is collected and
// whose exit status is returned, for tests of the command-line tools.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

// Runs `cmd` through the shell and collects its standard output in `out` (redirect in `cmd`
// what else should be collected or dropped). Returns the exit status, or -1 when the command
// could not be started or did not exit normally.
inline int runCommand(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace testsupport
