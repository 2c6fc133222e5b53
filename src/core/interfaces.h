// The interfaces record: every module's table, gathered at start-up, through which the
// modules and the main program call each other; shutdown of the whole system.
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

// Tables are read-only: a module never changes its table after start-up, and nobody else
// writes into one (a stand-in is a table of its own, put in with interfaces_replace).
struct interfacest {
  const mem_Interfacet* mem;        // memory system
  const dv_Interfacet* dv;          // digital video
  const file_Interfacet* file;      // file system
  const image_Interfacet* image;    // image library
  const video_Interfacet* video;    // window, display mode, renderer choice
  const renderert* kyr;             // renderer in use; null until the first setMode
  const malloc_Interfacet* malloc;  // malloc emulation
  const zintra_Interfacet* zintra;  // DZN player
  const log_Interfacet* log;        // log library (discards)
  const ssab_Interfacet* ssab;      // sound output
  const vorbis_Interfacet* vorbis;  // Ogg Vorbis stream
  const math_Interfacet* math;      // math library
  float time;                       // seconds since the current scene began (main program)
};

extern interfacest interfaces;

// Start-up parameters, two words in this order.
struct systemParamst {
  int32_t heapSize;  // bytes for the memory system's heap
  void* fileParam;   // handed to the file system's initSystem, which ignores it
};

// Start-up and shutdown (initSystem, getInterfaces, freeSystem) are in system/startup.h: they
// name every module.

// A tool or test that stands in for a module puts its own table in with this one call,
// before the modules start: every table field of `tables` that is not null replaces the
// module's own table in interfaces now and at every later getInterfaces (initSystem gathers
// the tables again). kyr (published by the video system's setMode) and time are not taken.
// Null, or a record of null fields, goes back to the modules' own tables at the next
// getInterfaces. A field added to interfacest is added to interfaces_applyReplacements too.
void interfaces_replace(const interfacest* tables);
// Puts the replacement tables into interfaces (getInterfaces calls it last).
void interfaces_applyReplacements();
