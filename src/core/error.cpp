// error_fail and error_fatal: format into a fixed 512-byte buffer, show it, and for a fatal
// error stop the system and end the process.
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

enum { ERROR_BUFFER = 512 };

static void formatV(char* out, int size, const char* format, va_list ap) {
  if (size <= 0) return;
  int n = std::vsnprintf(out, static_cast<size_t>(size), format, ap);
  if (n < 0) out[0] = 0;  // vsnprintf always terminates within size when it succeeds
}

void error_fail(const char* format, ...) {
  char text[ERROR_BUFFER];
  va_list ap;
  va_start(ap, format);
  formatV(text, sizeof text, format, ap);
  va_end(ap);
  plat_messageBox("unexpected error!", text);
}

static void (*g_shutdown)() = nullptr;

void error_setShutdown(void (*shutdown)()) { g_shutdown = shutdown; }

#ifdef ZORVAN_FUZZ
static void (*g_fatalHook)() = nullptr;
void error_setFatalHook(void (*hook)()) { g_fatalHook = hook; }
#endif

void error_fatal(const char* format, ...) {
  char text[ERROR_BUFFER];
  va_list ap;
  va_start(ap, format);
  formatV(text, sizeof text, format, ap);
  va_end(ap);
  plat_messageBox("fatal error!", text);
#ifdef ZORVAN_FUZZ
  if (g_fatalHook) g_fatalHook();
#endif
  // A fatal error raised while the system is already stopping must not stop it again.
  static bool stopping = false;
  if (!stopping) {
    stopping = true;
    if (g_shutdown) g_shutdown();
  }
  std::fflush(nullptr);
  std::exit(-1);
}
