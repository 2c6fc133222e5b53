// Log library: every call returns at once.
#include "core/log.h"

static const char banner[] __attribute__((used)) = "log file library v0.1";

void log_initSystem(const char*) {}
void log_freeSystem() {}
void log_addLine(const char*) {}

static const log_Interfacet log_Interface = {
    log_initSystem,  // initSystem
    log_freeSystem,  // freeSystem
    log_addLine,     // addLine
};

const log_Interfacet* log_getInterface() { return &log_Interface; }
