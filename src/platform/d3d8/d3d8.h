/* Direct3D 8 as the engine calls it: the types, constants and COM method tables of the
   interfaces, with the API's own values and method order (the order is the binary contract:
   a program built with this header calls any Direct3D 8, ours or another). Plain C layout;
   each interface is a struct whose first member is its method table (lpVtbl). The tables are
   generated from one method list per interface so that the order is written down once. */
#ifndef ZORVAN_D3D8_H
#define ZORVAN_D3D8_H
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
/* On 32-bit Windows every method and the export use __stdcall, the callee-pops convention the
   Direct3D method tables are called with there. On 64-bit Windows and elsewhere there is one
   convention, so the macro expands to nothing. */
#define D3D8_CALL __stdcall
#else
#define D3D8_CALL
#endif

#ifdef _WIN32
/* On Windows the basic types, RECT and POINT are the system's own (same sizes). */
#include <windows.h>
#else
/* Outside Windows the basic types get the Windows widths, so every struct below has one layout on
   all platforms. HRESULT is signed, which makes each failure code below negative. */
typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint8_t BYTE;
/* A window handle is only carried as a pointer; the runtime casts it to its platform window. */
typedef void* HWND;
#endif
/* A D3DCOLOR packs one byte per channel as 0xAARRGGBB: the runtime reads alpha from bits 24 to 31,
   red from 16 to 23, green from 8 to 15 and blue from 0 to 7. */
typedef uint32_t D3DCOLOR;
/* Each enumerated API type is a plain 32-bit signed integer, the size a C enum has in the API's
   structs and argument lists. */
typedef int32_t D3DFORMAT;
typedef int32_t D3DPOOL;
typedef int32_t D3DRESOURCETYPE;
typedef int32_t D3DMULTISAMPLE_TYPE;
typedef int32_t D3DSWAPEFFECT;
typedef int32_t D3DDEVTYPE;
typedef int32_t D3DRENDERSTATETYPE;
typedef int32_t D3DTEXTURESTAGESTATETYPE;
typedef int32_t D3DTRANSFORMSTATETYPE;
typedef int32_t D3DPRIMITIVETYPE;
typedef int32_t D3DBACKBUFFER_TYPE;
typedef int32_t D3DLIGHTTYPE;
/* A GUID's 16 bytes in the order of its parts. The engine passes these only to QueryInterface and
   the private-data methods, which the runtime refuses. */
typedef struct { uint32_t d1; uint16_t d2, d3; uint8_t d4[8]; } D3D8_GUID;

/* results */
#define D3D_OK ((HRESULT)0)
/* Results the runtime returns; each has the top bit set, so a caller tests for failure with hr <
   0. */
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086Cu)
#define D3DERR_NOTAVAILABLE ((HRESULT)0x8876086Au)
#define D3DERR_OUTOFVIDEOMEMORY ((HRESULT)0x8876017Cu)
#ifndef E_OUTOFMEMORY
/* Guarded because windows.h defines these two itself. */
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#endif
/* Direct3DCreate8 returns null for any version number other than this one. */
#define D3D_SDK_VERSION 220

/* formats, pools, usages, locks */
#define D3DFMT_UNKNOWN 0
/* The runtime takes the two 32-bit colour formats for back buffers, textures and image surfaces,
   D24S8 for the automatic depth buffer and INDEX16 for index buffers. VERTEXDATA is what a vertex
   buffer reports as its format. */
#define D3DFMT_A8R8G8B8 21
#define D3DFMT_X8R8G8B8 22
#define D3DFMT_D24S8 75
#define D3DFMT_VERTEXDATA 100
#define D3DFMT_INDEX16 101
#define D3DFMT_INDEX32 102
/* DEFAULT-pool textures cannot be locked and SYSTEMMEM-pool textures cannot be bound for drawing;
   MANAGED textures can do both. */
#define D3DPOOL_DEFAULT 0
#define D3DPOOL_MANAGED 1
#define D3DPOOL_SYSTEMMEM 2
/* Resource types reported by GetType and in the descriptions. */
#define D3DRTYPE_SURFACE 1
#define D3DRTYPE_TEXTURE 3
#define D3DRTYPE_VERTEXBUFFER 6
#define D3DRTYPE_INDEXBUFFER 7
/* Textures must be created with usage 0 and buffers with at most WRITEONLY and DYNAMIC.
   RENDERTARGET is what the back buffer reports in its description. */
