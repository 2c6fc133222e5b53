// The mesh stream's pools, filling and drawing. Every failure stops the program with the
// guarded call's text and this unit's name.
#include "render/d3d8/stream/meshstream.h"

#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "render/d3d8/kyr_d3d.h"

// Keeps pools of device vertex and index buffers and copies meshes into them. ms_addObject checks
// a node's mesh, allocates its msObjt record from the memory system, and stores the mesh through
// ms_addFaces and ms_addVerts. Each store picks the first pooled buffer with room, creating one
// when none has any. It then locks just the new range after what earlier meshes used.
// ms_renderObject binds the recorded buffer and range and draws, and ms_release frees every buffer
// and empties the pools, so the next meshes start again from index 0.
msVBt msVB[MS_POOL];
int numVB;
msIBt msIB[MS_POOL];
int numIB;

// Appends a buffer at msIB[numIB]; callers read numIB before the call, and that value is then the
// new buffer's index. Fatal once MS_POOL buffers exist.
static void ms_addIB() {
  if (numIB >= MS_POOL) error_fatal("IndexBuffer overrun!\n");
  GUARD_Z_FATAL(D3D_Device->lpVtbl->CreateIndexBuffer(D3D_Device, IB_POINTS * 2 * 3, D3DUSAGE_WRITEONLY,
                                                      D3DFMT_INDEX16, D3DPOOL_DEFAULT, &msIB[numIB].IB),
                "Error 0x%x in D3D_Device->lpVtbl->CreateIndexBuffer( D3D_Device, IB_POINTS*2*3, "
                "D3DUSAGE_WRITEONLY,D3DFMT_INDEX16, D3DPOOL_DEFAULT,&msIB[numIB].IB) (file "
                "stream\\meshstream(%d))\n");
  msIB[numIB].numIndexes = 0;
  numIB += 1;
}

// Same as ms_addIB for vertex buffers; each holds VB_POINTS vertices of 40 bytes, 655360 bytes in
// all.
static void ms_addVB() {
  if (numVB >= MS_POOL) error_fatal("VertexBuffer overrun!\n");
  GUARD_Z_FATAL(D3D_Device->lpVtbl->CreateVertexBuffer(D3D_Device, VB_POINTS * sizeof(VERTEX_W_2TEXTUREt),
                                                       D3DUSAGE_WRITEONLY, D3DFVF_VERTEX_W_2TEXTURE,
                                                       D3DPOOL_DEFAULT, &msVB[numVB].VB),
                "Error 0x%x in D3D_Device->lpVtbl->CreateVertexBuffer( D3D_Device, "
                "VB_POINTS*sizeof(VERTEX_W_2TEXTUREt), D3DUSAGE_WRITEONLY,D3DFVF_VERTEX_W_2TEXTURE, "
                "D3DPOOL_DEFAULT,&msVB[numVB].VB) (file stream\\meshstream(%d))\n");
  msVB[numVB].numVerts = 0;
  numVB += 1;
}

static void ms_fillIB(msIBt* cIB, const int32_t* faces, int numFaces) {
  uint16_t* pFaces = nullptr;
  // Locks only the range after the indices already stored (byte offset numIndexes * 2, six bytes
  // per face), so earlier meshes' indices are left as they are.
  GUARD_Z_FATAL(cIB->IB->lpVtbl->Lock(cIB->IB, cIB->numIndexes * 2, numFaces * 2 * 3,
                                      reinterpret_cast<BYTE**>(&pFaces), D3DLOCK_NOSYSLOCK),
                "Error 0x%x in cIB->IB->lpVtbl->Lock(cIB->IB,cIB->numIndexes*2,numFaces*2*3,(BYTE "
                "**)&pFaces,D3DLOCK_NOSYSLOCK) (file stream\\meshstream(%d))\n");
  // Each index keeps only its low 16 bits, the width of D3DFMT_INDEX16.
  for (int i = 0; i < 3 * numFaces; ++i) pFaces[i] = static_cast<uint16_t>(faces[i] & 0xFFFF);
  GUARD_Z_FATAL(cIB->IB->lpVtbl->Unlock(cIB->IB),
                "Error 0x%x in cIB->IB->lpVtbl->Unlock(cIB->IB) (file stream\\meshstream(%d))\n");
  cIB->numIndexes += 3 * numFaces;
}

