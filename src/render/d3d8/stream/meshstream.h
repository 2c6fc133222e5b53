// The mesh stream: every mesh is copied once, when its scene is prepared, into a few large
// device vertex buffers shared by all meshes (and, for indexed meshes, 16-bit index buffers),
// and drawn later with one call. Buffers are filled front to back and never compacted.
#pragma once
#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "render/renderer.h"

enum {
  VB_POINTS = 16384,  // vertices per vertex buffer
  IB_POINTS = 49152,  // capacity figure of an index buffer (it holds IB_POINTS * 2 * 3 bytes)
  MS_POOL = 40,       // vertex buffers, and index buffers, at most
};
enum { MS_UNINDEXED = 1, MS_FLATNORMALS = 2 };

struct VERTEX_W_2TEXTUREt {
  float x, y, z;
  float nx, ny, nz;
  float tu1, tv1;
  float tu2, tv2;
};
static_assert(sizeof(VERTEX_W_2TEXTUREt) == 40, "mesh vertices are 40 bytes");
#define D3DFVF_VERTEX_W_2TEXTURE (D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2)

// Where one mesh lies in the pools, 7 words, in the memory system's heap.
struct msObjt {
  int32_t flags;       // MS_UNINDEXED, MS_FLATNORMALS
  int32_t VBnum;       // index into msVB
  int32_t IBnum;       // index into msIB (indexed form)
  int32_t indexStart;  // first index in its index buffer (indexed form)
  int32_t vertStart;   // first vertex in its vertex buffer
  int32_t numFaces;    // face count (indexed form)
  int32_t numVerts;    // vertices stored
};
static_assert(sizeof(msObjt) == 28, "msObjt is 7 words");

struct msVBt {
  IDirect3DVertexBuffer8* VB;
  int numVerts;  // vertices used so far
};
struct msIBt {
  IDirect3DIndexBuffer8* IB;
  int numIndexes;  // indices used so far
};

// The pools (module state; zero at start).
extern msVBt msVB[MS_POOL];
extern int numVB;
extern msIBt msIB[MS_POOL];
extern int numIB;

// The node's record, or null when the node has no mesh. Fatal on every failure.
msObjt* ms_addObject(nodet* node);
void ms_addFaces(objectt* object, msObjt* msObj);
void ms_addVerts(objectt* object, msObjt* msObj);
// Draws one mesh; the caller has set transform, material and texture.
void ms_renderObject(msObjt* obj);
// Releases every buffer of the pools and empties them (the back end's Close).
void ms_release();