#define D3DUSAGE_RENDERTARGET 0x1
#define D3DUSAGE_DEPTHSTENCIL 0x2
#define D3DUSAGE_WRITEONLY 0x8
#define D3DUSAGE_DYNAMIC 0x200
/* Of the lock flags the runtime tests only READONLY: a read-only lock uploads and records nothing
   when it ends. */
#define D3DLOCK_READONLY 0x10
#define D3DLOCK_NOSYSLOCK 0x800
#define D3DLOCK_NOOVERWRITE 0x1000
#define D3DLOCK_DISCARD 0x2000

/* device creation and presentation */
#define D3DADAPTER_DEFAULT 0
/* Only the HAL device type on the default adapter can be created. */
#define D3DDEVTYPE_HAL 1
#define D3DDEVTYPE_REF 2
/* Exactly one of the three vertex-processing bits must be set. The flags are recorded with the
   device; the other bits do not change how the runtime works. */
#define D3DCREATE_FPU_PRESERVE 0x2
#define D3DCREATE_MULTITHREADED 0x4
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x20
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x40
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x80
/* Swap effects are recorded with the device but not checked. */
#define D3DSWAPEFFECT_DISCARD 1
#define D3DSWAPEFFECT_FLIP 2
#define D3DSWAPEFFECT_COPY 3
#define D3DBACKBUFFER_TYPE_MONO 0

/* clearing */
#define D3DCLEAR_TARGET 0x1
/* Depth and stencil clears need a device made with an automatic depth-stencil buffer. */
#define D3DCLEAR_ZBUFFER 0x2
#define D3DCLEAR_STENCIL 0x4

/* transforms */
#define D3DTS_VIEW 2
/* WORLD lies well above the view and projection states. Only these three transforms are kept; any
   other state, TEXTURE0 included, is refused. */
#define D3DTS_PROJECTION 3
#define D3DTS_TEXTURE0 16
#define D3DTS_WORLD 256

/* primitives */
#define D3DPT_POINTLIST 1
/* For n primitives a draw reads n points, 2n line-list vertices, n + 1 line-strip vertices, 3n
   triangle-list vertices, or n + 2 strip or fan vertices. */
#define D3DPT_LINELIST 2
#define D3DPT_LINESTRIP 3
#define D3DPT_TRIANGLELIST 4
#define D3DPT_TRIANGLESTRIP 5
#define D3DPT_TRIANGLEFAN 6

/* flexible vertex formats */
#define D3DFVF_XYZ 0x002
/* A flexible vertex format is a bit set describing one vertex, with the number of
   texture-coordinate sets in bits 8 to 11, so TEX2 >> 8 gives 2. A position takes 12 bytes, a
   normal 12 and each coordinate set 8, so XYZ | NORMAL | TEX1 is a 32-byte vertex. */
#define D3DFVF_XYZRHW 0x004
#define D3DFVF_NORMAL 0x010
#define D3DFVF_PSIZE 0x020
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_SPECULAR 0x080
#define D3DFVF_TEXCOUNT_MASK 0xF00
#define D3DFVF_TEXCOUNT_SHIFT 8
#define D3DFVF_TEX1 0x100
#define D3DFVF_TEX2 0x200

/* render states */
#define D3DRS_ZENABLE 7
/* Render-state numbers index the device's table of 256 states. The comparison and blend values
   below start at 1, and the runtime's translation tables keep slot 0 as filler. */
