// The libFuzzer entry of one target program; ZORVAN_FUZZ_ENTRY names the target.
#include "harness.h"
