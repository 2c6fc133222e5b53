// The interfaces record: every module's table, gathered at start-up, through which the
// modules and the main program call each other; start-up and shutdown of the whole system.
#pragma once
#include <cstdint>

struct mem_Interfacet;
struct dv_Interfacet;
struct file_Interfacet;
struct image_Interfacet;
struct video_Interfacet;
struct renderert;
struct malloc_Interfacet;
struct zintra_Interfacet;
struct log_Interfacet;
struct ssab_Interfacet;
struct vorbis_Interfacet;
struct math_Interfacet;

struct interfacest {
  mem_Interfacet* mem;        // memory system
  dv_Interfacet* dv;          // digital video
  file_Interfacet* file;      // file system
  image_Interfacet* image;    // image library
  video_Interfacet* video;    // window, display mode, renderer choice
  renderert* kyr;             // renderer in use; null until the first setMode
  malloc_Interfacet* malloc;  // malloc emulation
  zintra_Interfacet* zintra;  // DZN player
  log_Interfacet* log;        // log library (discards)
  ssab_Interfacet* ssab;      // sound output
  vorbis_Interfacet* vorbis;  // Ogg Vorbis stream
  math_Interfacet* math;      // math library
  float time;                 // seconds since the current scene began (main program)
};

extern interfacest interfaces;

// Start-up parameters, two words in this order.
struct systemParamst {
  int32_t heapSize;  // bytes for the memory system's heap
  void* fileParam;   // handed to the file system's initSystem, which ignores it
};

// Starts the crash handler, gathers the tables and starts the modules in order; returns
// &interfaces. A fatal failure on the way runs freeSystem and ends the process.
interfacest* initSystem(systemParamst* params);
// Stops the modules in the reverse order; each stop tolerates a module that never started.
void freeSystem();
// Fills every field of interfaces except kyr and time from the modules' get-interface calls.
void getInterfaces();
