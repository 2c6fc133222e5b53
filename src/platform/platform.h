// Operating-system services the engine needs, named after what they do: message boxes,
// key state, time, the executable's directory, plug-in libraries, whole-file reads and a
// private growable heap. Window, OpenGL context and display modes are in platform/window.h.
#pragma once
#include <cstdint>

// ---- message boxes -------------------------------------------------------------------------
// Shows a modal box with an OK button and waits for it. Without a display the caption and
// text go to standard error and the call returns as if OK was pressed.
void plat_messageBox(const char* caption, const char* text);
// Tests replace the box with a recorder; null restores the real box.
typedef void (*plat_messageBoxHookt)(const char* caption, const char* text);
void plat_setMessageBoxHook(plat_messageBoxHookt hook);

// ---- keys ----------------------------------------------------------------------------------
enum { VK_ESCAPE = 0x1B };
// 16-bit state of a key: 0x8000 while it is down, bit 0 when it was pressed since the
// previous query (which clears that bit). Pumps pending window-system input first.
int16_t plat_getAsyncKeyState(int vk);
// Starts following key events as they enter the window system's queue (once; the window
// system calls it when it starts, so no key pressed before the first query is lost).
void plat_watchKeys();
// Feeds a key transition (called from the key watch and by tests).
void plat_keyEvent(int vk, bool down);
// Forgets all key state.
void plat_resetKeys();

// ---- time ----------------------------------------------------------------------------------
// Milliseconds on a monotonic clock (wraps like a 32-bit tick count).
uint32_t plat_getTickCount();
// Seconds on the monotonic clock, full precision.
double plat_monotonicSeconds();

// ---- process -------------------------------------------------------------------------------
// Ends the process at once with `code`, as the operating system's own exit does: buffered output
// is written, but no destructors or exit handlers run (a driver's exit handler may wait for
// threads that are gone).
[[noreturn]] void plat_exitProcess(int code);

// ---- files and libraries -------------------------------------------------------------------
// Directory of the running executable, with a trailing '/'.
const char* plat_exeDir();
// Reads at most maxBytes of the file at `path` into buffer in one go. Returns the byte
// count, or -1 when the file cannot be opened (or is not a regular file).
int64_t plat_readFile(const char* path, void* buffer, int64_t maxBytes);
// Size in bytes of the regular file at `path`; -1 when there is none.
int64_t plat_fileSize(const char* path);
// Loads the plug-in library `name`: "x.dll" means the shared object "x.so" in the
// executable's directory. Returns a handle, null on failure.
void* plat_loadLibrary(const char* name);
void* plat_getProcAddress(void* library, const char* symbol);
int plat_freeLibrary(void* library);  // non-zero on success

// ---- private heap --------------------------------------------------------------------------
// A growable heap of its own: every block is zero-filled when handed out, and destroying the
// heap releases every block still in it.
struct plat_heapt;
plat_heapt* plat_heapCreate(int64_t initialSize);
void* plat_heapAlloc(plat_heapt* heap, int64_t size);  // null when refused
int plat_heapFree(plat_heapt* heap, void* block);      // non-zero on success
int plat_heapDestroy(plat_heapt* heap);                // non-zero on success
// Tests make the heap refuse requests above this many bytes in total (0 = no limit).
void plat_heapSetLimit(plat_heapt* heap, int64_t bytes);