#define D3DRS_FILLMODE 8
#define D3DRS_SHADEMODE 9
#define D3DRS_ZWRITEENABLE 14
#define D3DRS_ALPHATESTENABLE 15
#define D3DRS_LASTPIXEL 16
#define D3DRS_SRCBLEND 19
#define D3DRS_DESTBLEND 20
#define D3DRS_CULLMODE 22
#define D3DRS_ZFUNC 23
#define D3DRS_ALPHAREF 24
#define D3DRS_ALPHAFUNC 25
#define D3DRS_DITHERENABLE 26
#define D3DRS_ALPHABLENDENABLE 27
#define D3DRS_FOGENABLE 28
#define D3DRS_SPECULARENABLE 29
#define D3DRS_STENCILENABLE 52
#define D3DRS_TEXTUREFACTOR 60
#define D3DRS_CLIPPING 136
#define D3DRS_LIGHTING 137
#define D3DRS_AMBIENT 139
#define D3DRS_COLORVERTEX 141
#define D3DRS_LOCALVIEWER 142
#define D3DRS_NORMALIZENORMALS 143
#define D3DRS_DIFFUSEMATERIALSOURCE 145
#define D3DRS_SPECULARMATERIALSOURCE 146
#define D3DRS_AMBIENTMATERIALSOURCE 147
#define D3DRS_EMISSIVEMATERIALSOURCE 148
#define D3DRS_BLENDOP 171
/* Values for the states above; the runtime accepts each state only within the range its values
   span here. */
#define D3DZB_FALSE 0
#define D3DZB_TRUE 1
#define D3DFILL_POINT 1
#define D3DFILL_WIREFRAME 2
#define D3DFILL_SOLID 3
#define D3DSHADE_FLAT 1
#define D3DSHADE_GOURAUD 2
#define D3DCULL_NONE 1
#define D3DCULL_CW 2
#define D3DCULL_CCW 3
#define D3DCMP_NEVER 1
#define D3DCMP_LESS 2
#define D3DCMP_EQUAL 3
#define D3DCMP_LESSEQUAL 4
#define D3DCMP_GREATER 5
#define D3DCMP_NOTEQUAL 6
#define D3DCMP_GREATEREQUAL 7
#define D3DCMP_ALWAYS 8
#define D3DBLEND_ZERO 1
#define D3DBLEND_ONE 2
#define D3DBLEND_SRCCOLOR 3
#define D3DBLEND_INVSRCCOLOR 4
#define D3DBLEND_SRCALPHA 5
#define D3DBLEND_INVSRCALPHA 6
#define D3DBLEND_DESTALPHA 7
#define D3DBLEND_INVDESTALPHA 8
#define D3DBLEND_DESTCOLOR 9
#define D3DBLEND_INVDESTCOLOR 10
#define D3DBLENDOP_ADD 1
/* All three material sources are accepted. Vertices carry no colours, so lighting always takes its
   colours from the material. */
#define D3DMCS_MATERIAL 0
#define D3DMCS_COLOR1 1
#define D3DMCS_COLOR2 2

/* texture stage states */
#define D3DTSS_COLOROP 1
/* Texture-stage state numbers index the device's 32-entry table for stage 0. */
#define D3DTSS_COLORARG1 2
#define D3DTSS_COLORARG2 3
#define D3DTSS_ALPHAOP 4
#define D3DTSS_ALPHAARG1 5
#define D3DTSS_ALPHAARG2 6
#define D3DTSS_TEXCOORDINDEX 11
#define D3DTSS_ADDRESSU 13
#define D3DTSS_ADDRESSV 14
#define D3DTSS_MAGFILTER 16
#define D3DTSS_MINFILTER 17
#define D3DTSS_MIPFILTER 18
#define D3DTSS_TEXTURETRANSFORMFLAGS 24
/* The runtime models the stage operations from DISABLE to MODULATE and maps them to OpenGL texture
   combiners. */
#define D3DTOP_DISABLE 1
#define D3DTOP_SELECTARG1 2
#define D3DTOP_SELECTARG2 3
#define D3DTOP_MODULATE 4
#define D3DTA_SELECTMASK 0xF
/* At stage 0, DIFFUSE and CURRENT both read the vertex colour, and TFACTOR reads the render state
   TEXTUREFACTOR. */
#define D3DTA_DIFFUSE 0x0
#define D3DTA_CURRENT 0x1
#define D3DTA_TEXTURE 0x2
#define D3DTA_TFACTOR 0x3
/* WRAP, MIRROR and CLAMP map to repeating, mirrored repeating and edge clamping in OpenGL. */
#define D3DTADDRESS_WRAP 1
#define D3DTADDRESS_MIRROR 2
#define D3DTADDRESS_CLAMP 3
/* NONE is valid only as a mip filter; magnification and minification need POINT or LINEAR. */
#define D3DTEXF_NONE 0
#define D3DTEXF_POINT 1
#define D3DTEXF_LINEAR 2

