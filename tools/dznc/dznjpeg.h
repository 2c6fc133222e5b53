// libjpeg error handling shared by the DZN tools' JPEG encoder and decoder: a library error
// keeps the library's message and jumps back to the caller's setjmp; warnings are dropped.
#pragma once
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct dznw_jpegError {
  jpeg_error_mgr pub;
  jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

// Clears `err`, installs its handlers and returns the manager for `cinfo.err`. The caller then
// sets up `if (setjmp(err.escape)) { ... }`, where it finds the library's text in err.message.
jpeg_error_mgr* dznw_jpegErrors(dznw_jpegError& err);
