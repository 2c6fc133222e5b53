// Start-up and shutdown of the whole system: the tables gathered into interfaces, the modules
// started in order and stopped in reverse.
#pragma once
#include "core/interfaces.h"

// Starts the crash handler, gathers the tables and starts the modules in order; returns
// &interfaces. From here on error_fatal runs freeSystem (error_setShutdown); a fatal failure
// on the way runs it and ends the process.
interfacest* initSystem(systemParamst* params);
// Fills every field of interfaces except kyr and time from the modules' get-interface calls,
// then puts in the tables given to interfaces_replace.
void getInterfaces();
// Stops the modules in the reverse order; each stop tolerates a module that never started.
void freeSystem();