/* lights */
#define D3DLIGHT_POINT 1
/* SetLight refuses spot lights; point and directional lights are drawn. */
#define D3DLIGHT_SPOT 2
#define D3DLIGHT_DIRECTIONAL 3

#ifndef _WIN32
/* Outside Windows RECT and POINT get the Windows layout. Right and bottom lie one past the last
   column and row, as the runtime's checks treat them. */
typedef struct { LONG left, top, right, bottom; } RECT;
typedef struct { LONG x, y; } POINT;
#endif
/* In a clear rectangle x2 and y2 are exclusive; the runtime skips a rectangle with x2 <= x1 or y2
   <= y1. */
typedef struct { LONG x1, y1, x2, y2; } D3DRECT;
/* Since row r, column c sits at 4r + c, the same 16 floats read as OpenGL's column-major matrix,
   which lets the runtime load these matrices unchanged. */
typedef struct { float m[16]; } D3DMATRIX; /* row r, column c at 4r + c; row vectors */
typedef struct { float r, g, b, a; } D3DCOLORVALUE;
typedef struct { float x, y, z; } D3DVECTOR;
/* A viewport in back-buffer pixels with its origin at the top left. SetViewport requires X + Width
   and Y + Height within the back buffer, and 0 <= MinZ <= MaxZ <= 1. */
typedef struct { DWORD X, Y, Width, Height; float MinZ, MaxZ; } D3DVIEWPORT8;
/* Four colours and the specular power make 17 floats in a row, which the recorder writes as one
   run starting at Diffuse. */
typedef struct {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power;
} D3DMATERIAL8;
/* A light is 26 four-byte words: the type, three colours of four floats, two vectors of three and
   seven floats. The recorder writes it as raw words. */
typedef struct {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
} D3DLIGHT8;
/* Pitch is the byte distance between rows. The runtime gives width × 4, so a 64-texel level has
   pitch 256 wherever the lock starts. */
typedef struct { int32_t Pitch; void* pBits; } D3DLOCKED_RECT;
/* In windowed mode a zero width or height takes the window's client size. A BackBufferCount of 0
   or 1 gives one buffer, and MultiSampleType must be 0. */
typedef struct {
  UINT BackBufferWidth, BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT FullScreen_PresentationInterval;
} D3DPRESENT_PARAMETERS;
/* Size is width × height × 4 bytes for every format the runtime makes. */
typedef struct {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  UINT Width, Height;
} D3DSURFACE_DESC;
/* An index buffer's Format is its index format. A vertex buffer reports VERTEXDATA, with FVF the
   code given at creation. */
typedef struct { D3DFORMAT Format; D3DRESOURCETYPE Type; DWORD Usage; D3DPOOL Pool; UINT Size; DWORD FVF; } D3DVERTEXBUFFER_DESC;
typedef struct { D3DFORMAT Format; D3DRESOURCETYPE Type; DWORD Usage; D3DPOOL Pool; UINT Size; } D3DINDEXBUFFER_DESC;

/* Declared ahead so the method lists below can name any interface, however the interfaces refer to
   one another. */
typedef struct IDirect3D8 IDirect3D8;
typedef struct IDirect3DDevice8 IDirect3DDevice8;
typedef struct IDirect3DBaseTexture8 IDirect3DBaseTexture8;
typedef struct IDirect3DTexture8 IDirect3DTexture8;
typedef struct IDirect3DVertexBuffer8 IDirect3DVertexBuffer8;
typedef struct IDirect3DIndexBuffer8 IDirect3DIndexBuffer8;
typedef struct IDirect3DSurface8 IDirect3DSurface8;

/* Method lists: X(result type, name, (parameters after This)). The IUnknown methods come
   first in every table. Arguments the engine never passes are typed as plain pointers. */
#define D3D8_UNKNOWN_METHODS(X, T) \
  X(HRESULT, QueryInterface, (T* This, const D3D8_GUID* riid, void** ppv)) \
  X(ULONG, AddRef, (T* This)) \
  X(ULONG, Release, (T* This))

