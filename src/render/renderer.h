// The renderer contract: the table of 19 drawing operations every back end fills, and the
// records the back ends read. Resources cross the table as 32-bit handles.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/kyr.h"
#include "image/image.h"
#include "math/mathlib.h"
#include "platform/arena.h"

// The scene records the renderers read (format/kyr.h holds every record at its offsets):
//   nodet: flags, object (objectt of a mesh node), renderData, matrix;
//   objectt: faces, verts, fnormals, vnormals, tfaces, tverts, material, numFaces, numVerts;
//   scenet: materials, numMaterials; materialt: ambient, diffuse, specular, textures,
//   numTextures; texturet: handle; camerat: position, target, roll, fov; lightt: position.

// A textured quadrilateral on the 640 x 480 canvas, 100 bytes.
struct quadt {
  pointt v[4];         // corners (x, y used), in order round the quad
  float uv[4][2];      // texture coordinates of the corners
  uint32_t texture;    // texture handle
  float color[4];      // r, g, b, a; a == -1 means opaque
};
static_assert(sizeof(quadt) == 100, "quadt is 100 bytes");

// The canvas is drawn into the client area's canvas rectangle (render/letterbox.h): the whole
// area when it is 4:3, else the largest centred 4:3 rectangle with black bars around it. Every
// rule below that speaks of the window or client area means that rectangle.
struct renderert {
  // 0: binds to the window, creates the context; returns the device-context handle, 0 on failure
  uintptr_t (*initSystem)(void* hWnd, int width, int height, int bpp, int fullscreen);
  void (*Close)();                                   // 1: releases what initSystem made
  // 2: client size; places the canvas rectangle in it; harmless before init
  void (*Resize)(int width, int height);
  void (*RenderObject)(nodet* node, scenet* scene);  // 3: draws a node's mesh
  void (*addObject)(nodet* node);                    // 4: device-side data for a mesh node
  void (*AddTexture)(imaget* image, int mip);        // 5: power-of-two stretch, upload, handle
  void (*DeleteTexture)(imaget* image);              // 6: frees image->texture
  void (*SetCamera)(camerat* camera);                // 7: projection and view
  void (*GetCameraMatrix)(float* out16);             // 8: current view transform
  // 9: B,G,R,A, bottom row first; x, y from the canvas rectangle's bottom-left corner (the bars
  // lie at negative coordinates or beyond it)
  void (*GetBuffer)(int x, int y, int w, int h, void* out);
  void (*ShowBuffer)();                              // 10: presents the frame
  void (*ClearBuffer)();                             // 11: clears the colour buffer, bars too
  void (*ClearZBuffer)();                            // 12: clears the depth buffer
  void (*RenderImage)(float x, float y, float w, float h, float alpha, imaget* image);  // 13
  void (*SetLight)(lightt* light, int n);            // 14: light n on; n == -1 all off
  void (*renderQuad)(quadt* quad);                   // 15: textured, tinted, blended quad
  void (*setViewport)(float x, float y, float w, float h);  // 16: canvas units
  void (*resetViewport)();                           // 17: the whole canvas rectangle again
  const char* (*QueryRenderer)();                    // 18: the back end's banner
};
static_assert(sizeof(renderert) == 19 * sizeof(void*), "renderer table has 19 slots");
