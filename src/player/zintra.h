// The DZN player: loads animation documents, prepares them and plays their timelines.
#pragma once
#include <cstdint>

#include "player/dzn.h"

struct designt;

struct zintra_Interfacet {
  int (*showDZN)(designt* design, float frame);  // 0: draws a frame; 1 when the document ended
  void (*prepareDZN)(designt* design);           // 1: resolves references, uploads bitmaps
  designt* (*loadDZN)(const char* name);         // 2: loads and relocates a document
};
static_assert(sizeof(zintra_Interfacet) == 3 * sizeof(void*), "zintra table has 3 slots");

const zintra_Interfacet* zintra_getInterface();

// ---- the table's functions ------------------------------------------------------------------
// Draws the document at `frame` (document time in frames); 1 when frame > numFrames of the
// main timeline, else 0. A frame beyond numFrames + 1, or a document that was not prepared,
// draws nothing and returns 1.
int zintra_showDZN(designt* design, float frame);
// Prepares a loaded document in place (bitmaps decoded and uploaded, IDs resolved, layer
// tables allocated). Null does nothing; a second call for the same document does nothing.
// A damaged document ends the program with a message naming the file and the fault.
void zintra_prepareDZN(designt* design);
// Reads data/<name>, checks and relocates it; returns the design record. Fatal on failure.
designt* zintra_loadDZN(const char* name);

// ---- building blocks the player's units share (and tests call) ------------------------------
// Timeline passes.
void zintra_traceMovieFrame(moviet* movie, const matrix2dt* parentMatrix, const float* parentColor);
void zintra_showMovieFrame(moviet* movie, const matrix2dt* parentMatrix, const float* parentColor);
void zintra_rewindMovie(moviet* movie, float lag);
// Transforms: out = a applied after b; x and y of point p (two floats) under m.
void zintra_matrixMul(const matrix2dt* a, const matrix2dt* b, matrix2dt* out);
float zintra_getX(const matrix2dt* m, const float* p);
float zintra_getY(const matrix2dt* m, const float* p);
int is_null(const matrix2dt* m);   // six zero words
int is_ident(const matrix2dt* m);  // (1, 0, 0, 1, 0, 0)
void zintra_matrixInvert(matrix2dt* m);  // in place; the determinant is not tested
// Colour of a colour transform (r, g, b, a), each clamped to 0.0 .. 1.0.
void zintra_getColor(float* out, const cxformt* cxform);
// Blend in place: cur += t * (next - cur). The matrix one leaves null transforms and t == 0 alone.
void zintra_matrixInterpolate(matrix2dt* cur, const matrix2dt* next, float t);
void zintra_colorInterpolate(float* cur, const float* next, float t);
// Draws one shape layer as a textured quadrilateral through interfaces.kyr->renderQuad.
void zintra_showShape(layert* layer);

// Preparation helpers.
void* zintra_getObjectByID(designt* design, int32_t id);  // shapet* or moviet* (sprites), or null
imaget* zintra_getBitmapByID(designt* design, int32_t id);
int zintra_getTypeFromName(const char* name);             // NAME_PLAIN .. NAME_EFFECT
void zintra_parseBitmaps(designt* design);
void zintra_addBitmap(imaget* bitmap);

// Bitmaps (bitmap.cpp). Each leaves a record the renderer can upload: on any failure an
// empty 1 x 1 picture.
void zintra_parseBitmap(imaget* bitmap);
void zintra_parseZLIB(imaget* bitmap, int alpha);
void zintra_buildJpegAlpha(imaget* bitmap, const uint8_t* data, int size);