/* The Direct3D object's 16 methods, IUnknown's three included. The runtime implements reference
   counting, GetAdapterCount and CreateDevice and refuses the rest. */
#define D3D8_DIRECT3D_METHODS(X, T) \
  D3D8_UNKNOWN_METHODS(X, T) \
  X(HRESULT, RegisterSoftwareDevice, (T* This, void* init)) \
  X(UINT, GetAdapterCount, (T* This)) \
  X(HRESULT, GetAdapterIdentifier, (T* This, UINT adapter, DWORD flags, void* id)) \
  X(UINT, GetAdapterModeCount, (T* This, UINT adapter)) \
  X(HRESULT, EnumAdapterModes, (T* This, UINT adapter, UINT mode, void* outMode)) \
  X(HRESULT, GetAdapterDisplayMode, (T* This, UINT adapter, void* outMode)) \
  X(HRESULT, CheckDeviceType, (T* This, UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back, BOOL windowed)) \
  X(HRESULT, CheckDeviceFormat, (T* This, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE rtype, D3DFORMAT check)) \
  X(HRESULT, CheckDeviceMultiSampleType, (T* This, UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE ms)) \
  X(HRESULT, CheckDepthStencilMatch, (T* This, UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT rtFormat, D3DFORMAT dsFormat)) \
  X(HRESULT, GetDeviceCaps, (T* This, UINT adapter, D3DDEVTYPE type, void* caps)) \
  X(void*, GetAdapterMonitor, (T* This, UINT adapter)) \
  X(HRESULT, CreateDevice, (T* This, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** out))

/* The device's 97 methods. A slot inserted, removed or moved here shifts every later one and
   breaks calls from programs built against the API; the runtime checks the count with a static
   assertion. */
