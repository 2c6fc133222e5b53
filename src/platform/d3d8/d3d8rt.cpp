// Our Direct3D 8 runtime (d3d8.so): the device, textures, vertex and index buffers and
// surfaces the engine's Direct3D back end uses, drawn through OpenGL's fixed-function
// pipeline on a context made for the window the device is created on. Direct3D conventions
// are kept: row vectors, depth range 0 ... 1, top-left viewports, clockwise culling, texture
// stage operations with the texture factor, lights in world space. Every state the runtime
// does not model is refused with D3DERR_INVALIDCALL, and so is every method nobody calls.
#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8rec.h"
#include "platform/window.h"

#ifndef GL_BGRA
// Defined here only where the included gl.h does not name these OpenGL tokens. Pixels are uploaded
// and read as BGRA, the B, G, R, A byte order the runtime's texel copies keep.
#define GL_BGRA 0x80E1
#endif
#ifndef GL_TEXTURE_MAX_LEVEL
#define GL_TEXTURE_MAX_LEVEL 0x813D
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif
#ifndef GL_MIRRORED_REPEAT
#define GL_MIRRORED_REPEAT 0x8370
#endif
#ifndef GL_COMBINE
// The texture-combiner tokens are guarded as a group by their first name.
#define GL_COMBINE 0x8570
#define GL_COMBINE_RGB 0x8571
#define GL_COMBINE_ALPHA 0x8572
#define GL_SOURCE0_RGB 0x8580
#define GL_SOURCE1_RGB 0x8581
#define GL_SOURCE0_ALPHA 0x8588
#define GL_SOURCE1_ALPHA 0x8589
#define GL_CONSTANT 0x8576
#define GL_PRIMARY_COLOR 0x8577
#endif

// extern "C" keeps the export's name unmangled, and default visibility keeps it in the library's
// dynamic symbol table.
#define D3D8_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---- tables whose every slot refuses: the implemented methods are put over them -------------
template <class R>
R invalidResult() { return static_cast<R>(D3DERR_INVALIDCALL); }
// Refusals by result type: void methods return nothing, pointer results null and UINT counts 0.
// All other result types, HRESULT, ULONG, DWORD, BOOL and resource types, get D3DERR_INVALIDCALL
// converted to that type.
template <>
void invalidResult<void>() {}
template <>
void* invalidResult<void*>() { return nullptr; }
template <>
UINT invalidResult<UINT>() { return 0; }  // counts (GetAdapterCount, levels, memory)

// Each method-list entry becomes a static member of the stub struct with the method's exact
// signature and calling convention, so the stub fits its table slot.
#define STUB_SLOT(ret, name, params) \
  static ret D3D8_CALL name params { return invalidResult<ret>(); }
// Copies the stub of the same name into slot t.name. It needs t (the table) and S (the stub
// struct) in scope, which each block of tablesInit provides.
#define STUB_ASSIGN(ret, name, params) t.name = S::name;

struct direct3DStubs { D3D8_DIRECT3D_METHODS(STUB_SLOT, IDirect3D8) };
struct deviceStubs { D3D8_DEVICE_METHODS(STUB_SLOT, IDirect3DDevice8) };
struct textureStubs { D3D8_TEXTURE_METHODS(STUB_SLOT, IDirect3DTexture8) };
struct vbStubs { D3D8_VERTEXBUFFER_METHODS(STUB_SLOT, IDirect3DVertexBuffer8) };
struct ibStubs { D3D8_INDEXBUFFER_METHODS(STUB_SLOT, IDirect3DIndexBuffer8) };
struct surfaceStubs { D3D8_SURFACE_METHODS(STUB_SLOT, IDirect3DSurface8) };

// Each table holds only function pointers, so its size counts its slots; for IDirect3D8, 3
// IUnknown methods plus 13 give 16.
static_assert(sizeof(IDirect3D8Vtbl) == 16 * sizeof(void*), "IDirect3D8 has 16 methods");
static_assert(sizeof(IDirect3DDevice8Vtbl) == 97 * sizeof(void*), "IDirect3DDevice8 has 97 methods");
static_assert(sizeof(IDirect3DTexture8Vtbl) == 19 * sizeof(void*), "IDirect3DTexture8 has 19 methods");
static_assert(sizeof(IDirect3DVertexBuffer8Vtbl) == 14 * sizeof(void*), "vertex buffers have 14 methods");
static_assert(sizeof(IDirect3DIndexBuffer8Vtbl) == 14 * sizeof(void*), "index buffers have 14 methods");
static_assert(sizeof(IDirect3DSurface8Vtbl) == 11 * sizeof(void*), "surfaces have 11 methods");

// ---- the call recorder -----------------------------------------------------------------------
// With ZORVAN_D3D8_RECORD naming a file, every call that changes what is drawn is written to
// it (d3d8rec.h) for the replayer. Objects get ids in the order they are made.
FILE* recFile() {
  // Opened once, on the first recording call from any path, and kept for the process. An unset or
  // empty ZORVAN_D3D8_RECORD leaves it null, and every recording helper then returns after this
  // check.
  static FILE* f = [] {
    const char* path = std::getenv("ZORVAN_D3D8_RECORD");
    FILE* out = path && *path ? std::fopen(path, "wb") : nullptr;
    if (out) std::fwrite(D3D8REC_MAGIC, 1, 8, out);
    return out;
  }();
  return f;
}
// One counter serves devices, textures and buffers of every device. It starts at 1 because a
// record uses 0 for no object; surfaces get no id.
uint32_t nextId = 1;

void recWords(const uint32_t* w, size_t n) {
  if (FILE* f = recFile()) std::fwrite(w, 4, n, f);
}
void rec(std::initializer_list<uint32_t> words) { recWords(words.begin(), words.size()); }
void recFloats(const float* v, size_t n) {
  if (FILE* f = recFile()) std::fwrite(v, 4, n, f);
}
// A block is its byte count, the bytes, then zeros up to a whole word: 6 bytes take (4 - 2) % 4 =
// 2 pad bytes, and 8 bytes take (4 - 0) % 4 = 0.
void recBlock(const void* data, uint32_t size) {
  FILE* f = recFile();
  if (!f) return;
  std::fwrite(&size, 4, 1, f);
  std::fwrite(data, 1, size, f);
  static const uint8_t pad[4] = {0, 0, 0, 0};
  std::fwrite(pad, 1, (4 - size % 4) % 4, f);
}
// Every record ends with the result. The flush keeps the file complete up to the last finished
// record.
void recResult(HRESULT hr) {
  rec({static_cast<uint32_t>(hr)});
  if (FILE* f = recFile()) std::fflush(f);
}
bool recording() { return recFile() != nullptr; }

// ---- objects ---------------------------------------------------------------------------------
struct devicet;

// Each object struct starts with its interface struct. The interface pointer handed out is
// therefore the object's address, and the casts below turn it back.
struct direct3Dt {
  IDirect3D8 com;
  ULONG refs;
};

// name is the OpenGL texture. texels keeps a copy of every level, width >> L by height >> L with
// each side at least 1; LockRect hands it out and UnlockRect uploads it. locked holds 0 when
// unlocked, 1 for a read-only lock and 2 for a writable one.
struct texturet {
  IDirect3DTexture8 com;
  ULONG refs;
  uint32_t id;
  devicet* dev;
  GLuint name;
  UINT width, height, levels;
  D3DFORMAT format;
  D3DPOOL pool;
  std::vector<std::vector<uint8_t>> texels;  // per level, B, G, R, A, top row first
  std::vector<int> locked;                   // per level
};

// The union lets one struct carry either table pointer; both interfaces begin with lpVtbl at
// offset 0, so buf() serves either. data is the buffer's only store, and draws point OpenGL's
// client arrays straight into it.
struct buffert {  // vertex and index buffers alike
  union {
    IDirect3DVertexBuffer8 vb;
    IDirect3DIndexBuffer8 ib;
  } com;
  ULONG refs;
  uint32_t id;
  UINT lockOffset, lockEnd;  // the range written since the first open lock
  devicet* dev;
  bool isIndex;
  UINT length;
  DWORD usage, fvf;
  D3DFORMAT format;
  D3DPOOL pool;
  // The number of open locks; locks may nest, and each needs its own Unlock.
  int locks;
  uint8_t* data;
};

// dev is null for the back buffer, which belongs to the device; an image surface holds a device
// reference through dev.
struct surfacet {
  IDirect3DSurface8 com;
  ULONG refs;
  devicet* dev;
  bool backBuffer;  // the device's back buffer: not lockable, a CopyRects source
  UINT width, height;
  D3DFORMAT format;
  bool locked;
  std::vector<uint8_t> pixels;  // image surfaces: B, G, R, A rows, top row first
};

// Light slots map one to one onto GL_LIGHT0 to GL_LIGHT7, the eight lights OpenGL's fixed-function
// pipeline always has.
const int MAX_LIGHTS = 8;

// set says the slot holds a light that GetLight and GetLightEnable may return; enabled says
// applyState turns it on.
struct lightSlott {
  bool set = false, enabled = false;
  D3DLIGHT8 light{};
};

// refs counts the engine's references plus one for every live texture, buffer and image surface,
// so the device outlives them all. texture, stream and indices each hold a reference on what they
// bind. The states are Direct3D's, and applyState turns them into OpenGL state at each draw.
struct devicet {
  IDirect3DDevice8 com;
  ULONG refs;
  uint32_t id;
  direct3Dt* d3d;
  plat_windowt* window;
  plat_glContextt* context;
  D3DPRESENT_PARAMETERS pp;
  UINT bbWidth, bbHeight;
  bool inScene;
  surfacet* backBuffer;
  GLuint whiteTexture;  // bound when stage 0 has no texture: the texture argument reads white
  std::vector<GLuint> deadTextures;  // deleted when the context is current again

  // rs and tss are indexed directly by the state number; SetRenderState and SetTextureStageState
  // keep it below 256 and 32.
  DWORD rs[256];
  DWORD tss[32];  // stage 0
  D3DMATRIX world, view, proj;
  D3DVIEWPORT8 viewport;
  D3DMATERIAL8 material;
  lightSlott lights[MAX_LIGHTS];
  texturet* texture;
  buffert* stream;
  UINT stride;
  buffert* indices;
  UINT baseVertex;
  DWORD fvf;
};

// One table per interface, shared by every object of that kind and filled by tablesInit.
IDirect3D8Vtbl direct3DTable;
IDirect3DDevice8Vtbl deviceTable;
IDirect3DTexture8Vtbl textureTable;
IDirect3DVertexBuffer8Vtbl vbTable;
IDirect3DIndexBuffer8Vtbl ibTable;
IDirect3DSurface8Vtbl surfaceTable;