// A corner's texture coordinates: through tfaces, or faces when there are none.
static void cornerUV(const objectt* object, int corner, VERTEX_W_2TEXTUREt* v) {
  const float* tverts = object->tverts;
  if (!tverts) return;
  // tfaces and faces are both read at the corner index 3 * face + k.
  const int32_t* tfaces = object->tfaces ? object->tfaces.get() : object->faces.get();
  const int t = tfaces[corner];
  v->tu1 = tverts[2 * t];
  v->tv1 = tverts[2 * t + 1];
}

static void ms_fillVB(msVBt* cVB, objectt* object, int flags, int numVerts) {
  VERTEX_W_2TEXTUREt* pVerts = nullptr;
  // Offset numVerts * 40 bytes: the new vertices go right after those already in the buffer.
  GUARD_Z_FATAL(cVB->VB->lpVtbl->Lock(cVB->VB, cVB->numVerts * sizeof(VERTEX_W_2TEXTUREt),
                                      numVerts * sizeof(VERTEX_W_2TEXTUREt), reinterpret_cast<BYTE**>(&pVerts),
                                      D3DLOCK_NOSYSLOCK),
                "Error 0x%x in cVB->VB->lpVtbl->Lock(cVB->VB,cVB->numVerts*sizeof(VERTEX_W_2TEXTUREt),"
                "numVerts*sizeof(VERTEX_W_2TEXTUREt), (BYTE **)&pVerts,D3DLOCK_NOSYSLOCK) (file "
                "stream\\meshstream(%d))\n");
  // Fields the mesh has no data for (normals, coordinates, the second set) hold zeros.
  std::memset(pVerts, 0, static_cast<size_t>(numVerts) * sizeof(VERTEX_W_2TEXTUREt));
  const int32_t* faces = object->faces;
  const pointt* verts = object->verts;
  const pointt* fnormals = object->fnormals;
  const pointt* vnormals = object->vnormals;
  // Unindexed form: vertex 3 * f + k is corner k of face f, so a vertex shared by several faces is
  // copied once per face.
  if (flags & MS_UNINDEXED) {
    for (int f = 0; f < object->numFaces; ++f)
      for (int k = 0; k < 3; ++k) {
        VERTEX_W_2TEXTUREt* v = &pVerts[3 * f + k];
        const int vi = faces[3 * f + k];
        v->x = verts[vi].x;
        v->y = verts[vi].y;
        v->z = verts[vi].z;
        const pointt* n = nullptr;
        // With MS_FLATNORMALS and face normals, all three corners take the face normal. Otherwise
        // the vertex normal is used, and with neither the normal stays zero.
        if ((flags & MS_FLATNORMALS) && fnormals)
          n = &fnormals[f];
        else if (vnormals)
          n = &vnormals[vi];
        if (n) {
          v->nx = n->x;
          v->ny = n->y;
          v->nz = n->z;
        }
        cornerUV(object, 3 * f + k, v);
      }
  } else {
    for (int v = 0; v < numVerts; ++v) {
      pVerts[v].x = verts[v].x;
      pVerts[v].y = verts[v].y;
      pVerts[v].z = verts[v].z;
    }
    for (int f = 0; f < object->numFaces; ++f) {
      for (int k = 0; k < 3; ++k) cornerUV(object, 3 * f + k, &pVerts[faces[3 * f + k]]);
      if (fnormals) {
        VERTEX_W_2TEXTUREt* v = &pVerts[faces[3 * f]];
        v->nx = fnormals[f].x;
        v->ny = fnormals[f].y;
        v->nz = fnormals[f].z;
      }
    }
  }
  GUARD_Z_FATAL(cVB->VB->lpVtbl->Unlock(cVB->VB),
                "Error 0x%x in cVB->VB->lpVtbl->Unlock(cVB->VB) (file stream\\meshstream(%d))\n");
  // Advanced only after a successful Unlock; any failure has already stopped the program.
  cVB->numVerts += numVerts;
}