#define D3D8_DEVICE_METHODS(X, T) \
  D3D8_UNKNOWN_METHODS(X, T) \
  X(HRESULT, TestCooperativeLevel, (T* This)) \
  X(UINT, GetAvailableTextureMem, (T* This)) \
  X(HRESULT, ResourceManagerDiscardBytes, (T* This, DWORD bytes)) \
  X(HRESULT, GetDirect3D, (T* This, IDirect3D8** out)) \
  X(HRESULT, GetDeviceCaps, (T* This, void* caps)) \
  X(HRESULT, GetDisplayMode, (T* This, void* mode)) \
  X(HRESULT, GetCreationParameters, (T* This, void* params)) \
  X(HRESULT, SetCursorProperties, (T* This, UINT x, UINT y, IDirect3DSurface8* bitmap)) \
  X(void, SetCursorPosition, (T* This, int x, int y, DWORD flags)) \
  X(BOOL, ShowCursor, (T* This, BOOL show)) \
  X(HRESULT, CreateAdditionalSwapChain, (T* This, D3DPRESENT_PARAMETERS* pp, void** out)) \
  X(HRESULT, Reset, (T* This, D3DPRESENT_PARAMETERS* pp)) \
  X(HRESULT, Present, (T* This, const RECT* src, const RECT* dst, HWND override, const void* dirty)) \
  X(HRESULT, GetBackBuffer, (T* This, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out)) \
  X(HRESULT, GetRasterStatus, (T* This, void* status)) \
  X(void, SetGammaRamp, (T* This, DWORD flags, const void* ramp)) \
  X(void, GetGammaRamp, (T* This, void* ramp)) \
  X(HRESULT, CreateTexture, (T* This, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** out)) \
  X(HRESULT, CreateVolumeTexture, (T* This, UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, void** out)) \
  X(HRESULT, CreateCubeTexture, (T* This, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, void** out)) \
  X(HRESULT, CreateVertexBuffer, (T* This, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer8** out)) \
  X(HRESULT, CreateIndexBuffer, (T* This, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer8** out)) \
  X(HRESULT, CreateRenderTarget, (T* This, UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, BOOL lockable, IDirect3DSurface8** out)) \
  X(HRESULT, CreateDepthStencilSurface, (T* This, UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, IDirect3DSurface8** out)) \
  X(HRESULT, CreateImageSurface, (T* This, UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** out)) \
  X(HRESULT, CopyRects, (T* This, IDirect3DSurface8* src, const RECT* srcRects, UINT count, IDirect3DSurface8* dst, const POINT* dstPoints)) \
  X(HRESULT, UpdateTexture, (T* This, IDirect3DBaseTexture8* src, IDirect3DBaseTexture8* dst)) \
  X(HRESULT, GetFrontBuffer, (T* This, IDirect3DSurface8* dst)) \
  X(HRESULT, SetRenderTarget, (T* This, IDirect3DSurface8* rt, IDirect3DSurface8* ds)) \
  X(HRESULT, GetRenderTarget, (T* This, IDirect3DSurface8** out)) \
  X(HRESULT, GetDepthStencilSurface, (T* This, IDirect3DSurface8** out)) \
  X(HRESULT, BeginScene, (T* This)) \
  X(HRESULT, EndScene, (T* This)) \
  X(HRESULT, Clear, (T* This, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)) \
  X(HRESULT, SetTransform, (T* This, D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m)) \
  X(HRESULT, GetTransform, (T* This, D3DTRANSFORMSTATETYPE state, D3DMATRIX* m)) \
  X(HRESULT, MultiplyTransform, (T* This, D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m)) \
  X(HRESULT, SetViewport, (T* This, const D3DVIEWPORT8* vp)) \
  X(HRESULT, GetViewport, (T* This, D3DVIEWPORT8* vp)) \
  X(HRESULT, SetMaterial, (T* This, const D3DMATERIAL8* m)) \
  X(HRESULT, GetMaterial, (T* This, D3DMATERIAL8* m)) \
  X(HRESULT, SetLight, (T* This, DWORD index, const D3DLIGHT8* light)) \
  X(HRESULT, GetLight, (T* This, DWORD index, D3DLIGHT8* light)) \
  X(HRESULT, LightEnable, (T* This, DWORD index, BOOL enable)) \
  X(HRESULT, GetLightEnable, (T* This, DWORD index, BOOL* enable)) \
  X(HRESULT, SetClipPlane, (T* This, DWORD index, const float* plane)) \
  X(HRESULT, GetClipPlane, (T* This, DWORD index, float* plane)) \
  X(HRESULT, SetRenderState, (T* This, D3DRENDERSTATETYPE state, DWORD value)) \
  X(HRESULT, GetRenderState, (T* This, D3DRENDERSTATETYPE state, DWORD* value)) \
  X(HRESULT, BeginStateBlock, (T* This)) \
  X(HRESULT, EndStateBlock, (T* This, DWORD* token)) \
  X(HRESULT, ApplyStateBlock, (T* This, DWORD token)) \
  X(HRESULT, CaptureStateBlock, (T* This, DWORD token)) \
  X(HRESULT, DeleteStateBlock, (T* This, DWORD token)) \
  X(HRESULT, CreateStateBlock, (T* This, int type, DWORD* token)) \
  X(HRESULT, SetClipStatus, (T* This, const void* status)) \
  X(HRESULT, GetClipStatus, (T* This, void* status)) \
  X(HRESULT, GetTexture, (T* This, DWORD stage, IDirect3DBaseTexture8** out)) \
  X(HRESULT, SetTexture, (T* This, DWORD stage, IDirect3DBaseTexture8* texture)) \
  X(HRESULT, GetTextureStageState, (T* This, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)) \
  X(HRESULT, SetTextureStageState, (T* This, DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)) \
  X(HRESULT, ValidateDevice, (T* This, DWORD* passes)) \
  X(HRESULT, GetInfo, (T* This, DWORD id, void* info, DWORD size)) \
  X(HRESULT, SetPaletteEntries, (T* This, UINT palette, const void* entries)) \
  X(HRESULT, GetPaletteEntries, (T* This, UINT palette, void* entries)) \
  X(HRESULT, SetCurrentTexturePalette, (T* This, UINT palette)) \
  X(HRESULT, GetCurrentTexturePalette, (T* This, UINT* palette)) \
  X(HRESULT, DrawPrimitive, (T* This, D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)) \
  X(HRESULT, DrawIndexedPrimitive, (T* This, D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex, UINT primitiveCount)) \
  X(HRESULT, DrawPrimitiveUP, (T* This, D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data, UINT stride)) \
  X(HRESULT, DrawIndexedPrimitiveUP, (T* This, D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount, const void* indices, D3DFORMAT format, const void* data, UINT stride)) \
  X(HRESULT, ProcessVertices, (T* This, UINT src, UINT dst, UINT count, IDirect3DVertexBuffer8* out, DWORD flags)) \
  X(HRESULT, CreateVertexShader, (T* This, const DWORD* decl, const DWORD* function, DWORD* handle, DWORD usage)) \
  X(HRESULT, SetVertexShader, (T* This, DWORD handle)) \
  X(HRESULT, GetVertexShader, (T* This, DWORD* handle)) \
  X(HRESULT, DeleteVertexShader, (T* This, DWORD handle)) \
  X(HRESULT, SetVertexShaderConstant, (T* This, DWORD reg, const void* data, DWORD count)) \
  X(HRESULT, GetVertexShaderConstant, (T* This, DWORD reg, void* data, DWORD count)) \
  X(HRESULT, GetVertexShaderDeclaration, (T* This, DWORD handle, void* data, DWORD* size)) \
  X(HRESULT, GetVertexShaderFunction, (T* This, DWORD handle, void* data, DWORD* size)) \
  X(HRESULT, SetStreamSource, (T* This, UINT stream, IDirect3DVertexBuffer8* vb, UINT stride)) \
  X(HRESULT, GetStreamSource, (T* This, UINT stream, IDirect3DVertexBuffer8** vb, UINT* stride)) \
  X(HRESULT, SetIndices, (T* This, IDirect3DIndexBuffer8* ib, UINT baseVertexIndex)) \
  X(HRESULT, GetIndices, (T* This, IDirect3DIndexBuffer8** ib, UINT* baseVertexIndex)) \
  X(HRESULT, CreatePixelShader, (T* This, const DWORD* function, DWORD* handle)) \
  X(HRESULT, SetPixelShader, (T* This, DWORD handle)) \
  X(HRESULT, GetPixelShader, (T* This, DWORD* handle)) \
  X(HRESULT, DeletePixelShader, (T* This, DWORD handle)) \
  X(HRESULT, SetPixelShaderConstant, (T* This, DWORD reg, const void* data, DWORD count)) \
  X(HRESULT, GetPixelShaderConstant, (T* This, DWORD reg, void* data, DWORD count)) \
  X(HRESULT, GetPixelShaderFunction, (T* This, DWORD handle, void* data, DWORD* size)) \
  X(HRESULT, DrawRectPatch, (T* This, UINT handle, const float* segs, const void* info)) \
  X(HRESULT, DrawTriPatch, (T* This, UINT handle, const float* segs, const void* info)) \
  X(HRESULT, DeletePatch, (T* This, UINT handle))

