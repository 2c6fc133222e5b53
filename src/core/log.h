// The log library: accepts every line and discards it; no file is ever written.
#pragma once

struct log_Interfacet {
  void (*initSystem)(const char* fileName);  // 0: does nothing (no file is created)
  void (*freeSystem)();                      // 1: does nothing
  void (*addLine)(const char* line);         // 2: discards the line
};
static_assert(sizeof(log_Interfacet) == 3 * sizeof(void*), "log table has 3 slots");

void log_initSystem(const char* fileName);
void log_freeSystem();
void log_addLine(const char* line);
const log_Interfacet* log_getInterface();