// Every face must name vertices (and coordinates) the mesh has: the copy reads them all now.
static bool meshIsSound(const objectt* o) {
  // Negative counts, or faces without face or vertex arrays, fail. A mesh of zero faces passes
  // even with null arrays.
  if (o->numFaces < 0 || o->numVerts < 0 || (o->numFaces && (!o->faces || !o->verts))) return false;
  const int32_t* faces = o->faces;
  for (int i = 0; i < 3 * o->numFaces; ++i)
    if (faces[i] < 0 || faces[i] >= o->numVerts) return false;
  return true;
}

void ms_addFaces(objectt* object, msObjt* msObj) {
  if (msObj->flags & MS_UNINDEXED) return;
  const int n = 3 * object->numFaces;
  // n equal to IB_POINTS is refused too, because even an empty buffer must have more than n free
  // indices.
  if (n >= IB_POINTS)
    error_fatal("Mesh of %d faces does not fit an index buffer of %d indices (file stream\\meshstream(%d))\n",
                object->numFaces, IB_POINTS, __LINE__);
  // First fit: the first buffer whose free indices strictly exceed n. For example, with 49000 used
  // and n = 152, 49152 - 49000 = 152 is not greater, so the search moves on. If none fits, i ends
  // equal to numIB and ms_addIB creates buffer i.
  int i = 0;
  while (i < numIB && !(IB_POINTS - msIB[i].numIndexes > n)) ++i;
  if (i == numIB) ms_addIB();
  msObj->IBnum = i;
  msObj->indexStart = msIB[i].numIndexes;
  msObj->numFaces = object->numFaces;
  ms_fillIB(&msIB[i], object->faces, object->numFaces);
}

void ms_addVerts(objectt* object, msObjt* msObj) {
  // The unindexed form stores one vertex per face corner, so 100 faces give n = 300.
  const int n = (msObj->flags & MS_UNINDEXED) ? 3 * object->numFaces : object->numVerts;
  // The search below needs more than n free vertices even in an empty buffer, so n >= VB_POINTS is
  // fatal. For example, 5462 unindexed faces give 16386.
  if (n >= VB_POINTS)
    error_fatal("Mesh of %d vertices does not fit a vertex buffer of %d (file stream\\meshstream(%d))\n", n,
                VB_POINTS, __LINE__);
  // A mesh without faces keeps its zeroed record, whose numVerts of 0 makes ms_renderObject skip
  // it.
  if (n == 0) return;  // nothing to store or draw
  // First fit, as in ms_addFaces: strictly more than n free vertices, else a new buffer at index
  // numIB.
  int i = 0;
  while (i < numVB && !(VB_POINTS - msVB[i].numVerts > n)) ++i;
  if (i == numVB) ms_addVB();
  msObj->VBnum = i;
  msObj->vertStart = msVB[i].numVerts;
  msObj->numVerts = n;
  ms_fillVB(&msVB[i], object, msObj->flags, n);
}

msObjt* ms_addObject(nodet* node) {
  objectt* object = static_cast<objectt*>(node->object.get());
  if (!object) return nullptr;
  // Checked before any buffer is touched, as ms_fillVB reads the vertex of every face corner.
  if (!meshIsSound(object))
    error_fatal("Mesh with a face outside its %d vertices (file stream\\meshstream(%d))\n", object->numVerts,
                __LINE__);
  msObjt* msObj;
  GUARD_NZ_FATAL(msObj = static_cast<msObjt*>(interfaces.mem->malloc(sizeof(msObjt))),
                 "(int)(msObj = (msObjt *)interfaces.mem->malloc(sizeof(msObjt))) (file "
                 "stream\\meshstream(%d)) returned 0x%x\n");
  // Zeroed so that fields a form never sets (IBnum, indexStart and numFaces for unindexed meshes)
  // read 0.
  std::memset(msObj, 0, sizeof *msObj);
  // Every record starts unindexed, so ms_addFaces returns at once and ms_addVerts alone stores the
  // mesh.
  msObj->flags = MS_UNINDEXED;
  if (node->flags & NODE_FLAT) msObj->flags |= MS_FLATNORMALS;
  ms_addFaces(object, msObj);
  ms_addVerts(object, msObj);
  return msObj;
}