// Valid only for objects this runtime made, since each cast assumes the struct layouts above.
devicet* dev(IDirect3DDevice8* p) { return reinterpret_cast<devicet*>(p); }
texturet* tex(IDirect3DTexture8* p) { return reinterpret_cast<texturet*>(p); }
buffert* buf(IDirect3DVertexBuffer8* p) { return reinterpret_cast<buffert*>(p); }
buffert* buf(IDirect3DIndexBuffer8* p) { return reinterpret_cast<buffert*>(p); }
surfacet* surf(IDirect3DSurface8* p) { return reinterpret_cast<surfacet*>(p); }

// The identity is the same 16 floats in either matrix order: the diagonal at 0, 5, 10 and 15.
void identity(D3DMATRIX* m) {
  std::memset(m, 0, sizeof *m);
  m->m[0] = m->m[5] = m->m[10] = m->m[15] = 1.0f;
}

// ---- reference counts ------------------------------------------------------------------------
ULONG deviceRelease(IDirect3DDevice8* This);

// Deleting the GL name waits for the next makeCurrent because the device's context need not be
// current here. The texture is freed before its device reference is dropped, since that drop may
// destroy the device.
void releaseTexture(texturet* t) {
  if (--t->refs) return;
  if (recording()) rec({REC_RELEASE, t->id});
  devicet* d = t->dev;
  if (t->name) d->deadTextures.push_back(t->name);
  delete t;
  deviceRelease(&d->com);
}

// Same order as for textures: the record, the memory, then the device reference.
void releaseBuffer(buffert* b) {
  if (--b->refs) return;
  if (recording()) rec({REC_RELEASE, b->id});
  devicet* d = b->dev;
  std::free(b->data);
  delete b;
  deviceRelease(&d->com);
}

// The back buffer has no device pointer, so dropping it never touches the device's count.
void releaseSurface(surfacet* s) {
  if (--s->refs) return;
  devicet* d = s->dev;
  delete s;
  if (d) deviceRelease(&d->com);
}

// Makes the device's context current and deletes the GL names of textures released since.
void makeCurrent(devicet* d) {
  plat_glMakeCurrent(d->window, d->context);
  // Names queue up while another context may be current and are deleted only here, with their own
  // context current.
  if (!d->deadTextures.empty()) {
    glDeleteTextures(static_cast<GLsizei>(d->deadTextures.size()), d->deadTextures.data());
    d->deadTextures.clear();
  }
}

// ---- IDirect3D8 ------------------------------------------------------------------------------
ULONG D3D8_CALL d3dAddRef(IDirect3D8* This) { return ++reinterpret_cast<direct3Dt*>(This)->refs; }
// The new count is kept in r before the object can be freed, so the value returned never comes
// from freed memory.
ULONG D3D8_CALL d3dRelease(IDirect3D8* This) {
  direct3Dt* p = reinterpret_cast<direct3Dt*>(This);
  ULONG r = --p->refs;
  if (!r) delete p;
  return r;
}
// One adapter, D3DADAPTER_DEFAULT, the only one CreateDevice accepts.
UINT D3D8_CALL d3dGetAdapterCount(IDirect3D8*) { return 1; }

