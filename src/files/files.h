// The file system library: whole files read in one call from the data directory `data/`
// below the working directory, into a caller's buffer or the memory system's scratch area;
// and a small memory-file reader.
#pragma once
#include <cstdint>

enum { FILE_READ_LIMIT = 16777216, FILE_NAME_MAX = 58, FILE_PATH_BUFFER = 64 };

struct file_Interfacet {
  void (*initSystem)(void* param);                    // 0: ignores its argument
  int (*loadFile)(const char* name, void* buffer);    // 1: bytes read (<= 16 MiB), 0 on failure
  int (*loadFileToTemp)(const char* name);            // 2: the same into interfaces.mem->temparea
  void (*freeSystem)();                               // 3: does nothing
};
static_assert(sizeof(file_Interfacet) == 4 * sizeof(void*), "file table has 4 slots");

void file_initSystem(void* param);
int file_loadFile(const char* name, void* buffer);
int file_loadFileToTemp(const char* name);
void file_freeSystem();
const file_Interfacet* file_getInterface();

// The path of `name` in the data directory ("data/" + name, backslashes read as '/'), in a
// 64-byte buffer reused by every call. Null when the name is refused: longer than 58
// characters, absolute, or with a ".." component (it would leave the data directory).
const char* GetFileName(const char* name);

// Memory file: one program-wide reader over a block of bytes. mread never reads past the
// data: it copies what is left and returns 0 when fewer than `count` bytes remain.
int mopen(const void* data, int size);
int mread(void* dest, int count);
int mgetc();
void mseek(int offset, int whence);
int mtell();
int merror();