/* Shared by textures and buffers: four private-data methods, priority, PreLoad and GetType follow
   IUnknown. */
#define D3D8_RESOURCE_METHODS(X, T) \
  D3D8_UNKNOWN_METHODS(X, T) \
  X(HRESULT, GetDevice, (T* This, IDirect3DDevice8** out)) \
  X(HRESULT, SetPrivateData, (T* This, const D3D8_GUID* guid, const void* data, DWORD size, DWORD flags)) \
  X(HRESULT, GetPrivateData, (T* This, const D3D8_GUID* guid, void* data, DWORD* size)) \
  X(HRESULT, FreePrivateData, (T* This, const D3D8_GUID* guid)) \
  X(DWORD, SetPriority, (T* This, DWORD priority)) \
  X(DWORD, GetPriority, (T* This)) \
  X(void, PreLoad, (T* This)) \
  X(D3DRESOURCETYPE, GetType, (T* This))

/* Base textures add level-of-detail methods; SetTexture and GetTexture pass textures through this
   type. */
#define D3D8_BASETEXTURE_METHODS(X, T) \
  D3D8_RESOURCE_METHODS(X, T) \
  X(DWORD, SetLOD, (T* This, DWORD lod)) \
  X(DWORD, GetLOD, (T* This)) \
  X(DWORD, GetLevelCount, (T* This))

