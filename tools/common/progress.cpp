// Progress bars on a terminal (see progress.h).
#include "common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tools {

// The bar draws only when not quiet and standard error is a terminal; otherwise every later call
// returns at once.
progresst progressStart(const std::string& label, bool quiet) {
  progresst bar;
  bar.label = label;
  bar.shown = !quiet && isatty(STDERR_FILENO);
  return bar;
}

void progressUpdate(progresst* bar, double fraction, const std::string& detail) {
  if (!bar->shown) return;
  const double f = std::clamp(fraction, 0.0, 1.0);
  // Progress is kept in thousandths: 0.375 gives mille 375, 15 of 40 cells and 37%. A call that
  // changes neither the thousandth nor passes a detail draws nothing.
  const int mille = static_cast<int>(f * 1000.0);
  if (mille == bar->drawn && detail.empty()) return;
  bar->drawn = mille;
  enum { WIDTH = 40 };
  char cells[WIDTH + 1];
  const int filled = static_cast<int>(f * WIDTH);
  for (int i = 0; i < WIDTH; ++i) cells[i] = i < filled ? '#' : '.';
  cells[WIDTH] = 0;
  std::fprintf(stderr, "\r%s [%s] %3d%%%s%s", bar->label.c_str(), cells, static_cast<int>(f * 100.0),
               detail.empty() ? "" : "  ", detail.c_str());
  std::fflush(stderr);
}

void progressEnd(progresst* bar) {
  // Prints only after a bar was drawn; resetting drawn makes a second call print nothing.
  if (!bar->shown || bar->drawn < 0) return;
  std::fputc('\n', stderr);
  bar->drawn = -1;
}

}  // namespace tools