// States not set here start at 0. Depth testing is on only when the device has an automatic depth
// buffer. Stage 0 modulates the texture colour with the vertex colour and takes the texture's
// alpha, with point filtering and no mipmapping.
void defaultStates(devicet* d) {
  std::memset(d->rs, 0, sizeof d->rs);
  d->rs[D3DRS_ZENABLE] = d->pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  d->rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  d->rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  d->rs[D3DRS_ZWRITEENABLE] = 1;
  d->rs[D3DRS_LASTPIXEL] = 1;
  d->rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  d->rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  d->rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  d->rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  d->rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  d->rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  d->rs[D3DRS_CLIPPING] = 1;
  d->rs[D3DRS_LIGHTING] = 1;
  d->rs[D3DRS_COLORVERTEX] = 1;
  d->rs[D3DRS_LOCALVIEWER] = 1;
  d->rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  d->rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  d->rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  std::memset(d->tss, 0, sizeof d->tss);
  d->tss[D3DTSS_COLOROP] = D3DTOP_MODULATE;
  d->tss[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
  d->tss[D3DTSS_COLORARG2] = D3DTA_CURRENT;
  d->tss[D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
  d->tss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
  d->tss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
  d->tss[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
  d->tss[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
  d->tss[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
  d->tss[D3DTSS_MINFILTER] = D3DTEXF_POINT;
  d->tss[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
  identity(&d->world);
  identity(&d->view);
  identity(&d->proj);
}

// Checks the arguments against what the runtime supports, sizes the back buffer and makes an
// OpenGL context before building the device. An early return therefore has nothing to undo except,
// after creation, the context.
HRESULT D3D8_CALL d3dCreateDevice(IDirect3D8* This, UINT adapter, D3DDEVTYPE type, HWND focus,
                                  DWORD flags, D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** out) {
  if (!out || !pp) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (adapter != D3DADAPTER_DEFAULT || type != D3DDEVTYPE_HAL || !focus) return D3DERR_INVALIDCALL;
  const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                            D3DCREATE_MIXED_VERTEXPROCESSING);
  // vp & (vp - 1) clears the lowest set bit: 0x40 gives 0 and passes, while 0x60 (software and
  // hardware together) gives 0x40 and is refused.
  if (vp == 0 || (vp & (vp - 1))) return D3DERR_INVALIDCALL;  // exactly one mode
  if (pp->BackBufferFormat != D3DFMT_X8R8G8B8 && pp->BackBufferFormat != D3DFMT_A8R8G8B8)
    return D3DERR_INVALIDCALL;
  // BackBufferCount 0 and 1 both mean one back buffer; it is stored as 1.
  if (pp->BackBufferCount > 1 || pp->MultiSampleType != 0) return D3DERR_INVALIDCALL;
  if (pp->EnableAutoDepthStencil && pp->AutoDepthStencilFormat != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
  // The device window, or the focus window when none is given, is taken as the platform's window
  // object.
  plat_windowt* window = static_cast<plat_windowt*>(pp->hDeviceWindow ? pp->hDeviceWindow : focus);
  int cw = 0, ch = 0;
  plat_getClientSize(window, &cw, &ch);
  UINT w = pp->BackBufferWidth, h = pp->BackBufferHeight;
  // Only a windowed device may leave the size at 0 and take the client area; a full-screen request
  // with a zero side fails the check below.
  if (pp->Windowed) {
    if (!w) w = static_cast<UINT>(cw);
    if (!h) h = static_cast<UINT>(ch);
  }
  if (!w || !h) return D3DERR_INVALIDCALL;
  plat_glContextt* context = plat_glCreateContext(window);
  if (!context) return D3DERR_NOTAVAILABLE;
  // A context that cannot be made current is deleted, so a failed creation keeps nothing.
  if (!plat_glMakeCurrent(window, context)) {
    plat_glDeleteContext(context);
    return D3DERR_NOTAVAILABLE;
  }
  devicet* d = new devicet();
  d->com.lpVtbl = &deviceTable;
  d->refs = 1;
  d->d3d = reinterpret_cast<direct3Dt*>(This);
  // The device holds a reference on its Direct3D object, dropped when the device goes.
  d->d3d->refs++;
  d->window = window;
  d->context = context;
  d->pp = *pp;
  d->pp.BackBufferWidth = w;
  d->pp.BackBufferHeight = h;
  d->pp.BackBufferCount = 1;
  d->bbWidth = w;
  d->bbHeight = h;
  // The device record gets a fixed OK result because every check that can fail is already behind
  // it.
  d->id = nextId++;
  if (recording()) {
    rec({REC_CREATEDEVICE, d->id, w, h, static_cast<uint32_t>(pp->Windowed), static_cast<uint32_t>(pp->BackBufferFormat),
         static_cast<uint32_t>(pp->EnableAutoDepthStencil), static_cast<uint32_t>(pp->AutoDepthStencilFormat),
         static_cast<uint32_t>(pp->SwapEffect), flags});
    recResult(D3D_OK);
  }
  defaultStates(d);
  // The viewport starts as the whole back buffer with the full depth range.
  d->viewport = {0, 0, w, h, 0.0f, 1.0f};
  std::memset(&d->material, 0, sizeof d->material);
  // The back buffer is a surface without pixels. Its one reference is the device's own, and
  // GetBackBuffer adds to it.
  surfacet* bb = new surfacet();
  bb->com.lpVtbl = &surfaceTable;
  bb->refs = 1;
  bb->dev = nullptr;  // owned by the device; references to it do not hold the device
  bb->backBuffer = true;
  bb->width = w;
  bb->height = h;
  bb->format = pp->BackBufferFormat;
  d->backBuffer = bb;

  // A 1×1 white texture: with no texture set, a stage reading the texture gets (1, 1, 1, 1), so
  // MODULATE leaves the other argument unchanged.
  const uint32_t white = 0xFFFFFFFFu;
  glGenTextures(1, &d->whiteTexture);
  glBindTexture(GL_TEXTURE_2D, d->whiteTexture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Rows passed to glTexImage2D, glTexSubImage2D, glReadPixels and glDrawPixels are taken as
  // tightly packed, matching the runtime's buffers.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Scissoring stays off except inside Clear, which turns it on and off again.
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_TEXTURE_2D);
  // Material colours come only from SetMaterial; vertex colours never override them.
  glDisable(GL_COLOR_MATERIAL);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
  *out = &d->com;
  return D3D_OK;
}

// ---- IDirect3DDevice8: lifetime --------------------------------------------------------------
ULONG D3D8_CALL deviceAddRef(IDirect3DDevice8* This) { return ++dev(This)->refs; }

ULONG deviceRelease(IDirect3DDevice8* This) {
  devicet* d = dev(This);
  ULONG r = --d->refs;
  if (r) return r;
  // The last reference: what the device still binds is let go first (each holds the device,
  // so the count is raised while they go).
  d->refs = 1;
  if (recording()) rec({REC_RELEASE, d->id});
  if (d->texture) releaseTexture(d->texture);
  if (d->stream) releaseBuffer(d->stream);
  if (d->indices) releaseBuffer(d->indices);
  d->texture = nullptr;
  d->stream = d->indices = nullptr;
  // The context is made current first, so the queued dead textures and the white texture are
  // deleted in it. It is then released before being deleted.
  makeCurrent(d);
  glDeleteTextures(1, &d->whiteTexture);
  plat_glMakeCurrent(nullptr, nullptr);
  plat_glDeleteContext(d->context);
  // The back buffer goes with the device, and the Direct3D object's reference is dropped before
  // the device memory is freed.
  delete d->backBuffer;
  d3dRelease(&d->d3d->com);
  delete d;
  return 0;
}
// The table slot needs the API's calling convention, while deviceRelease itself is also called
// inside the runtime.
ULONG D3D8_CALL deviceReleaseSlot(IDirect3DDevice8* This) { return deviceRelease(This); }

// ---- resources -------------------------------------------------------------------------------
HRESULT D3D8_CALL deviceCreateTexture(IDirect3DDevice8* This, UINT width, UINT height, UINT levels,
                                      DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DTexture8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  devicet* d = dev(This);
  // Sides from 1 to 4096. Only usage 0 is taken, so a texture cannot be a render target.
  if (!width || !height || width > 4096 || height > 4096) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
  if (usage != 0 || (pool != D3DPOOL_MANAGED && pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM))
    return D3DERR_INVALIDCALL;
  UINT full = 1;
  // Counts the levels of a full chain from the larger side down to 1×1. For 256×64, s runs through
  // 256, 128, ..., 2, eight steps, so full is 9.
  for (UINT s = width > height ? width : height; s > 1; s >>= 1) ++full;
  // A level count of 0, or more levels than the chain holds, gives the whole chain.
  if (levels == 0 || levels > full) levels = full;
  texturet* t = new (std::nothrow) texturet();
  if (!t) return E_OUTOFMEMORY;
  t->com.lpVtbl = &textureTable;
  t->refs = 1;
  t->dev = d;
  t->width = width;
  t->height = height;
  t->levels = levels;
  t->format = format;
  t->pool = pool;
  t->texels.resize(levels);
  t->locked.assign(levels, 0);
  makeCurrent(d);
  glGenTextures(1, &t->name);
  glBindTexture(GL_TEXTURE_2D, t->name);
  // Capping the top level at levels - 1 lets OpenGL treat a short chain as complete, so mipmapped
  // filtering samples it.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  for (UINT L = 0; L < levels; ++L) {
    // A side that shifts to 0 stays 1: level 7 of 256×64 is 2×1.
    UINT lw = width >> L ? width >> L : 1, lh = height >> L ? height >> L : 1;
    t->texels[L].assign(static_cast<size_t>(lw) * lh * 4, 0);
    // Every level is allocated zero-filled and uploaded at once. X8R8G8B8 gets an RGB internal
    // format, so sampling returns alpha 1 whatever the fourth byte holds.
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(L), format == D3DFMT_X8R8G8B8 ? GL_RGB8 : GL_RGBA8,
                 static_cast<GLsizei>(lw), static_cast<GLsizei>(lh), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 t->texels[L].data());
  }
  // The texture holds a device reference until its last release.
  d->refs++;
  t->id = nextId++;
  if (recording()) {
    rec({REC_CREATETEXTURE, t->id, width, height, levels, usage, static_cast<uint32_t>(format), static_cast<uint32_t>(pool)});
    recResult(D3D_OK);
  }
  *out = &t->com;
  return D3D_OK;
}

HRESULT createBuffer(devicet* d, bool isIndex, UINT length, DWORD usage, DWORD fvf, D3DFORMAT format,
                     D3DPOOL pool, buffert** out) {
  *out = nullptr;
  // Lengths from 1 byte to 256 MiB.
  if (!length || length > (256u << 20)) return D3DERR_INVALIDCALL;
  if (usage & ~static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)
    return D3DERR_INVALIDCALL;
  // Only 16-bit indices are taken; DrawIndexedPrimitive reads the buffer as uint16_t.
  if (isIndex && format != D3DFMT_INDEX16) return D3DERR_INVALIDCALL;
  buffert* b = new (std::nothrow) buffert();
  if (!b) return E_OUTOFMEMORY;
  // The store is zeroed, so a buffer drawn before it is written holds zeros.
  b->data = static_cast<uint8_t*>(std::calloc(length, 1));
  if (!b->data) {
    delete b;
    // A failure to allocate the store is reported as out of video memory.
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  if (isIndex)
    b->com.ib.lpVtbl = &ibTable;
  else
    b->com.vb.lpVtbl = &vbTable;
  b->refs = 1;
  b->dev = d;
  b->isIndex = isIndex;
  b->length = length;
  b->usage = usage;
  b->fvf = fvf;
  b->format = isIndex ? format : D3DFMT_VERTEXDATA;
  b->pool = pool;
  b->id = nextId++;
  if (recording()) {
    if (isIndex)
      rec({REC_CREATEIB, b->id, length, usage, static_cast<uint32_t>(format), static_cast<uint32_t>(pool)});
    else
      rec({REC_CREATEVB, b->id, length, usage, fvf, static_cast<uint32_t>(pool)});
    recResult(D3D_OK);
  }
  d->refs++;
  *out = b;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceCreateVertexBuffer(IDirect3DDevice8* This, UINT length, DWORD usage, DWORD fvf,
                                           D3DPOOL pool, IDirect3DVertexBuffer8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  // createBuffer sets *out to null before any check, so b is set on every path.
  buffert* b;
  HRESULT hr = createBuffer(dev(This), false, length, usage, fvf, D3DFMT_VERTEXDATA, pool, &b);
  *out = b ? &b->com.vb : nullptr;
  return hr;
}

HRESULT D3D8_CALL deviceCreateIndexBuffer(IDirect3DDevice8* This, UINT length, DWORD usage,
                                          D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  buffert* b;
  HRESULT hr = createBuffer(dev(This), true, length, usage, 0, format, pool, &b);
  *out = b ? &b->com.ib : nullptr;
  return hr;
}

// An image surface is plain memory of B, G, R, A rows: the destination of CopyRects and what
// LockRect hands out.
HRESULT D3D8_CALL deviceCreateImageSurface(IDirect3DDevice8* This, UINT width, UINT height,
                                           D3DFORMAT format, IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Sides from 1 to 8192.
  if (!width || !height || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  surfacet* s = new (std::nothrow) surfacet();
  if (!s) return E_OUTOFMEMORY;
  s->com.lpVtbl = &surfaceTable;
  s->refs = 1;
  s->dev = dev(This);
  s->width = width;
  s->height = height;
  s->format = format;
  s->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
  dev(This)->refs++;
  *out = &s->com;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetBackBuffer(IDirect3DDevice8* This, UINT index, D3DBACKBUFFER_TYPE type,
                                      IDirect3DSurface8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  devicet* d = dev(This);
  // The engine gets the device's own back buffer with one more reference; surfaceRelease never
  // frees it.
  d->backBuffer->refs++;
  *out = &d->backBuffer->com;
  return D3D_OK;
}

// Copies whole back-buffer rectangles into an image surface of the same format (the read-back
// path). The back buffer is read from OpenGL bottom row first and stored top row first.
HRESULT D3D8_CALL deviceCopyRects(IDirect3DDevice8* This, IDirect3DSurface8* src, const RECT* rects,
                                  UINT count, IDirect3DSurface8* dst, const POINT* points) {
  devicet* d = dev(This);
  if (!src || !dst) return D3DERR_INVALIDCALL;
  surfacet* s = surf(src);
  surfacet* t = surf(dst);
  // Copies go only from the back buffer to an unlocked image surface of equal format, so the bytes
  // are stored as read.
  if (!s->backBuffer || t->backBuffer || t->locked) return D3DERR_INVALIDCALL;
  if (s->format != t->format) return D3DERR_INVALIDCALL;
  RECT whole = {0, 0, static_cast<LONG>(s->width), static_cast<LONG>(s->height)};
  if (!rects) {
    count = 1;
    rects = &whole;
  }
  makeCurrent(d);
  std::vector<uint8_t> rows;
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = rects[i];
    // Without points, each rectangle lands at its own position in the destination.
    LONG dx = points ? points[i].x : r.left, dy = points ? points[i].y : r.top;
    // A rectangle outside the source or the destination fails the call, after the rectangles
    // before it have been copied.
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
        r.right > static_cast<LONG>(s->width) || r.bottom > static_cast<LONG>(s->height))
      return D3DERR_INVALIDCALL;
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (dx < 0 || dy < 0 || dx + w > static_cast<LONG>(t->width) || dy + h > static_cast<LONG>(t->height))
      return D3DERR_INVALIDCALL;
    rows.resize(static_cast<size_t>(w) * h * 4);
    // OpenGL counts rows from the bottom. With a 600-row back buffer, the rectangle from top 10 to
    // bottom 110 is read from row 490 upward, and row j of the destination takes read row h - 1 -
    // j.
    glReadPixels(r.left, static_cast<GLint>(s->height) - r.bottom, w, h, GL_BGRA, GL_UNSIGNED_BYTE,
                 rows.data());
    for (LONG j = 0; j < h; ++j) {
      uint8_t* to = &t->pixels[(static_cast<size_t>(dy + j) * t->width + dx) * 4];
      std::memcpy(to, &rows[static_cast<size_t>(h - 1 - j) * w * 4], static_cast<size_t>(w) * 4);
      // X8R8G8B8 image surfaces get alpha 0xFF whatever the framebuffer's alpha holds.
      if (t->format == D3DFMT_X8R8G8B8)
        for (LONG k = 0; k < w; ++k) to[k * 4 + 3] = 0xFF;
    }
  }
  return D3D_OK;
}

// ---- scenes, clearing, presenting ------------------------------------------------------------
HRESULT D3D8_CALL deviceBeginScene(IDirect3DDevice8* This) {
  devicet* d = dev(This);
  // Scenes do not nest. BeginScene also makes the device's context current, which the draws rely
  // on, since they do not do it themselves.
  if (d->inScene) return D3DERR_INVALIDCALL;
  makeCurrent(d);
  d->inScene = true;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceEndScene(IDirect3DDevice8* This) {
  devicet* d = dev(This);
  // EndScene only closes the scene; drawable() refuses draws outside one.
  if (!d->inScene) return D3DERR_INVALIDCALL;
  d->inScene = false;
  return D3D_OK;
}

HRESULT D3D8_CALL devicePresent(IDirect3DDevice8* This, const RECT* src, const RECT* dstRect,
                                HWND override, const void* dirty) {
  devicet* d = dev(This);
  // Only the whole back buffer can be presented, and only to the device window.
  if (src || dstRect || override || dirty) return D3DERR_INVALIDCALL;
  makeCurrent(d);
  // A back buffer of another size than the window's client area (a full-screen device, or a
  // window that changed size) is stretched over the whole area, as Direct3D presents it.
  int cw = 0, ch = 0;
  plat_getClientSize(d->window, &cw, &ch);
  // A back buffer of 640×480 in a 1280×960 window is read back and drawn from the window's
  // bottom-left corner with a pixel zoom of 2 in each direction.
  if (cw > 0 && ch > 0 && (static_cast<UINT>(cw) != d->bbWidth || static_cast<UINT>(ch) != d->bbHeight)) {
    std::vector<uint8_t> frame(static_cast<size_t>(d->bbWidth) * d->bbHeight * 4);
    glReadPixels(0, 0, static_cast<GLsizei>(d->bbWidth), static_cast<GLsizei>(d->bbHeight), GL_BGRA, GL_UNSIGNED_BYTE,
                 frame.data());
    // Identity matrices make the raster position (-1, -1) the bottom-left corner of the new
    // viewport. applyState sets the states turned off here again at the next draw.
    glViewport(0, 0, cw, ch);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_SCISSOR_TEST);
    glRasterPos2f(-1.0f, -1.0f);
    glPixelZoom(static_cast<GLfloat>(cw) / static_cast<GLfloat>(d->bbWidth),
                static_cast<GLfloat>(ch) / static_cast<GLfloat>(d->bbHeight));
    glDrawPixels(static_cast<GLsizei>(d->bbWidth), static_cast<GLsizei>(d->bbHeight), GL_BGRA, GL_UNSIGNED_BYTE,
                 frame.data());
    // The zoom is reset so later glDrawPixels calls are not scaled.
    glPixelZoom(1.0f, 1.0f);
  }
  // The swap happens whether or not the frame was stretched.
  plat_glSwapBuffers(d->window);
  return D3D_OK;
}

// Window rows count from the bottom in OpenGL.
void scissorRect(devicet* d, LONG x1, LONG y1, LONG x2, LONG y2) {
  // With 480 rows, the rectangle y1 = 10, y2 = 110 scissors GL rows 370 up to 470.
  glScissor(x1, static_cast<GLint>(d->bbHeight) - y2, x2 - x1, y2 - y1);
}

HRESULT D3D8_CALL deviceClear(IDirect3DDevice8* This, DWORD count, const D3DRECT* rects, DWORD flags,
                              D3DCOLOR color, float z, DWORD stencil) {
  devicet* d = dev(This);
  // Unknown flags are refused before anything is cleared.
  if (flags & ~static_cast<DWORD>(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !d->pp.EnableAutoDepthStencil) return D3DERR_INVALIDCALL;
  if (count && !rects) return D3DERR_INVALIDCALL;
  // A depth outside 0 ... 1 is refused only when depth is cleared.
  if ((flags & D3DCLEAR_ZBUFFER) && (z < 0.0f || z > 1.0f)) return D3DERR_INVALIDCALL;
  makeCurrent(d);
  GLbitfield bits = 0;
  if (flags & D3DCLEAR_TARGET) {
    bits |= GL_COLOR_BUFFER_BIT;
    // 0xAARRGGBB becomes RGBA floats: 0x80FF0000 clears to red 1, green 0, blue 0 and alpha
    // 128/255.
    glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                 ((color >> 24) & 0xFF) / 255.0f);
    // The colour mask is set so the clear reaches all four channels.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    bits |= GL_DEPTH_BUFFER_BIT;
    glClearDepth(z);
    glDepthMask(GL_TRUE);  // the mask is set again from the render state at the next draw
  }
  if (flags & D3DCLEAR_STENCIL) {
    bits |= GL_STENCIL_BUFFER_BIT;
    glClearStencil(static_cast<GLint>(stencil));
  }
  // Clearing covers the viewport, or the given rectangles within it.
  const D3DVIEWPORT8& v = d->viewport;
  LONG vx1 = static_cast<LONG>(v.X), vy1 = static_cast<LONG>(v.Y);
  LONG vx2 = vx1 + static_cast<LONG>(v.Width), vy2 = vy1 + static_cast<LONG>(v.Height);
  glEnable(GL_SCISSOR_TEST);
  // With no rectangles the whole viewport is cleared.
  if (!count) {
    scissorRect(d, vx1, vy1, vx2, vy2);
    glClear(bits);
  }
  for (DWORD i = 0; i < count; ++i) {
    // Each rectangle is clipped to the viewport and cleared on its own; one that ends up empty is
    // skipped.
    LONG x1 = rects[i].x1 > vx1 ? rects[i].x1 : vx1, y1 = rects[i].y1 > vy1 ? rects[i].y1 : vy1;
    LONG x2 = rects[i].x2 < vx2 ? rects[i].x2 : vx2, y2 = rects[i].y2 < vy2 ? rects[i].y2 : vy2;
    if (x2 <= x1 || y2 <= y1) continue;
    scissorRect(d, x1, y1, x2, y2);
    glClear(bits);
  }
  // Scissoring is left off, as the other paths expect.
  glDisable(GL_SCISSOR_TEST);
  return D3D_OK;
}

// ---- transforms, viewport, material, lights --------------------------------------------------
D3DMATRIX* transformSlot(devicet* d, D3DTRANSFORMSTATETYPE state) {
  // Only world, view and projection have slots. Any other state gives null, which the callers
  // refuse.
  switch (state) {
    case D3DTS_WORLD: return &d->world;
    case D3DTS_VIEW: return &d->view;
    case D3DTS_PROJECTION: return &d->proj;
    default: return nullptr;
  }
}

HRESULT D3D8_CALL deviceSetTransform(IDirect3DDevice8* This, D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
  D3DMATRIX* slot = transformSlot(dev(This), state);
  if (!slot || !m) return D3DERR_INVALIDCALL;
  *slot = *m;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetTransform(IDirect3DDevice8* This, D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
  D3DMATRIX* slot = transformSlot(dev(This), state);
  if (!slot || !m) return D3DERR_INVALIDCALL;
  *m = *slot;
  return D3D_OK;
}

// The given matrix times the current one: with row vectors it applies before the current one.
HRESULT D3D8_CALL deviceMultiplyTransform(IDirect3DDevice8* This, D3DTRANSFORMSTATETYPE state,
                                          const D3DMATRIX* m) {
  D3DMATRIX* slot = transformSlot(dev(This), state);
  if (!slot || !m) return D3DERR_INVALIDCALL;
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      // r = m × current: element (i, j) is the sum over k of m(i, k) × current(k, j). A row vector
      // v then becomes v·m·current, passing through m first.
      for (int k = 0; k < 4; ++k) s += m->m[4 * i + k] * slot->m[4 * k + j];
      r.m[4 * i + j] = s;
    }
  *slot = r;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceSetViewport(IDirect3DDevice8* This, const D3DVIEWPORT8* vp) {
  devicet* d = dev(This);
  if (!vp) return D3DERR_INVALIDCALL;
  // The sums are taken in 64 bits so a large X plus Width cannot wrap past the check: X =
  // 0xFFFFFFFF with Width 2 would give 1 in 32 bits.
  if (static_cast<uint64_t>(vp->X) + vp->Width > d->bbWidth ||
      static_cast<uint64_t>(vp->Y) + vp->Height > d->bbHeight || !vp->Width || !vp->Height)
    return D3DERR_INVALIDCALL;
  // Written as a negation so NaN depths, which fail every comparison, are refused.
  if (!(vp->MinZ >= 0.0f && vp->MaxZ <= 1.0f && vp->MinZ <= vp->MaxZ)) return D3DERR_INVALIDCALL;
  d->viewport = *vp;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetViewport(IDirect3DDevice8* This, D3DVIEWPORT8* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = dev(This)->viewport;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceSetMaterial(IDirect3DDevice8* This, const D3DMATERIAL8* m) {
  if (!m) return D3DERR_INVALIDCALL;
  dev(This)->material = *m;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetMaterial(IDirect3DDevice8* This, D3DMATERIAL8* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = dev(This)->material;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceSetLight(IDirect3DDevice8* This, DWORD index, const D3DLIGHT8* light) {
  if (!light || index >= MAX_LIGHTS) return D3DERR_INVALIDCALL;
  // Spot lights and any other type are refused; Range is only checked not to be negative.
  if (light->Type != D3DLIGHT_POINT && light->Type != D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  if (light->Range < 0.0f) return D3DERR_INVALIDCALL;
  lightSlott& s = dev(This)->lights[index];
  s.light = *light;
  s.set = true;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetLight(IDirect3DDevice8* This, DWORD index, D3DLIGHT8* light) {
  // A slot never set, and never enabled, has no light to return.
  if (!light || index >= MAX_LIGHTS || !dev(This)->lights[index].set) return D3DERR_INVALIDCALL;
  *light = dev(This)->lights[index].light;
  return D3D_OK;
}

// Enabling a light that was never set gives it Direct3D's default: a white directional light
// shining along +z.
HRESULT D3D8_CALL deviceLightEnable(IDirect3DDevice8* This, DWORD index, BOOL enable) {
  if (index >= MAX_LIGHTS) return D3DERR_INVALIDCALL;
  lightSlott& s = dev(This)->lights[index];
  if (enable && !s.set) {
    std::memset(&s.light, 0, sizeof s.light);
    s.light.Type = D3DLIGHT_DIRECTIONAL;
    s.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    s.light.Direction = {0.0f, 0.0f, 1.0f};
    s.set = true;
  }
  // Disabling a slot that was never set keeps it unset, so GetLight and GetLightEnable still
  // refuse it.
  s.enabled = enable != 0;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetLightEnable(IDirect3DDevice8* This, DWORD index, BOOL* enable) {
  if (!enable || index >= MAX_LIGHTS || !dev(This)->lights[index].set) return D3DERR_INVALIDCALL;
  *enable = dev(This)->lights[index].enabled;
  return D3D_OK;
}

// ---- render and texture-stage states ---------------------------------------------------------
bool validBlend(DWORD b) { return b >= D3DBLEND_ZERO && b <= D3DBLEND_INVDESTCOLOR; }
// The ranges of validBlend and validCmp match the slots of glBlend's and glCmp's tables, so every
// value that passes names one of their entries.
bool validCmp(DWORD c) { return c >= D3DCMP_NEVER && c <= D3DCMP_ALWAYS; }

// Whether the runtime models this render state with this value.
bool renderStateModelled(D3DRENDERSTATETYPE s, DWORD v) {
  // Each modelled state is listed with the values it takes, and a state not listed is refused
  // whatever its value. Flags take 0 or 1; fog, specular and stencil take only 0; clipping takes
  // only 1.
  switch (s) {
    case D3DRS_ZENABLE: return v == D3DZB_FALSE || v == D3DZB_TRUE;
    case D3DRS_FILLMODE: return v >= D3DFILL_POINT && v <= D3DFILL_SOLID;
    case D3DRS_SHADEMODE: return v == D3DSHADE_GOURAUD;
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_LIGHTING:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DITHERENABLE:   // no effect on 8-bit channels
    case D3DRS_LASTPIXEL:      // lines are not drawn by the engine
    case D3DRS_COLORVERTEX:    // vertices carry no colours here
    case D3DRS_LOCALVIEWER:    // only specular depends on it
      return v <= 1;
    case D3DRS_CLIPPING: return v == 1;
    case D3DRS_FOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_STENCILENABLE: return v == 0;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: return validBlend(v);
    case D3DRS_CULLMODE: return v >= D3DCULL_NONE && v <= D3DCULL_CCW;
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC: return validCmp(v);
    case D3DRS_ALPHAREF: return v <= 255;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_AMBIENT: return true;
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE: return v <= D3DMCS_COLOR2;  // no vertex colours: material
    case D3DRS_BLENDOP: return v == D3DBLENDOP_ADD;
    default: return false;
  }
}

HRESULT D3D8_CALL deviceSetRenderState(IDirect3DDevice8* This, D3DRENDERSTATETYPE state, DWORD value) {
  // The range check comes before rs is indexed. The state type is signed, so negative numbers are
  // checked too.
  if (state < 0 || state > 255 || !renderStateModelled(state, value)) return D3DERR_INVALIDCALL;
  dev(This)->rs[state] = value;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetRenderState(IDirect3DDevice8* This, D3DRENDERSTATETYPE state, DWORD* value) {
  // The stored value is checked again, so an unmodelled state is refused here just as in
  // SetRenderState.
  if (!value || state < 0 || state > 255 || !renderStateModelled(state, dev(This)->rs[state]))
    return D3DERR_INVALIDCALL;
  *value = dev(This)->rs[state];
  return D3D_OK;
}

// Four sources; at stage 0, CURRENT and DIFFUSE read the same colour (see glArg).
bool validArg(DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT || a == D3DTA_TEXTURE || a == D3DTA_TFACTOR; }

// Texture coordinates always come from set 0 and texture transforms stay off; any other stage
// state is refused.
bool stageStateModelled(D3DTEXTURESTAGESTATETYPE s, DWORD v) {
  switch (s) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP: return v >= D3DTOP_DISABLE && v <= D3DTOP_MODULATE;
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2: return validArg(v);
    case D3DTSS_TEXCOORDINDEX: return v == 0;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV: return v >= D3DTADDRESS_WRAP && v <= D3DTADDRESS_CLAMP;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER: return v == D3DTEXF_POINT || v == D3DTEXF_LINEAR;
    case D3DTSS_MIPFILTER: return v <= D3DTEXF_LINEAR;
    case D3DTSS_TEXTURETRANSFORMFLAGS: return v == 0;
    default: return false;
  }
}

HRESULT D3D8_CALL deviceSetTextureStageState(IDirect3DDevice8* This, DWORD stage,
                                             D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  // Only stage 0 exists, and type is kept within the 32 entries of tss.
  if (stage != 0 || type < 0 || type >= 32 || !stageStateModelled(type, value)) return D3DERR_INVALIDCALL;
  dev(This)->tss[type] = value;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetTextureStageState(IDirect3DDevice8* This, DWORD stage,
                                             D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage != 0 || type < 0 || type >= 32 || !stageStateModelled(type, dev(This)->tss[type]))
    return D3DERR_INVALIDCALL;
  *value = dev(This)->tss[type];
  return D3D_OK;
}

// ---- bindings --------------------------------------------------------------------------------
HRESULT D3D8_CALL deviceSetTexture(IDirect3DDevice8* This, DWORD stage, IDirect3DBaseTexture8* texture) {
  devicet* d = dev(This);
  // Any other stage may only be set to no texture, which it already has.
  if (stage != 0) return texture ? D3DERR_INVALIDCALL : D3D_OK;
  // The cast assumes every base texture is a texturet, the only texture this runtime makes.
  texturet* t = reinterpret_cast<texturet*>(texture);
  if (t && t->pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  // The new texture is referenced before the old one is released. Binding the texture already
  // bound, when only the device holds it, takes its count 1 → 2 → 1 instead of freeing it.
  if (t) t->refs++;
  if (d->texture) releaseTexture(d->texture);
  d->texture = t;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetTexture(IDirect3DDevice8* This, DWORD stage, IDirect3DBaseTexture8** out) {
  if (!out || stage != 0) return D3DERR_INVALIDCALL;
  texturet* t = dev(This)->texture;
  // The caller owns the reference added here; no bound texture gives null with D3D_OK.
  if (t) t->refs++;
  *out = reinterpret_cast<IDirect3DBaseTexture8*>(t);
  return D3D_OK;
}

HRESULT D3D8_CALL deviceSetStreamSource(IDirect3DDevice8* This, UINT stream, IDirect3DVertexBuffer8* vb,
                                        UINT stride) {
  devicet* d = dev(This);
  if (stream != 0) return D3DERR_INVALIDCALL;
  buffert* b = vb ? buf(vb) : nullptr;
  // A buffer needs a stride of 1 to 256 bytes; unbinding takes any stride.
  if (b && (stride == 0 || stride > 256)) return D3DERR_INVALIDCALL;
  if (b) b->refs++;
  if (d->stream) releaseBuffer(d->stream);
  d->stream = b;
  d->stride = stride;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceSetIndices(IDirect3DDevice8* This, IDirect3DIndexBuffer8* ib, UINT base) {
  devicet* d = dev(This);
  buffert* b = ib ? buf(ib) : nullptr;
  // Same order as SetTexture. base is stored as given and checked against the stream at each
  // indexed draw.
  if (b) b->refs++;
  if (d->indices) releaseBuffer(d->indices);
  d->indices = b;
  d->baseVertex = base;
  return D3D_OK;
}

// Fixed-function vertex formats: a position, a normal and up to two coordinate sets.
UINT fvfSize(DWORD fvf) {
  // XYZ | NORMAL | TEX1 gives 12 + 12 + 8 = 32 bytes.
  UINT n = (fvf & D3DFVF_XYZ) ? 12 : 0;
  if (fvf & D3DFVF_NORMAL) n += 12;
  return n + 8 * ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
}

HRESULT D3D8_CALL deviceSetVertexShader(IDirect3DDevice8* This, DWORD handle) {
  // The handle is taken only as a vertex format. It must have a position and may add a normal and
  // up to two coordinate sets, so XYZ | NORMAL | TEX1 passes and XYZ | DIFFUSE is refused.
  if (!(handle & D3DFVF_XYZ) || (handle & ~static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEXCOUNT_MASK)))
    return D3DERR_INVALIDCALL;
  if (((handle & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) > 2) return D3DERR_INVALIDCALL;
  dev(This)->fvf = handle;
  return D3D_OK;
}

HRESULT D3D8_CALL deviceGetVertexShader(IDirect3DDevice8* This, DWORD* handle) {
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = dev(This)->fvf;
  return D3D_OK;
}

// ---- drawing ---------------------------------------------------------------------------------
GLenum glBlend(DWORD b) {
  // Indexed by the D3DBLEND value; slot 0 is filler, since validBlend starts at 1.
  static const GLenum map[] = {GL_ZERO, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
                               GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR,
                               GL_ONE_MINUS_DST_COLOR};
  return map[b];
}

GLenum glCmp(DWORD c) {
  // Indexed by the D3DCMP value; slot 0 is filler.
  static const GLenum map[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL,
                               GL_GEQUAL, GL_ALWAYS};
  return map[c];
}

GLenum glArg(DWORD a) {
  switch (a) {
    case D3DTA_TEXTURE: return GL_TEXTURE;
    case D3DTA_TFACTOR: return GL_CONSTANT;
    default: return GL_PRIMARY_COLOR;  // diffuse, and current at stage 0
  }
}

// 0xAARRGGBB becomes r, g, b and a floats in 0 ... 1.
void colorOf(D3DCOLOR c, float out[4]) {
  out[0] = ((c >> 16) & 0xFF) / 255.0f;
  out[1] = ((c >> 8) & 0xFF) / 255.0f;
  out[2] = (c & 0xFF) / 255.0f;
  out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

// One texture combiner (colour or alpha) from a stage operation.
void setCombiner(GLenum combine, GLenum src0, GLenum src1, DWORD op, DWORD arg1, DWORD arg2) {
  // SELECTARG passes one source through and MODULATE multiplies two. OpenGL's default operands
  // take the colour for the RGB combiner and the alpha for the alpha combiner.
  switch (op) {
    case D3DTOP_SELECTARG1:
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, static_cast<GLint>(glArg(arg1)));
      break;
    case D3DTOP_SELECTARG2:
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, static_cast<GLint>(glArg(arg2)));
      break;
    case D3DTOP_MODULATE:
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_MODULATE);
      glTexEnvi(GL_TEXTURE_ENV, src0, static_cast<GLint>(glArg(arg1)));
      glTexEnvi(GL_TEXTURE_ENV, src1, static_cast<GLint>(glArg(arg2)));
      break;
    default:  // disabled: the stage passes the diffuse colour on
      glTexEnvi(GL_TEXTURE_ENV, combine, GL_REPLACE);
      glTexEnvi(GL_TEXTURE_ENV, src0, GL_PRIMARY_COLOR);
      break;
  }
}

GLint glAddress(DWORD a) {
  // Any address mode other than clamp or mirror wraps.
  return a == D3DTADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : a == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT : GL_REPEAT;
}

// Sets the whole fixed-function state from the device's records before a draw.
void applyState(devicet* d) {
  // Runs before every draw and sets each state the draw uses, so nothing depends on what the
  // previous draw, Present or Clear left behind.
  const DWORD* rs = d->rs;
  const D3DVIEWPORT8& v = d->viewport;
  // The viewport's top-left Y becomes OpenGL's bottom row: with 480 rows, Y 0 and Height 240 give
  // GL y 240, the upper half.
  glViewport(static_cast<GLint>(v.X), static_cast<GLint>(d->bbHeight - v.Y - v.Height),
             static_cast<GLsizei>(v.Width), static_cast<GLsizei>(v.Height));
  glDepthRange(v.MinZ, v.MaxZ);

  // After the projection: Direct3D's clip depth runs 0 ... w, OpenGL's -w ... w, so
  // z' = 2z - w; and Direct3D 8 puts pixel centres at whole screen coordinates where OpenGL
  // puts them half a pixel in, so the picture moves right and down by a hair less than half
  // a pixel (63/128): an edge through a pixel centre then falls as Direct3D's top-left rule
  // decides, not on the centre where the two fill rules disagree.
  const GLfloat shift = 2.0f * 63.0f / 128.0f;  // in clip units per pixel of 2 / size
  // Read column by column, the matrix keeps x and y, sends z to 2z - w, adds shift / Width × w to
  // x and subtracts shift / Height × w from y. For Width 640, shift is 0.984375, and 0.984375 /
  // 640 in normalised units is 63/128 of the 2/640 a pixel spans.
  const GLfloat clipFix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0,
                               shift / static_cast<GLfloat>(v.Width), -shift / static_cast<GLfloat>(v.Height), -1, 1};
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(clipFix);
  glMultMatrixf(d->proj.m);  // row-vector memory order is OpenGL's column order
  glMatrixMode(GL_MODELVIEW);
  // The view alone is loaded first, so the lights are placed in world space; the world matrix is
  // multiplied on after them.
  glLoadMatrixf(d->view.m);

  // Lights are given in world space: placed under the view transform alone.
  const bool lighting = rs[D3DRS_LIGHTING] != 0;
  if (lighting) {
    glEnable(GL_LIGHTING);
    float ambient[4];
    colorOf(rs[D3DRS_AMBIENT], ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, rs[D3DRS_LOCALVIEWER] ? GL_TRUE : GL_FALSE);
    static const GLfloat black[4] = {0, 0, 0, 1};
    for (int i = 0; i < MAX_LIGHTS; ++i) {
      const GLenum id = GL_LIGHT0 + i;
      if (!d->lights[i].enabled) {
        glDisable(id);
        continue;
      }
      const D3DLIGHT8& l = d->lights[i].light;
      glEnable(id);
      glLightfv(id, GL_DIFFUSE, &l.Diffuse.r);
      glLightfv(id, GL_AMBIENT, &l.Ambient.r);
      glLightfv(id, GL_SPECULAR, black);  // specular lighting is off
      if (l.Type == D3DLIGHT_DIRECTIONAL) {
        // Direct3D gives the direction the light travels, OpenGL a w = 0 position pointing towards
        // the light, hence the negation: Direction (0, 0, 1) becomes (0, 0, -1, 0).
        const GLfloat dir[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0.0f};
        glLightfv(id, GL_POSITION, dir);
        // A directional light is not attenuated.
        glLightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
        glLightf(id, GL_LINEAR_ATTENUATION, 0.0f);
        glLightf(id, GL_QUADRATIC_ATTENUATION, 0.0f);
      } else {
        const GLfloat pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
        glLightfv(id, GL_POSITION, pos);
        glLightf(id, GL_CONSTANT_ATTENUATION, l.Attenuation0);
        glLightf(id, GL_LINEAR_ATTENUATION, l.Attenuation1);
        glLightf(id, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
      }
      // A 180-degree cutoff makes the light shine in every direction rather than as a spot.
      glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    }
    const D3DMATERIAL8& m = d->material;
    // The material applies to both faces. Power is not passed, since specular is black.
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &m.Ambient.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &m.Diffuse.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &m.Emissive.r);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  } else {
    glDisable(GL_LIGHTING);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);  // vertices without colours are white
  }
  // The modelview is now view × world in OpenGL's order, so a vertex gets the world transform and
  // then the view, as Direct3D's row-vector world·view does.
  glMultMatrixf(d->world.m);
  if (rs[D3DRS_NORMALIZENORMALS])
    glEnable(GL_NORMALIZE);
  else
    glDisable(GL_NORMALIZE);

  if (rs[D3DRS_ZENABLE]) {
    glEnable(GL_DEPTH_TEST);
    // The depth function goes through the same table as the alpha function.
    glDepthFunc(glCmp(rs[D3DRS_ZFUNC]));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    glBlendFunc(glBlend(rs[D3DRS_SRCBLEND]), glBlend(rs[D3DRS_DESTBLEND]));
  } else {
    glDisable(GL_BLEND);
  }
  if (rs[D3DRS_ALPHATESTENABLE]) {
    glEnable(GL_ALPHA_TEST);
    // An ALPHAREF of 128 compares against 128/255.
    glAlphaFunc(glCmp(rs[D3DRS_ALPHAFUNC]), static_cast<GLclampf>(rs[D3DRS_ALPHAREF]) / 255.0f);
  } else {
    glDisable(GL_ALPHA_TEST);
  }
  // Direct3D names the winding it culls as seen on screen; OpenGL the winding it keeps.
  if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    // The default D3DCULL_CCW culls GL_FRONT, the faces wound counter-clockwise on screen.
    glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_BACK : GL_FRONT);
  }
  const GLenum fill = rs[D3DRS_FILLMODE] == D3DFILL_POINT ? GL_POINT
                      : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL;
  glPolygonMode(GL_FRONT_AND_BACK, fill);

  // Stage 0: the texture (white when none is set) through the combiner.
  const DWORD* tss = d->tss;
  glEnable(GL_TEXTURE_2D);
  texturet* t = d->texture;
  // Filter and wrap parameters live in the texture object, so they are set on every draw for the
  // texture now bound; the white texture keeps its own.
  glBindTexture(GL_TEXTURE_2D, t ? t->name : d->whiteTexture);
  if (t) {
    const bool linMag = tss[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR, linMin = tss[D3DTSS_MINFILTER] == D3DTEXF_LINEAR;
    GLint minf = linMin ? GL_LINEAR : GL_NEAREST;
    // A mip filter counts only for textures with more than one level. MINFILTER LINEAR with
    // MIPFILTER POINT on a 9-level texture gives GL_LINEAR_MIPMAP_NEAREST; MIPFILTER NONE gives
    // plain GL_LINEAR.
    if (t->levels > 1 && tss[D3DTSS_MIPFILTER] == D3DTEXF_POINT)
      minf = linMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (t->levels > 1 && tss[D3DTSS_MIPFILTER] == D3DTEXF_LINEAR)
      minf = linMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linMag ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minf);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glAddress(tss[D3DTSS_ADDRESSU]));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glAddress(tss[D3DTSS_ADDRESSV]));
  }
  float factor[4];
  colorOf(rs[D3DRS_TEXTUREFACTOR], factor);
  // The texture factor becomes the environment colour that the GL_CONSTANT source reads.
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  setCombiner(GL_COMBINE_RGB, GL_SOURCE0_RGB, GL_SOURCE1_RGB, tss[D3DTSS_COLOROP], tss[D3DTSS_COLORARG1],
              tss[D3DTSS_COLORARG2]);
  setCombiner(GL_COMBINE_ALPHA, GL_SOURCE0_ALPHA, GL_SOURCE1_ALPHA, tss[D3DTSS_ALPHAOP], tss[D3DTSS_ALPHAARG1],
              tss[D3DTSS_ALPHAARG2]);
}

// Points the vertex arrays at the stream's vertices from `first` on.
void setArrays(devicet* d, UINT first) {
  // The arrays start at vertex first, so draw indices count from 0 relative to it. They point into
  // the buffer's own memory, so its contents at draw time are what is drawn.
  const uint8_t* base = d->stream->data + static_cast<size_t>(first) * d->stride;
  const GLsizei stride = static_cast<GLsizei>(d->stride);
  size_t off = 0;
  glEnableClientState(GL_VERTEX_ARRAY);
  // SetVertexShader requires a position, so it always fills the first 12 bytes.
  glVertexPointer(3, GL_FLOAT, stride, base);
  off = 12;
  if (d->fvf & D3DFVF_NORMAL) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, base + off);
    off += 12;
  } else {
    glDisableClientState(GL_NORMAL_ARRAY);
    glNormal3f(0.0f, 0.0f, 0.0f);  // no normal: only ambient light reaches the vertex
  }
  // Without a colour array, the primary colour is the lit colour or the white set in applyState.
  glDisableClientState(GL_COLOR_ARRAY);
  if (d->fvf & D3DFVF_TEXCOUNT_MASK) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Only the first coordinate set is read: two floats right after the position and the normal.
    glTexCoordPointer(2, GL_FLOAT, stride, base + off);
  } else {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoord2f(0.0f, 0.0f);
  }
}

// A triangle strip of 10 triangles reads 12 vertices. Zero primitives and unknown types are
// refused.
bool primitiveVertices(D3DPRIMITIVETYPE type, UINT count, UINT* vertices, GLenum* mode) {
  if (!count) return false;
  switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; *vertices = count; return true;
    case D3DPT_LINELIST: *mode = GL_LINES; *vertices = 2 * count; return true;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; *vertices = count + 1; return true;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; *vertices = 3 * count; return true;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; *vertices = count + 2; return true;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; *vertices = count + 2; return true;
    default: return false;
  }
}

bool drawable(devicet* d) {
  // A draw needs an open scene (whose BeginScene made the context current), a stream, a vertex
  // format and a stride that holds a whole vertex.
  return d->inScene && d->stream && d->fvf && fvfSize(d->fvf) <= d->stride;
}

HRESULT D3D8_CALL deviceDrawPrimitive(IDirect3DDevice8* This, D3DPRIMITIVETYPE type, UINT start, UINT count) {
  devicet* d = dev(This);
  UINT n;
  GLenum mode;
  // The 2^24 cap keeps 3 × count within a UINT.
  if (!drawable(d) || count > (1u << 24) || !primitiveVertices(type, count, &n, &mode)) return D3DERR_INVALIDCALL;
  // The last vertex must end inside the buffer: a 4-triangle list from vertex 0 with a 32-byte
  // stride and a 32-byte format reads 12 vertices, up to byte 11 × 32 + 32 = 384.
  const uint64_t end = (static_cast<uint64_t>(start) + n - 1) * d->stride + fvfSize(d->fvf);
  if (end > d->stream->length) return D3DERR_INVALIDCALL;
  applyState(d);
  setArrays(d, start);
  glDrawArrays(mode, 0, static_cast<GLsizei>(n));
  return D3D_OK;
}

// Indices count from the base vertex given with SetIndices; every index the call reads must
// name a vertex inside the stream.
HRESULT D3D8_CALL deviceDrawIndexedPrimitive(IDirect3DDevice8* This, D3DPRIMITIVETYPE type, UINT minIndex,
                                             UINT numVertices, UINT startIndex, UINT count) {
  devicet* d = dev(This);
  UINT n;
  GLenum mode;
  if (!drawable(d) || !d->indices || count > (1u << 24) || !primitiveVertices(type, count, &n, &mode))
    return D3DERR_INVALIDCALL;
  // The indices read must lie inside the index buffer, at two bytes each.
  if ((static_cast<uint64_t>(startIndex) + n) * 2 > d->indices->length) return D3DERR_INVALIDCALL;
  const uint16_t* idx = reinterpret_cast<const uint16_t*>(d->indices->data) + startIndex;
  uint16_t top = 0;
  // The largest index read bounds how far into the stream the draw can reach; a scan over the n
  // indices finds it.
  for (UINT i = 0; i < n; ++i)
    if (idx[i] > top) top = idx[i];
  // With base 100, largest index 20, a 32-byte stride and 32-byte vertices, the draw reaches byte
  // 120 × 32 + 32 = 3872 of the stream.
  const uint64_t end = (static_cast<uint64_t>(d->baseVertex) + top) * d->stride + fvfSize(d->fvf);
  if (end > d->stream->length) return D3DERR_INVALIDCALL;
  applyState(d);
  setArrays(d, d->baseVertex);
  // The indices are read at draw time from the index buffer's memory.
  glDrawElements(mode, static_cast<GLsizei>(n), GL_UNSIGNED_SHORT, idx);
  return D3D_OK;
}

// ---- textures --------------------------------------------------------------------------------
ULONG D3D8_CALL textureAddRef(IDirect3DTexture8* This) { return ++tex(This)->refs; }
ULONG D3D8_CALL textureRelease(IDirect3DTexture8* This) {
  // The count is taken before releasing, since the release may free the texture.
  ULONG r = tex(This)->refs - 1;
  releaseTexture(tex(This));
  return r;
}
DWORD D3D8_CALL textureGetLevelCount(IDirect3DTexture8* This) { return tex(This)->levels; }
D3DRESOURCETYPE D3D8_CALL textureGetType(IDirect3DTexture8*) { return D3DRTYPE_TEXTURE; }

HRESULT D3D8_CALL textureGetLevelDesc(IDirect3DTexture8* This, UINT level, D3DSURFACE_DESC* desc) {
  texturet* t = tex(This);
  if (!desc || level >= t->levels) return D3DERR_INVALIDCALL;
  // Level descriptions use the same sizes as creation, with each side at least 1.
  UINT w = t->width >> level ? t->width >> level : 1, h = t->height >> level ? t->height >> level : 1;
  *desc = {t->format, D3DRTYPE_SURFACE, 0, t->pool, w * h * 4, 0, w, h};
  return D3D_OK;
}

// Default-pool textures live in video memory and cannot be locked in Direct3D 8.
HRESULT D3D8_CALL textureLockRect(IDirect3DTexture8* This, UINT level, D3DLOCKED_RECT* locked,
                                  const RECT* rect, DWORD flags) {
  texturet* t = tex(This);
  // A level allows one lock at a time.
  if (!locked || level >= t->levels || t->locked[level] || t->pool == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  UINT w = t->width >> level ? t->width >> level : 1, h = t->height >> level ? t->height >> level : 1;
  size_t offset = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
        rect->right > static_cast<LONG>(w) || rect->bottom > static_cast<LONG>(h))
      return D3DERR_INVALIDCALL;
    // The pointer starts at the rectangle's top-left texel while the pitch stays a full row: in a
    // 64-texel level, top 2 and left 3 give offset (2 × 64 + 3) × 4 = 524.
    offset = (static_cast<size_t>(rect->top) * w + rect->left) * 4;
  }
  locked->Pitch = static_cast<int32_t>(w * 4);
  locked->pBits = t->texels[level].data() + offset;
  t->locked[level] = (flags & D3DLOCK_READONLY) ? 1 : 2;
  return D3D_OK;
}

HRESULT D3D8_CALL textureUnlockRect(IDirect3DTexture8* This, UINT level) {
  texturet* t = tex(This);
  if (level >= t->levels || !t->locked[level]) return D3DERR_INVALIDCALL;
  // Only a writable lock uploads, and it uploads the whole level, not just the locked rectangle;
  // the recorder writes that level as one block.
  const bool written = t->locked[level] == 2;
  t->locked[level] = 0;
  if (written) {
    UINT w = t->width >> level ? t->width >> level : 1, h = t->height >> level ? t->height >> level : 1;
    makeCurrent(t->dev);
    glBindTexture(GL_TEXTURE_2D, t->name);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w),
                    static_cast<GLsizei>(h), GL_BGRA, GL_UNSIGNED_BYTE, t->texels[level].data());
    if (recording()) {
      rec({REC_TEXDATA, t->id, level});
      recBlock(t->texels[level].data(), static_cast<uint32_t>(t->texels[level].size()));
      recResult(D3D_OK);
    }
  }
  return D3D_OK;
}

// ---- vertex and index buffers ----------------------------------------------------------------
HRESULT lockBuffer(buffert* b, UINT offset, UINT size, BYTE** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  // A zero size locks from offset to the end: length 1024 with offset 256 gives the range 256 ...
  // 1024.
  if (size == 0) {
    if (offset > b->length) return D3DERR_INVALIDCALL;
  } else if (static_cast<uint64_t>(offset) + size > b->length) {
    return D3DERR_INVALIDCALL;
  }
  const UINT end = size ? offset + size : b->length;
  if (!(flags & D3DLOCK_READONLY)) {
    // The first writable lock, or the first after only read-only ones, starts the range and later
    // ones widen it: 0 ... 100, then 200 ... 300 while the first is open, records 0 ... 300.
    if (!b->locks || b->lockEnd == 0) {
      b->lockOffset = offset;
      b->lockEnd = end;
    } else {
      if (offset < b->lockOffset) b->lockOffset = offset;
      if (end > b->lockEnd) b->lockEnd = end;
    }
  }
  // Nested locks are counted, and each needs its own Unlock.
  b->locks++;
  *data = b->data + offset;
  return D3D_OK;
}

HRESULT unlockBuffer(buffert* b) {
  if (!b->locks) return D3DERR_INVALIDCALL;
  // Only the last unlock records the range, and only when it is not empty; the range is then reset
  // for the next lock.
  if (--b->locks == 0 && b->lockEnd > b->lockOffset) {
    if (recording()) {
      rec({REC_BUFDATA, b->id, b->lockOffset});
      recBlock(b->data + b->lockOffset, b->lockEnd - b->lockOffset);
      recResult(D3D_OK);
    }
    b->lockOffset = b->lockEnd = 0;
  }
  return D3D_OK;
}

ULONG D3D8_CALL vbAddRef(IDirect3DVertexBuffer8* This) { return ++buf(This)->refs; }
ULONG D3D8_CALL vbRelease(IDirect3DVertexBuffer8* This) {
  // The count is taken before releasing, since the release may free the buffer.
  ULONG r = buf(This)->refs - 1;
  releaseBuffer(buf(This));
  return r;
}
HRESULT D3D8_CALL vbLock(IDirect3DVertexBuffer8* This, UINT offset, UINT size, BYTE** data, DWORD flags) {
  return lockBuffer(buf(This), offset, size, data, flags);
}
HRESULT D3D8_CALL vbUnlock(IDirect3DVertexBuffer8* This) { return unlockBuffer(buf(This)); }
HRESULT D3D8_CALL vbGetDesc(IDirect3DVertexBuffer8* This, D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  buffert* b = buf(This);
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, b->usage, b->pool, b->length, b->fvf};
  return D3D_OK;
}
D3DRESOURCETYPE D3D8_CALL vbGetType(IDirect3DVertexBuffer8*) { return D3DRTYPE_VERTEXBUFFER; }

ULONG D3D8_CALL ibAddRef(IDirect3DIndexBuffer8* This) { return ++buf(This)->refs; }
ULONG D3D8_CALL ibRelease(IDirect3DIndexBuffer8* This) {
  ULONG r = buf(This)->refs - 1;
  releaseBuffer(buf(This));
  return r;
}
HRESULT D3D8_CALL ibLock(IDirect3DIndexBuffer8* This, UINT offset, UINT size, BYTE** data, DWORD flags) {
  return lockBuffer(buf(This), offset, size, data, flags);
}
HRESULT D3D8_CALL ibUnlock(IDirect3DIndexBuffer8* This) { return unlockBuffer(buf(This)); }
HRESULT D3D8_CALL ibGetDesc(IDirect3DIndexBuffer8* This, D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  buffert* b = buf(This);
  *desc = {b->format, D3DRTYPE_INDEXBUFFER, b->usage, b->pool, b->length};
  return D3D_OK;
}
D3DRESOURCETYPE D3D8_CALL ibGetType(IDirect3DIndexBuffer8*) { return D3DRTYPE_INDEXBUFFER; }

// ---- surfaces --------------------------------------------------------------------------------
ULONG D3D8_CALL surfaceAddRef(IDirect3DSurface8* This) { return ++surf(This)->refs; }
ULONG D3D8_CALL surfaceRelease(IDirect3DSurface8* This) {
  surfacet* s = surf(This);
  if (s->backBuffer) return s->refs > 1 ? --s->refs : 1;  // the device keeps its own reference
  ULONG r = s->refs - 1;
  releaseSurface(s);
  return r;
}

HRESULT D3D8_CALL surfaceGetDesc(IDirect3DSurface8* This, D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  // The back buffer reports itself as a default-pool render target, an image surface as system
  // memory.
  surfacet* s = surf(This);
  *desc = {s->format, D3DRTYPE_SURFACE, s->backBuffer ? static_cast<DWORD>(D3DUSAGE_RENDERTARGET) : 0u,
           s->backBuffer ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM, s->width * s->height * 4, 0, s->width, s->height};
  return D3D_OK;
}

HRESULT D3D8_CALL surfaceLockRect(IDirect3DSurface8* This, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  surfacet* s = surf(This);
  // The back buffer cannot be locked; an image surface allows one lock at a time.
  if (!locked || s->backBuffer || s->locked) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
        rect->right > static_cast<LONG>(s->width) || rect->bottom > static_cast<LONG>(s->height))
      return D3DERR_INVALIDCALL;
    // Same offset rule as for texture locks.
    offset = (static_cast<size_t>(rect->top) * s->width + rect->left) * 4;
  }
  locked->Pitch = static_cast<int32_t>(s->width * 4);
  locked->pBits = s->pixels.data() + offset;
  s->locked = true;
  return D3D_OK;
}