/* A 2-D texture adds per-level access after the base-texture methods, 19 slots in all. */
#define D3D8_TEXTURE_METHODS(X, T) \
  D3D8_BASETEXTURE_METHODS(X, T) \
  X(HRESULT, GetLevelDesc, (T* This, UINT level, D3DSURFACE_DESC* desc)) \
  X(HRESULT, GetSurfaceLevel, (T* This, UINT level, IDirect3DSurface8** out)) \
  X(HRESULT, LockRect, (T* This, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)) \
  X(HRESULT, UnlockRect, (T* This, UINT level)) \
  X(HRESULT, AddDirtyRect, (T* This, const RECT* rect))

/* Vertex and index buffers have the same 14 slots and differ only in their description type. */
#define D3D8_VERTEXBUFFER_METHODS(X, T) \
  D3D8_RESOURCE_METHODS(X, T) \
  X(HRESULT, Lock, (T* This, UINT offset, UINT size, BYTE** data, DWORD flags)) \
  X(HRESULT, Unlock, (T* This)) \
  X(HRESULT, GetDesc, (T* This, D3DVERTEXBUFFER_DESC* desc))

#define D3D8_INDEXBUFFER_METHODS(X, T) \
  D3D8_RESOURCE_METHODS(X, T) \
  X(HRESULT, Lock, (T* This, UINT offset, UINT size, BYTE** data, DWORD flags)) \
  X(HRESULT, Unlock, (T* This)) \
  X(HRESULT, GetDesc, (T* This, D3DINDEXBUFFER_DESC* desc))

/* A surface repeats the first four resource methods but has no priority, PreLoad or GetType, so
   from its eighth slot on its table differs from a resource's. */
#define D3D8_SURFACE_METHODS(X, T) \
  D3D8_UNKNOWN_METHODS(X, T) \
  X(HRESULT, GetDevice, (T* This, IDirect3DDevice8** out)) \
  X(HRESULT, SetPrivateData, (T* This, const D3D8_GUID* guid, const void* data, DWORD size, DWORD flags)) \
  X(HRESULT, GetPrivateData, (T* This, const D3D8_GUID* guid, void* data, DWORD* size)) \
  X(HRESULT, FreePrivateData, (T* This, const D3D8_GUID* guid)) \
  X(HRESULT, GetContainer, (T* This, const D3D8_GUID* riid, void** out)) \
  X(HRESULT, GetDesc, (T* This, D3DSURFACE_DESC* desc)) \
  X(HRESULT, LockRect, (T* This, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)) \
  X(HRESULT, UnlockRect, (T* This))

/* One method entry becomes one function-pointer field: X(ULONG, AddRef, (T* This)) with T =
   IDirect3D8 gives ULONG (D3D8_CALL* AddRef)(IDirect3D8* This);. */
#define D3D8_SLOT(ret, name, params) ret(D3D8_CALL* name) params;
/* Builds Name##Vtbl from the method list and completes the struct declared above, with the table
   pointer as its only member; the runtime's object structs put that struct first. */
#define D3D8_INTERFACE(Name, LIST) \
  typedef struct Name##Vtbl { LIST(D3D8_SLOT, Name) } Name##Vtbl; \
  struct Name { const Name##Vtbl* lpVtbl; };

/* The seven interfaces the engine uses. IDirect3DBaseTexture8 gets its own table type, though the
   runtime makes only IDirect3DTexture8 objects. */
D3D8_INTERFACE(IDirect3D8, D3D8_DIRECT3D_METHODS)
D3D8_INTERFACE(IDirect3DDevice8, D3D8_DEVICE_METHODS)
D3D8_INTERFACE(IDirect3DBaseTexture8, D3D8_BASETEXTURE_METHODS)
D3D8_INTERFACE(IDirect3DTexture8, D3D8_TEXTURE_METHODS)
D3D8_INTERFACE(IDirect3DVertexBuffer8, D3D8_VERTEXBUFFER_METHODS)
D3D8_INTERFACE(IDirect3DIndexBuffer8, D3D8_INDEXBUFFER_METHODS)
D3D8_INTERFACE(IDirect3DSurface8, D3D8_SURFACE_METHODS)

/* The library's one export. */
typedef IDirect3D8*(D3D8_CALL* Direct3DCreate8t)(UINT sdkVersion);

#endif
