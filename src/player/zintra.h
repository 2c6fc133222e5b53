// The DZN player: loads animation documents, prepares them and plays their timelines.
#pragma once

struct designt;

struct zintra_Interfacet {
  int (*showDZN)(designt* design, float frame);  // 0: draws a frame; 1 when the document ended
  void (*prepareDZN)(designt* design);           // 1: resolves references, uploads bitmaps
  designt* (*loadDZN)(const char* name);         // 2: loads and relocates a document
};
static_assert(sizeof(zintra_Interfacet) == 3 * sizeof(void*), "zintra table has 3 slots");

zintra_Interfacet* zintra_getInterface();