HRESULT D3D8_CALL surfaceUnlockRect(IDirect3DSurface8* This) {
  surfacet* s = surf(This);
  if (!s->locked) return D3DERR_INVALIDCALL;
  // There is nothing to upload: the pixels are the surface's only store.
  s->locked = false;
  return D3D_OK;
}

// ---- recording wrappers: the call, then its record ------------------------------------------
uint32_t idOf(const void* object, size_t idOffset) {
  // Reads the id stored idOffset bytes into the object; null gives 0, which records take as no
  // object.
  return object ? *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(object) + idOffset) : 0u;
}

HRESULT D3D8_CALL recPresent(IDirect3DDevice8* This, const RECT* a, const RECT* b, HWND c, const void* d) {
  if (recording()) rec({REC_PRESENT});  // written first: the replayer reads the frame back before presenting
  HRESULT hr = devicePresent(This, a, b, c, d);
  if (recording()) recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recBeginScene(IDirect3DDevice8* This) {
  HRESULT hr = deviceBeginScene(This);
  // The comma operator writes the record and then its result in one statement.
  if (recording()) rec({REC_BEGINSCENE}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recEndScene(IDirect3DDevice8* This) {
  HRESULT hr = deviceEndScene(This);
  if (recording()) rec({REC_ENDSCENE}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recClear(IDirect3DDevice8* This, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                           float z, DWORD stencil) {
  HRESULT hr = deviceClear(This, count, rects, flags, color, z, stencil);
  if (recording()) {
    // Rectangles are written only when given, so a count with null rectangles is recorded as 0;
    // each D3DRECT goes out as its four words.
    const DWORD n = rects ? count : 0;
    rec({REC_CLEAR, n});
    if (n) recWords(reinterpret_cast<const uint32_t*>(rects), 4 * static_cast<size_t>(n));
    rec({flags, color});
    // z goes out as the float's four bytes.
    recFloats(&z, 1);
    rec({stencil});
    recResult(hr);
  }
  return hr;
}
HRESULT D3D8_CALL recSetTransform(IDirect3DDevice8* This, D3DTRANSFORMSTATETYPE st, const D3DMATRIX* m) {
  HRESULT hr = deviceSetTransform(This, st, m);
  // Recorded whenever there is a matrix to write, failed calls included, with their result.
  if (recording() && m) rec({REC_SETTRANSFORM, static_cast<uint32_t>(st)}), recFloats(m->m, 16), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recMultiplyTransform(IDirect3DDevice8* This, D3DTRANSFORMSTATETYPE st, const D3DMATRIX* m) {
  HRESULT hr = deviceMultiplyTransform(This, st, m);
  if (recording() && m) rec({REC_MULTTRANSFORM, static_cast<uint32_t>(st)}), recFloats(m->m, 16), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetViewport(IDirect3DDevice8* This, const D3DVIEWPORT8* vp) {
  HRESULT hr = deviceSetViewport(This, vp);
  if (recording() && vp) {
    rec({REC_SETVIEWPORT, vp->X, vp->Y, vp->Width, vp->Height});
    recFloats(&vp->MinZ, 1);
    recFloats(&vp->MaxZ, 1);
    recResult(hr);
  }
  return hr;
}
HRESULT D3D8_CALL recSetMaterial(IDirect3DDevice8* This, const D3DMATERIAL8* m) {
  HRESULT hr = deviceSetMaterial(This, m);
  // The 17 floats start at Diffuse and run through Power.
  if (recording() && m) rec({REC_SETMATERIAL}), recFloats(&m->Diffuse.r, 17), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetLight(IDirect3DDevice8* This, DWORD index, const D3DLIGHT8* l) {
  HRESULT hr = deviceSetLight(This, index, l);
  static_assert(sizeof(D3DLIGHT8) == 26 * 4, "a light is 26 words");
  if (recording() && l) rec({REC_SETLIGHT, index}), recWords(reinterpret_cast<const uint32_t*>(l), 26), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recLightEnable(IDirect3DDevice8* This, DWORD index, BOOL enable) {
  HRESULT hr = deviceLightEnable(This, index, enable);
  if (recording()) rec({REC_LIGHTENABLE, index, static_cast<uint32_t>(enable)}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetRenderState(IDirect3DDevice8* This, D3DRENDERSTATETYPE st, DWORD v) {
  HRESULT hr = deviceSetRenderState(This, st, v);
  if (recording()) rec({REC_SETRS, static_cast<uint32_t>(st), v}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetTextureStageState(IDirect3DDevice8* This, DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) {
  HRESULT hr = deviceSetTextureStageState(This, stage, t, v);
  if (recording()) rec({REC_SETTSS, stage, static_cast<uint32_t>(t), v}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetTexture(IDirect3DDevice8* This, DWORD stage, IDirect3DBaseTexture8* t) {
  HRESULT hr = deviceSetTexture(This, stage, t);
  // The texture's id is read from where texturet keeps it; the stage is recorded as given.
  if (recording()) rec({REC_SETTEXTURE, stage, idOf(t, offsetof(texturet, id))}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetStreamSource(IDirect3DDevice8* This, UINT stream, IDirect3DVertexBuffer8* vb, UINT stride) {
  HRESULT hr = deviceSetStreamSource(This, stream, vb, stride);
  if (recording()) rec({REC_SETSTREAM, stream, idOf(vb, offsetof(buffert, id)), stride}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetIndices(IDirect3DDevice8* This, IDirect3DIndexBuffer8* ib, UINT base) {
  HRESULT hr = deviceSetIndices(This, ib, base);
  if (recording()) rec({REC_SETINDICES, idOf(ib, offsetof(buffert, id)), base}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recSetVertexShader(IDirect3DDevice8* This, DWORD fvf) {
  HRESULT hr = deviceSetVertexShader(This, fvf);
  if (recording()) rec({REC_SETFVF, fvf}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recDrawPrimitive(IDirect3DDevice8* This, D3DPRIMITIVETYPE type, UINT start, UINT count) {
  HRESULT hr = deviceDrawPrimitive(This, type, start, count);
  if (recording()) rec({REC_DRAW, static_cast<uint32_t>(type), start, count}), recResult(hr);
  return hr;
}
HRESULT D3D8_CALL recDrawIndexedPrimitive(IDirect3DDevice8* This, D3DPRIMITIVETYPE type, UINT minIndex, UINT num,
                                          UINT startIndex, UINT count) {
  HRESULT hr = deviceDrawIndexedPrimitive(This, type, minIndex, num, startIndex, count);
  if (recording()) rec({REC_DRAWINDEXED, static_cast<uint32_t>(type), minIndex, num, startIndex, count}), recResult(hr);
  return hr;
}

// ---- the tables ------------------------------------------------------------------------------
struct tablesInit {
  // Each block fills all slots with refusing stubs, then puts the implemented methods over them.
  // Device setters, draws, scenes, Clear and Present go through the rec wrappers; getters go
  // straight to the device functions.
  tablesInit() {
    {
      using S = direct3DStubs;
      IDirect3D8Vtbl& t = direct3DTable;
      D3D8_DIRECT3D_METHODS(STUB_ASSIGN, IDirect3D8)
      t.AddRef = d3dAddRef;
      t.Release = d3dRelease;
      t.GetAdapterCount = d3dGetAdapterCount;
      t.CreateDevice = d3dCreateDevice;
    }
    {
      using S = deviceStubs;
      IDirect3DDevice8Vtbl& t = deviceTable;
      D3D8_DEVICE_METHODS(STUB_ASSIGN, IDirect3DDevice8)
      t.AddRef = deviceAddRef;
      t.Release = deviceReleaseSlot;
      t.Present = recPresent;
      t.GetBackBuffer = deviceGetBackBuffer;
      t.CreateTexture = deviceCreateTexture;
      t.CreateVertexBuffer = deviceCreateVertexBuffer;
      t.CreateIndexBuffer = deviceCreateIndexBuffer;
      t.CreateImageSurface = deviceCreateImageSurface;
      t.CopyRects = deviceCopyRects;
      t.BeginScene = recBeginScene;
      t.EndScene = recEndScene;
      t.Clear = recClear;
      t.SetTransform = recSetTransform;
      t.GetTransform = deviceGetTransform;
      t.MultiplyTransform = recMultiplyTransform;
      t.SetViewport = recSetViewport;
      t.GetViewport = deviceGetViewport;
      t.SetMaterial = recSetMaterial;
      t.GetMaterial = deviceGetMaterial;
      t.SetLight = recSetLight;
      t.GetLight = deviceGetLight;
      t.LightEnable = recLightEnable;
      t.GetLightEnable = deviceGetLightEnable;
      t.SetRenderState = recSetRenderState;
      t.GetRenderState = deviceGetRenderState;
      t.GetTexture = deviceGetTexture;
      t.SetTexture = recSetTexture;
      t.GetTextureStageState = deviceGetTextureStageState;
      t.SetTextureStageState = recSetTextureStageState;
      t.DrawPrimitive = recDrawPrimitive;
      t.DrawIndexedPrimitive = recDrawIndexedPrimitive;
      t.SetVertexShader = recSetVertexShader;
      t.GetVertexShader = deviceGetVertexShader;
      t.SetStreamSource = recSetStreamSource;
      t.SetIndices = recSetIndices;
    }
    {
      using S = textureStubs;
      IDirect3DTexture8Vtbl& t = textureTable;
      D3D8_TEXTURE_METHODS(STUB_ASSIGN, IDirect3DTexture8)
      t.AddRef = textureAddRef;
      t.Release = textureRelease;
      t.GetType = textureGetType;
      t.GetLevelCount = textureGetLevelCount;
      t.GetLevelDesc = textureGetLevelDesc;
      t.LockRect = textureLockRect;
      t.UnlockRect = textureUnlockRect;
    }
    {
      using S = vbStubs;
      IDirect3DVertexBuffer8Vtbl& t = vbTable;
      D3D8_VERTEXBUFFER_METHODS(STUB_ASSIGN, IDirect3DVertexBuffer8)
      t.AddRef = vbAddRef;
      t.Release = vbRelease;
      t.GetType = vbGetType;
      t.Lock = vbLock;
      t.Unlock = vbUnlock;
      t.GetDesc = vbGetDesc;
    }
    {
      using S = ibStubs;
      IDirect3DIndexBuffer8Vtbl& t = ibTable;
      D3D8_INDEXBUFFER_METHODS(STUB_ASSIGN, IDirect3DIndexBuffer8)
      t.AddRef = ibAddRef;
      t.Release = ibRelease;
      t.GetType = ibGetType;
      t.Lock = ibLock;
      t.Unlock = ibUnlock;
      t.GetDesc = ibGetDesc;
    }
    {
      using S = surfaceStubs;
      IDirect3DSurface8Vtbl& t = surfaceTable;
      D3D8_SURFACE_METHODS(STUB_ASSIGN, IDirect3DSurface8)
      t.AddRef = surfaceAddRef;
      t.Release = surfaceRelease;
      t.GetDesc = surfaceGetDesc;
      t.LockRect = surfaceLockRect;
      t.UnlockRect = surfaceUnlockRect;
    }
  }
};
// Constructed during the library's static initialisation, so the tables are filled before
// Direct3DCreate8 can hand out an object.
const tablesInit tables;

}  // namespace

// The one export: a Direct3D object for SDK version 220, null for any other version.
D3D8_EXPORT IDirect3D8* D3D8_CALL Direct3DCreate8(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  // A failed allocation returns null, as a wrong version does.
  direct3Dt* p = new (std::nothrow) direct3Dt();
  if (!p) return nullptr;
  p->com.lpVtbl = &direct3DTable;
  p->refs = 1;
  return &p->com;
}