void ms_renderObject(msObjt* obj) {
  // While numVB is 0, for example right after ms_release, every record is rejected here.
  if (!obj || obj->VBnum < 0 || obj->VBnum >= numVB || !obj->numVerts) return;
  GUARD_Z_FATAL(D3D_Device->lpVtbl->SetStreamSource(D3D_Device, 0, msVB[obj->VBnum].VB, sizeof(VERTEX_W_2TEXTUREt)),
                "Error 0x%x in D3D_Device->lpVtbl->SetStreamSource(D3D_Device,0,msVB[obj->VBnum].VB,"
                "sizeof(VERTEX_W_2TEXTUREt)) (file stream\\meshstream(%d))\n");
  GUARD_Z_FATAL(D3D_Device->lpVtbl->SetVertexShader(D3D_Device, D3DFVF_VERTEX_W_2TEXTURE),
                "Error 0x%x in D3D_Device->lpVtbl->SetVertexShader(D3D_Device,D3DFVF_VERTEX_W_2TEXTURE) (file "
                "stream\\meshstream(%d))\n");
  if (obj->flags & MS_UNINDEXED) {
    // The triangle count is numVerts / 3, starting at vertex vertStart, so 300 vertices draw 100
    // triangles.
    GUARD_Z_FATAL(D3D_Device->lpVtbl->DrawPrimitive(D3D_Device, D3DPT_TRIANGLELIST, obj->vertStart, obj->numVerts / 3),
                  "Error 0x%x in D3D_Device->lpVtbl->DrawPrimitive(D3D_Device,D3DPT_TRIANGLELIST,obj->vertStart,"
                  "obj->numVerts/3) (file stream\\meshstream(%d))\n");
  } else {
    if (!obj->numFaces) return;
    // Passing vertStart as the base vertex shifts the stored indices, which count from the mesh's
    // own first vertex, onto its range in the shared buffer.
    GUARD_Z_FATAL(D3D_Device->lpVtbl->SetIndices(D3D_Device, msIB[obj->IBnum].IB, obj->vertStart),
                  "Error 0x%x in D3D_Device->lpVtbl->SetIndices(D3D_Device,msIB[obj->IBnum].IB,obj->vertStart) "
                  "(file stream\\meshstream(%d))\n");
    GUARD_Z_FATAL(D3D_Device->lpVtbl->DrawIndexedPrimitive(D3D_Device, D3DPT_TRIANGLELIST, 0, obj->numVerts,
                                                           obj->indexStart, obj->numFaces),
                  "Error 0x%x in D3D_Device->lpVtbl->DrawIndexedPrimitive(D3D_Device,D3DPT_TRIANGLELIST,0,obj->"
                  "numVerts,obj->indexStart,obj->numFaces) (file stream\\meshstream(%d))\n");
  }
}

void ms_release() {
  for (int i = 0; i < numVB; ++i)
    if (msVB[i].VB) msVB[i].VB->lpVtbl->Release(msVB[i].VB);
  for (int i = 0; i < numIB; ++i)
    if (msIB[i].IB) msIB[i].IB->lpVtbl->Release(msIB[i].IB);
  // Zeroed after release so no released interface pointer remains and the next buffers are created
  // from index 0.
  std::memset(msVB, 0, sizeof msVB);
  std::memset(msIB, 0, sizeof msIB);
  numVB = numIB = 0;
}
