// Error reporting: error_fail shows a box and returns; error_fatal shows a box, stops the
// system and ends the process with exit status 255. Guard macros wrap calls that must not fail.
#pragma once
#include <cstdint>

// Formats like wvsprintf into 512 bytes (longer texts are cut) and shows the text in a box
// captioned "unexpected error!"; returns when the box is closed.
void error_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with the caption "fatal error!"; then the shutdown (freeSystem) and exit(-1).
// Never returns.
[[noreturn]] void error_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The shutdown error_fatal runs before the process ends. Start-up (initSystem) hands it
// freeSystem, which lies above every module; until then a fatal error stops nothing.
void error_setShutdown(void (*shutdown)());

#ifdef ZORVAN_FUZZ
// Fuzz build only: a refusal of bad input is an answer, not a crash. With a hook set,
// error_fatal shows its box and then calls the hook instead of stopping the system and ending
// the process; the hook must not return (it long-jumps back to the fuzz target). Null: the
// normal path again.
void error_setFatalHook(void (*hook)());
#endif

// A guard reports its 32-bit result or code like the Windows original: pointers are shown
// by their low 32 bits.
template <class T>
inline unsigned guard_word(T v) {
  return static_cast<unsigned>((uintptr_t)(v));
}

// Result that must be non-zero: "<expr> (file <unit>(%d)) returned 0x%x\n" with line, result.
#define GUARD_NZ_AT(report, line, expr, fmt)                    \
  ([&]() {                                                      \
    auto guard_r_ = (expr);                                     \
    if (!guard_r_) report(fmt, (int)(line), guard_word(guard_r_)); \
    return guard_r_;                                            \
  }())
// Error code that must be zero: "Error 0x%x in <expr> (file <unit>(%d))\n" with code, line.
#define GUARD_Z_AT(report, line, expr, fmt)                     \
  ([&]() {                                                      \
    auto guard_r_ = (expr);                                     \
    if (guard_r_) report(fmt, guard_word(guard_r_), (int)(line)); \
    return guard_r_;                                            \
  }())

#define GUARD_NZ_FAIL(expr, fmt) GUARD_NZ_AT(error_fail, __LINE__, expr, fmt)
#define GUARD_NZ_FATAL(expr, fmt) GUARD_NZ_AT(error_fatal, __LINE__, expr, fmt)
#define GUARD_Z_FAIL(expr, fmt) GUARD_Z_AT(error_fail, __LINE__, expr, fmt)
#define GUARD_Z_FATAL(expr, fmt) GUARD_Z_AT(error_fatal, __LINE__, expr, fmt)
#define GUARD_NZ_FAIL_AT(line, expr, fmt) GUARD_NZ_AT(error_fail, line, expr, fmt)
#define GUARD_NZ_FATAL_AT(line, expr, fmt) GUARD_NZ_AT(error_fatal, line, expr, fmt)
#define GUARD_Z_FAIL_AT(line, expr, fmt) GUARD_Z_AT(error_fail, line, expr, fmt)
#define GUARD_Z_FATAL_AT(line, expr, fmt) GUARD_Z_AT(error_fatal, line, expr, fmt)
