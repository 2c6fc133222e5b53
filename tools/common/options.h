// Command-line options of the tools, parsed with getopt_long. Every tool answers --help
// (what it does, its operands and options, on standard output) and --version; a wrong option
// or value is reported on standard error as "TOOL: ..." followed by the usage line.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tools {

// The version every tool prints (the tools ship with the demo system they belong to).
extern const char* const TOOLS_VERSION;

struct optiont {
  const char* name;   // long name without the dashes: "output"
  char letter;        // short form ('o'), or 0 for none
  const char* value;  // the value's name in the help ("FILE"), or null for a switch
  const char* help;   // one line (a longer text breaks its lines with '\n')
  // Takes the value (null for a switch). Returns "" when it is acceptable, otherwise the
  // reason it is not ("takes a number").
  std::function<std::string(const char* value)> apply;
};

struct tooldeft {
  const char* name;      // "dznc"
  const char* operands;  // what follows the options in the usage line: "SOURCE.json"
  const char* about;     // what the tool does: one or more lines for --help
  std::vector<optiont> options;
  int minOperands = 0;
  int maxOperands = -1;  // -1: any number
};

enum { OPTIONS_CONTINUE = -1 };
// Parses argv. Returns OPTIONS_CONTINUE with the operands (in order) when the tool should
// run; otherwise the status the tool should exit with: 0 after --help or --version, 2 after a
// usage error (already reported). An operand that starts with '-' follows "--".
int parseOptions(const tooldeft& tool, int argc, char** argv, std::vector<std::string>* operands);

// The usage line: "usage: NAME [options] OPERANDS".
std::string usageLine(const tooldeft& tool);

// Number values: the whole text must be a finite number (an integer for parseInteger).
bool parseNumber(const char* text, double* out);
bool parseInteger(const char* text, long* out);

}  // namespace tools
