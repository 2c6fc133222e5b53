// A progress bar for long work, on standard error and only when that is a terminal (a build
// log or a pipe gets no bar): "LABEL [#########...............]  37%  DETAIL".
#pragma once
#include <string>

namespace tools {

struct progresst {
  std::string label;
  bool shown = false;  // standard error is a terminal
  int drawn = -1;      // the per-mille last drawn, so that a bar is redrawn only when it moves
};

// Starts a bar; `quiet` (a tool's --quiet) keeps it hidden even on a terminal.
progresst progressStart(const std::string& label, bool quiet = false);
// Draws `fraction` (0 to 1) done, with an optional detail after the percentage.
void progressUpdate(progresst* bar, double fraction, const std::string& detail = "");
// Ends the bar's line.
void progressEnd(progresst* bar);

}  // namespace tools
