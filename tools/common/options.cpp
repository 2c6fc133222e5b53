// Command-line options on getopt_long (see options.h).
#include "common/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tools {

// The text --version prints after the tool's name.
const char* const TOOLS_VERSION = "0.98";

namespace {

// Long options are numbered from here so that they never collide with a letter.
constexpr int LONG_ONLY_BASE = 256;

// Prints the usage line, the tool's about text and one row per option, then the built-in --help
// and --version rows; the left column is padded to the widest row so every help text starts in the
// same column.
void printHelp(const tooldeft& tool) {
  std::printf("%s\n\n%s\n\noptions:\n", usageLine(tool).c_str(), tool.about);
  std::vector<std::pair<std::string, const char*>> rows;
  for (const optiont& o : tool.options) {
    // Options without a letter are indented four spaces so their long names line up with the "-x,
    // " of the others.
    std::string left = o.letter ? std::string("-") + o.letter + ", " : "    ";
    left += std::string("--") + o.name;
    if (o.value) left += std::string(" ") + o.value;
    rows.emplace_back(left, o.help);
  }
  rows.emplace_back("-h, --help", "print this help and exit");
  rows.emplace_back("    --version", "print the version and exit");
  size_t width = 0;
  for (auto& r : rows) width = std::max(width, r.first.size());
  // A help text of several lines continues under its first line.
  for (auto& r : rows) {
    std::string help = r.second;
    // Each newline gets width + 4 spaces after it (the two-space indent, the padded column, two
    // more spaces), so with a widest left column of 20 a second line starts at column 24, under
    // the first. The search resumes after the inserted newline, and the spaces hold none.
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
      help.insert(at + 1, width + 4, ' ');
    std::printf("  %-*s  %s\n", int(width), r.first.c_str(), help.c_str());
  }
}

// Reports on standard error and returns 2, the status parseOptions hands back for the tool to exit
// with.
int usageError(const tooldeft& tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s\n(%s --help lists the options)\n", tool.name, message.c_str(),
               usageLine(tool).c_str(), tool.name);
  return 2;
}

}  // namespace

std::string usageLine(const tooldeft& tool) {
  std::string line = std::string("usage: ") + tool.name + " [options]";
  if (tool.operands && tool.operands[0]) line += std::string(" ") + tool.operands;
  return line;
}

// Builds getopt_long's short string and long table from the tool's options, then handles each
// option as it comes: help and version end with 0; an unknown option, missing value or rejected
// value ends with 2; otherwise the rest become operands and their count is checked.
int parseOptions(const tooldeft& tool, int argc, char** argv, std::vector<std::string>* operands) {
  // '+': stop at the first operand as POSIX does, so a negative number after it is an
  // operand; ':': report a missing value ourselves.
  std::string shorts = "+:h";
  std::vector<option> longs;
  for (size_t i = 0; i < tool.options.size(); i++) {
    const optiont& o = tool.options[i];
    // Each long option returns 256 plus its index in tool.options, so the third option returns 258
    // and its entry is found by subtraction.
    longs.push_back({o.name, o.value ? required_argument : no_argument, nullptr, int(LONG_ONLY_BASE + i)});
    if (o.letter) shorts += std::string(1, o.letter) + (o.value ? ":" : "");
  }
  // Just below the long-option base, so they clash with no option index and no letter.
  const int HELP = LONG_ONLY_BASE - 1, VERSION = LONG_ONLY_BASE - 2;
  longs.push_back({"help", no_argument, nullptr, HELP});
  longs.push_back({"version", no_argument, nullptr, VERSION});
  longs.push_back({nullptr, 0, nullptr, 0});

  optind = 0;  // a full restart of getopt's state, so the parser can run more than once
  // Silences getopt's own messages; errors come back as '?' or ':' and usageError reports them.
  opterr = 0;
  for (;;) {
    int longIndex = -1;
    int c = getopt_long(argc, argv, shorts.c_str(), longs.data(), &longIndex);
    if (c == -1) break;
    // Checked before the tool's options, so -h always means help.
    if (c == 'h' || c == HELP) {
      printHelp(tool);
      return 0;
    }
    if (c == VERSION) {
      std::printf("%s %s (Zorvan demo system tools)\n", tool.name, TOOLS_VERSION);
      return 0;
    }
    // The argument getopt just consumed, used to name the option in messages.
    const char* bad = argv[optind - 1];
    if (c == '?') {
      // optopt names an unknown letter; for an unknown long option it is 0.
      std::string what = optopt > 0 && optopt < LONG_ONLY_BASE - 2 ? std::string("-") + char(optopt) : std::string(bad);
      return usageError(tool, "unknown option " + what);
    }
    if (c == ':') return usageError(tool, std::string(bad) + " needs a value");
    const optiont* o = nullptr;
    // A long option maps straight to its entry; a short one is matched by letter, the first option
    // with that letter winning.
    if (c >= LONG_ONLY_BASE) o = &tool.options[size_t(c - LONG_ONLY_BASE)];
    for (const optiont& candidate : tool.options)
      if (!o && candidate.letter && candidate.letter == c) o = &candidate;
    if (!o) return usageError(tool, std::string("unknown option ") + bad);
    // apply receives optarg, null for a switch; an option without apply accepts anything.
    std::string why = o->apply ? o->apply(optarg) : "";
    if (!why.empty()) {
      // For example "--scale abc: takes a number".
      if (o->value) return usageError(tool, std::string("--") + o->name + " " + optarg + ": " + why);
      return usageError(tool, std::string("--") + o->name + ": " + why);
    }
  }
  operands->assign(argv + optind, argv + argc);
  int n = int(operands->size());
  // A negative maxOperands sets no upper limit.
  if (n < tool.minOperands || (tool.maxOperands >= 0 && n > tool.maxOperands))
    return usageError(tool, n < tool.minOperands ? "missing operand" : "too many operands");
  return OPTIONS_CONTINUE;
}

// Accepts only text strtod reads completely. Empty text, trailing characters, an out-of-range
// value (errno set), "inf" or "nan" all return false and leave *out unchanged.
bool parseNumber(const char* text, double* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno || end == text || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The same rules in base 10 with strtol: "12" gives 12, but "12.5", "12x" and a value beyond
// long's range give false.
bool parseInteger(const char* text, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end) return false;
  *out = v;
  return true;
}

}  // namespace tools
