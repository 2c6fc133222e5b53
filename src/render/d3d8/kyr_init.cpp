// The Direct3D 8 back end: device start-up from d3d8.dll, the camera and 2D matrices, images
// and quads through two small vertex buffers, meshes through the mesh stream, viewports,
// clearing, presenting and read-back. The canvas is drawn into the canvas rectangle of the
// client area (render/letterbox.h); "client area" below means that rectangle.
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "memory/memsys.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "render/d3d8/kyr_d3d.h"
#include "render/d3d8/kyr_d3d8.h"
#include "render/d3d8/stream/meshstream.h"
#include "render/letterbox.h"

static const char* const KYR_BANNER = "KYR Direct3D Renderer v0.08.";
// mPerspective takes its angle in degrees and converts it with DEG_TO_RAD; kyr_SetCamera
// multiplies camerat.fov by FOV_DEGREES before the call.
static const double FOV_DEGREES = 43.60936687437331;  // per unit of camerat.fov
static const double DEG_TO_RAD = 0.017452927333333333;
// Logical canvas size: kyr_setViewport scales from these units to the pixels of the canvas
// rectangle, and kyr_renderQuad's projection spans them, so quad corners are given in 640 x 480
// units whatever the window size.
static const float CANVAS_W = 640.0f, CANVAS_H = 480.0f;

static void* HLIB;
static Direct3DCreate8t Direct3DCreate8p;
static IDirect3D8* D3D;
IDirect3DDevice8* D3D_Device;
static D3DPRESENT_PARAMETERS presentParams;
// The canvas rectangle as a viewport, made once in kyr_Init; kyr_resetViewport goes back to it
// after any kyr_setViewport.
static D3DVIEWPORT8 fullViewport;
static D3DVIEWPORT8 viewport;
// Size of the canvas rectangle in pixels; the divisor for viewport scaling, the 2D image placement
// and the camera's aspect ratio.
static int clientWidth, clientHeight;
static kyr_rectt canvasRect;  // in the back buffer
// Full back buffer size; it bounds the read-back in kyr_GetBuffer and the letterbox clear in
// kyr_ClearBuffer.
static int backWidth, backHeight;
// A fixed unit square, written once; quadVB is rewritten for every quad.
static IDirect3DVertexBuffer8* imageVB;
static IDirect3DVertexBuffer8* quadVB;
// Kept between calls so kyr_GetCameraMatrix can hand back the last view matrix.
static float rollMatrix[16], lookMatrix[16], moveMatrix[16], viewMatrix[16], projMatrix[16];
static D3DMATERIAL8 dxmaterial;
static D3DMATRIX savedWorld, savedView, savedProjection;
// Held only during kyr_GetBuffer and released before it returns.
static IDirect3DSurface8* backBuffer;
static IDirect3DSurface8* imageSurface;

// Layout of FVF_2D: a position followed by one uv pair. Six of these fill the 120 bytes of each
// vertex buffer.
struct vertex2Dt {
  float x, y, z, u, v;
};
static_assert(sizeof(vertex2Dt) == 20, "2D vertices are 20 bytes");
static const DWORD FVF_2D = D3DFVF_XYZ | D3DFVF_TEX1;

// ---- matrix helpers (16 floats, row r column c at 4r + c, row vectors) -----------------------
static void mLoadIdentity(float* m) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Row-major product a times b. With row vectors, a's transform applies first. The sum is built in
// t and copied at the end, so out may be a or b, which kyr_SetCamera relies on.
static void mMulMatrix4x4(const float* a, const float* b, float* out) {
  float t[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
      t[4 * i + j] = s;
    }
  std::memcpy(out, t, sizeof t);
}

static void Normalise(pointt* v) {
  const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
  // A zero vector is left unchanged rather than divided by zero.
  if (len == 0.0f) return;
  v->x /= len;
  v->y /= len;
  v->z /= len;
}

static void mPerspective(float fovDegrees, float aspect, float zn, float zf, float* out) {
  const double half = fovDegrees * 0.5 * DEG_TO_RAD;
  const float c = static_cast<float>(std::cos(half) / std::sin(half));
  mLoadIdentity(out);
  out[0] = c / aspect;
  out[5] = c;
  out[10] = zf / (zn - zf);
  out[11] = -1.0f;
  out[14] = zn * zf / (zn - zf);
  out[15] = 0.0f;
}

// Maps l..r onto -1..1 at depth n, placing the offsets in row 2 as row vectors need. The callers
// pass b and t swapped, so y grows downward. Example with l 0, r 1, b 1, t 0, n 1 and z = -1: x 0
// goes to -1 and x 1 to 1; y 0 goes to 1 (top) and y 1 to -1.
static void mFrustum(float l, float r, float b, float t, float n, float f, float* out) {
  mLoadIdentity(out);
  out[0] = 2 * n / (r - l);
  out[5] = 2 * n / (t - b);
  out[8] = (l + r) / (r - l);
  out[9] = (b + t) / (t - b);
  out[10] = out[14] = -(n + f) / (f - n);
  out[11] = -1.0f;
  out[15] = 0.0f;
}

// The 16-float arrays use D3DMATRIX's row order, so they are passed as they stand.
static const D3DMATRIX* asMatrix(const float* m) { return reinterpret_cast<const D3DMATRIX*>(m); }

// One save slot, not a stack.
static void d3d_PushTransform() {
  // A second push before the pop overwrites the first save, so kyr_RenderObject and the 2D draws
  // must each pop before another pushes.
  D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_WORLD, &savedWorld);
  D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_VIEW, &savedView);
  D3D_Device->lpVtbl->GetTransform(D3D_Device, D3DTS_PROJECTION, &savedProjection);
}

static void d3d_PopTransform() {
  D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_WORLD, &savedWorld);
  D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_VIEW, &savedView);
  D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_PROJECTION, &savedProjection);
}

// ---- start-up and shutdown -------------------------------------------------------------------
static void kyr_ImageInit() {
  // Two triangles covering the unit square, with uv equal to position, so the world matrix in
  // kyr_RenderImage alone sizes and places the picture.
  static const vertex2Dt square[6] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1},
                                      {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1}};
  // 120 bytes is six 20-byte vertices. If creation fails, imageVB stays null and the fill is
  // skipped.
  D3D_Device->lpVtbl->CreateVertexBuffer(D3D_Device, 120, D3DUSAGE_WRITEONLY, FVF_2D, D3DPOOL_DEFAULT, &imageVB);
  BYTE* p = nullptr;
  if (imageVB && imageVB->lpVtbl->Lock(imageVB, 0, 120, &p, 0) == D3D_OK) {
    std::memcpy(p, square, sizeof square);
    imageVB->lpVtbl->Unlock(imageVB);
  }
}

static void kyr_initQuad() {
  // Dynamic because kyr_renderQuad relocks it with D3DLOCK_DISCARD for every quad.
  D3D_Device->lpVtbl->CreateVertexBuffer(D3D_Device, 120, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, FVF_2D,
                                         D3DPOOL_DEFAULT, &quadVB);
}

// Bit 0 of flag asks for full screen at width x height. Otherwise the device is windowed with a
// zero back buffer size, which Direct3D takes from the window's client area. Returns the window
// handle as success, or 0 without a device.
static uintptr_t kyr_Init(void* hWnd, int width, int height, int bpp, int flag) {
  GUARD_NZ_FATAL(HLIB = plat_loadLibrary("d3d8.dll"),
                 "(int)(HLIB = LoadLibrary(\"d3d8.dll\")) (file kyr_init(%d)) returned 0x%x\n");
  GUARD_NZ_FATAL(Direct3DCreate8p = reinterpret_cast<Direct3DCreate8t>(plat_getProcAddress(HLIB, "Direct3DCreate8")),
                 "(int)(Direct3DCreate8t = (IDirect3D8 *)GetProcAddress(HLIB,\"Direct3DCreate8\")) (file "
                 "kyr_init(%d)) returned 0x%x\n");
  GUARD_NZ_FATAL(D3D = Direct3DCreate8p(D3D_SDK_VERSION),
                 "(int)(D3D = (*(IDirect3D8 *(__stdcall *)(int)) Direct3DCreate8t)(D3D_SDK_VERSION)) (file "
                 "kyr_init(%d)) returned 0x%x\n");
  std::memset(&presentParams, 0, sizeof presentParams);
  if (flag & 1) {
    presentParams.Windowed = 0;
    presentParams.BackBufferWidth = static_cast<UINT>(width);
    presentParams.BackBufferHeight = static_cast<UINT>(height);
  } else {
    presentParams.Windowed = 1;
  }
  presentParams.BackBufferFormat = D3DFMT_X8R8G8B8;
  presentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
  presentParams.EnableAutoDepthStencil = 1;
  presentParams.AutoDepthStencilFormat = D3DFMT_D24S8;
  // Hardware vertex processing first, then software. If both fail, the device stays null, and
  // every entry that tests D3D_Device does nothing.
  if (D3D->lpVtbl->CreateDevice(D3D, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &presentParams, &D3D_Device) != D3D_OK &&
      D3D->lpVtbl->CreateDevice(D3D, D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                &presentParams, &D3D_Device) != D3D_OK) {
    D3D_Device = nullptr;
    return 0;
  }
  kyr_ImageInit();
  kyr_initQuad();
  // The canvas rectangle of the back buffer stands for the client area from here on; the
  // device's first viewport becomes that rectangle.
  D3D_Device->lpVtbl->GetViewport(D3D_Device, &fullViewport);
  backWidth = static_cast<int>(fullViewport.Width);
  backHeight = static_cast<int>(fullViewport.Height);
  // Everything below the canvas rectangle follows from this call; clientWidth and clientHeight are
  // its size, not the window's.
  canvasRect = kyr_canvasRect(backWidth, backHeight, width, height);
  clientWidth = canvasRect.width;
  clientHeight = canvasRect.height;
  fullViewport.X = static_cast<DWORD>(canvasRect.x);
  fullViewport.Y = static_cast<DWORD>(canvasRect.y);
  fullViewport.Width = static_cast<DWORD>(canvasRect.width);
  fullViewport.Height = static_cast<DWORD>(canvasRect.height);
  D3D_Device->lpVtbl->SetViewport(D3D_Device, &fullViewport);
  // The copy target of GetBuffer, made once: a system-memory surface of the back buffer's
  // size and format.
  D3D_Device->lpVtbl->CreateImageSurface(D3D_Device, static_cast<UINT>(backWidth), static_cast<UINT>(backHeight),
                                         D3DFMT_X8R8G8B8, &imageSurface);
  // The window handle doubles as the nonzero success value.
  return reinterpret_cast<uintptr_t>(hWnd);
}

static void kyr_Close() {
  // Textures and mesh buffers go first, while the device they were made on still exists.
  kyr_releaseTextures();
  ms_release();
  if (imageSurface) imageSurface->lpVtbl->Release(imageSurface);
  if (quadVB) quadVB->lpVtbl->Release(quadVB);
  if (imageVB) imageVB->lpVtbl->Release(imageVB);
  imageSurface = nullptr;
  quadVB = imageVB = nullptr;
  if (D3D_Device) {
    // Unbinding the texture, stream and indices first drops the device's references to resources
    // released above.
    D3D_Device->lpVtbl->SetTexture(D3D_Device, 0, nullptr);
    D3D_Device->lpVtbl->SetStreamSource(D3D_Device, 0, nullptr, 0);
    D3D_Device->lpVtbl->SetIndices(D3D_Device, nullptr, 0);
    D3D_Device->lpVtbl->Release(D3D_Device);
  }
  if (D3D) D3D->lpVtbl->Release(D3D);
  D3D_Device = nullptr;
  D3D = nullptr;
}

// The back buffer keeps the size it was made with: nothing changes here.
static void kyr_Resize(int w, int h) {}

// ---- viewports -------------------------------------------------------------------------------
static void kyr_setViewport(float x, float y, float w, float h) {
  if (!D3D_Device) return;
  // k is canvas units per pixel. Example with a 1280 x 960 rectangle: kx = ky = 0.5, so x 100 and
  // w 320 give X = canvasRect.x + 200 and Width 640.
  const float kx = CANVAS_W / static_cast<float>(clientWidth);
  const float ky = CANVAS_H / static_cast<float>(clientHeight);
  // Fetched first so MinZ and MaxZ of the current viewport carry over.
  D3D_Device->lpVtbl->GetViewport(D3D_Device, &viewport);
  // The quotients are taken at double precision before truncation, as the single-precision
  // factors were divided in wider registers: 640 / 0.8f is 799.99998..., so 799 pixels.
  viewport.X = static_cast<DWORD>(canvasRect.x + static_cast<int>(static_cast<double>(x) / kx));
  viewport.Y = static_cast<DWORD>(canvasRect.y + static_cast<int>(static_cast<double>(y) / ky));
  viewport.Width = static_cast<DWORD>(static_cast<int>(static_cast<double>(w) / kx));
  viewport.Height = static_cast<DWORD>(static_cast<int>(static_cast<double>(h) / ky));
  D3D_Device->lpVtbl->SetViewport(D3D_Device, &viewport);
}

static void kyr_resetViewport() {
  // Undoes kyr_setViewport by restoring the canvas rectangle.
  if (D3D_Device) D3D_Device->lpVtbl->SetViewport(D3D_Device, &fullViewport);
}

// ---- meshes ----------------------------------------------------------------------------------
static void kyr_addObject(nodet* node) {
  msObjt* obj = ms_addObject(node);
  // Stored as an offset from arena_base(); kyr_RenderObject adds the base back, and 0 there counts
  // as no mesh.
  node->renderData = arena_offset(obj);
}

// The material of a mesh, or null: an index outside the scene's table counts as none.
static materialt* meshMaterial(const objectt* obj, const scenet* scene) {
  // A negative index, or one at or past numMaterials, gives null, as does a scene without a table.
  if (!obj || !scene || !scene->materials || obj->material < 0 || obj->material >= scene->numMaterials)
    return nullptr;
  return scene->materials[obj->material];
}

// Sets states from node->flags, multiplies the node matrix into the saved world transform, draws
// through the mesh stream, then restores the transforms. Afterwards it undoes only what the
// transparent, no-z-write and wireframe flags changed; the cull mode stays as set here.
static void kyr_RenderObject(nodet* node, scenet* scene) {
  IDirect3DDevice8* d = D3D_Device;
  if (!d) return;
  const objectt* obj = static_cast<const objectt*>(node->object.get());
  const int flags = node->flags;
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
  d->lpVtbl->SetRenderState(d, D3DRS_CULLMODE, D3DCULL_CW);
  // Holds the lighting state read before a transparent draw, so it can be put back afterwards.
  DWORD lighting = 0;
  if (flags & NODE_TRANSPARENT) {
    d->lpVtbl->SetRenderState(d, D3DRS_CULLMODE, D3DCULL_NONE);
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHABLENDENABLE, 1);
    d->lpVtbl->SetRenderState(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->lpVtbl->SetRenderState(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // An all-ones factor keeps texel alpha as it is under MODULATE. The alpha test with ALPHAREF 0
    // then drops only fully transparent pixels, and both faces are drawn.
    d->lpVtbl->SetRenderState(d, D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    d->lpVtbl->GetRenderState(d, D3DRS_LIGHTING, &lighting);
    d->lpVtbl->SetRenderState(d, D3DRS_LIGHTING, 0);
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHATESTENABLE, 1);
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHAREF, 0);
  } else {
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHABLENDENABLE, 0);
  }
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  if (flags & NODE_NOZWRITE) d->lpVtbl->SetRenderState(d, D3DRS_ZWRITEENABLE, 0);
  d->lpVtbl->SetRenderState(d, D3DRS_FILLMODE, (flags & NODE_WIREFRAME) ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  d3d_PushTransform();
  d->lpVtbl->MultiplyTransform(d, D3DTS_WORLD, asMatrix(node->matrix.m));
  // With NODE_KEEPMATERIAL, the texture and material left on the device by the previous draw are
  // used.
  if (!(flags & NODE_KEEPMATERIAL)) {
    materialt* m = meshMaterial(obj, scene);
    if (m) {
      const texturet* t = m->numTextures != 0 && m->textures ? m->textures[0].get() : nullptr;
      d->lpVtbl->SetTexture(d, 0, reinterpret_cast<IDirect3DBaseTexture8*>(t ? kyr_textureOf(t->handle) : nullptr));
      // Writes alpha 1 into the scene's own material arrays, not a copy.
      m->ambient[3] = m->diffuse[3] = m->specular[3] = 1.0f;
      dxmaterial.Diffuse.r = m->diffuse[0];
      dxmaterial.Diffuse.g = m->diffuse[1];
      dxmaterial.Diffuse.b = m->diffuse[2];
      dxmaterial.Ambient.r = m->ambient[0];
      dxmaterial.Ambient.g = m->ambient[1];
      dxmaterial.Ambient.b = m->ambient[2];
    } else {
      // No material: untextured, white diffuse and ambient.
      d->lpVtbl->SetTexture(d, 0, nullptr);
      dxmaterial.Diffuse.r = dxmaterial.Diffuse.g = dxmaterial.Diffuse.b = 1.0f;
      dxmaterial.Ambient.r = dxmaterial.Ambient.g = dxmaterial.Ambient.b = 1.0f;
    }
    dxmaterial.Diffuse.a = dxmaterial.Ambient.a = 1.0f;
    d->lpVtbl->SetMaterial(d, &dxmaterial);
  }
  // A node without a mesh has no record and draws nothing.
  if (node->renderData) ms_renderObject(reinterpret_cast<msObjt*>(arena_base() + node->renderData));
  d3d_PopTransform();
  if (flags & NODE_TRANSPARENT) {
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHABLENDENABLE, 0);
    d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    d->lpVtbl->SetRenderState(d, D3DRS_LIGHTING, lighting);
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHATESTENABLE, 0);
  }
  if (flags & NODE_NOZWRITE) d->lpVtbl->SetRenderState(d, D3DRS_ZWRITEENABLE, 1);
  if (flags & NODE_WIREFRAME) d->lpVtbl->SetRenderState(d, D3DRS_FILLMODE, D3DFILL_SOLID);
}

// ---- camera ----------------------------------------------------------------------------------
static void kyr_SetCamera(camerat* camera) {
  if (!D3D_Device) return;
  mLoadIdentity(rollMatrix);
  mLoadIdentity(lookMatrix);
  mLoadIdentity(moveMatrix);
  const float a = -camera->roll;
  rollMatrix[0] = std::cos(a);
  rollMatrix[1] = std::sin(a);
  rollMatrix[4] = -std::sin(a);
  rollMatrix[5] = std::cos(a);
  pointt d = {camera->position.x - camera->target.x, camera->position.y - camera->target.y,
              camera->position.z - camera->target.z};
  Normalise(&d);
  const float r = std::sqrt(1.0f - d.z * d.z);
  if (r != 0.0f) {
    lookMatrix[0] = -d.y / r;
    lookMatrix[1] = -d.x * d.z / r;
    lookMatrix[2] = d.x;
    lookMatrix[4] = d.x / r;
    lookMatrix[5] = -d.y * d.z / r;
    lookMatrix[6] = d.y;
    lookMatrix[9] = r;
    lookMatrix[10] = d.z;
  }
  moveMatrix[12] = -camera->position.x;
  moveMatrix[13] = -camera->position.y;
  moveMatrix[14] = -camera->position.z;
  mMulMatrix4x4(moveMatrix, lookMatrix, viewMatrix);
  // The output is also an input here; mMulMatrix4x4's temporary makes that work.
  mMulMatrix4x4(viewMatrix, rollMatrix, viewMatrix);
  D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_VIEW, asMatrix(viewMatrix));
  // Near 0.1 and far 10000, with the aspect of the canvas rectangle, not of the back buffer.
  mPerspective(static_cast<float>(camera->fov * FOV_DEGREES),
               static_cast<float>(clientWidth) / static_cast<float>(clientHeight), 0.1f, 10000.0f, projMatrix);
  D3D_Device->lpVtbl->SetTransform(D3D_Device, D3DTS_PROJECTION, asMatrix(projMatrix));
}

// Before the first kyr_SetCamera this copies zeros, as static arrays start zeroed.
static void kyr_GetCameraMatrix(float* out) { std::memcpy(out, viewMatrix, sizeof viewMatrix); }

// ---- frames ----------------------------------------------------------------------------------
// Rows from the canvas rectangle's bottom-left corner, the block's bottom row first; pixels
// outside the back buffer read as zero.
static void kyr_GetBuffer(int x, int y, int w, int h, void* out) {
  if (!D3D_Device || !imageSurface || w <= 0 || h <= 0) return;
  uint8_t* dst = static_cast<uint8_t*>(out);
  // Zeroed first, so pixels outside the back buffer and any early failure leave zeros.
  std::memset(dst, 0, static_cast<size_t>(w) * h * 4);
  if (D3D_Device->lpVtbl->GetBackBuffer(D3D_Device, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) != D3D_OK) return;
  // The whole back buffer goes to the system-memory surface, since only that surface is locked for
  // reading here.
  D3D_Device->lpVtbl->CopyRects(D3D_Device, backBuffer, nullptr, 0, imageSurface, nullptr);
  backBuffer->lpVtbl->Release(backBuffer);
  backBuffer = nullptr;
  D3DLOCKED_RECT locked;
  if (imageSurface->lpVtbl->LockRect(imageSurface, &locked, nullptr, D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK) != D3D_OK)
    return;
  for (int j = 0; j < h; ++j) {
    // Flips to bottom-up. Example: canvasRect.y 60 and height 480 with y 0 read back-buffer row
    // 539 first.
    const int row = canvasRect.y + canvasRect.height - 1 - (y + j);
    if (row < 0 || row >= backHeight) continue;
    const uint8_t* src = static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(row) * locked.Pitch;
    for (int i = 0; i < w; ++i) {
      const int col = canvasRect.x + x + i;
      if (col < 0 || col >= backWidth) continue;
      // Four bytes per pixel, copied as stored in the X8R8G8B8 surface.
      std::memcpy(dst + (static_cast<size_t>(j) * w + i) * 4, src + col * 4, 4);
    }
  }
  imageSurface->lpVtbl->UnlockRect(imageSurface);
}

static void kyr_ShowBuffer() {
  if (!D3D_Device) return;
  // Ends the scene begun by kyr_ClearBuffer or kyr_ClearZBuffer, so one of those must run before
  // drawing each frame.
  D3D_Device->lpVtbl->EndScene(D3D_Device);
  D3D_Device->lpVtbl->Present(D3D_Device, nullptr, nullptr, nullptr, nullptr);
}

// Opaque red within the viewport; bars beside a letterboxed canvas are cleared black.
static void kyr_ClearBuffer() {
  if (!D3D_Device) return;
  // The bars are cleared through a viewport covering the whole back buffer; the current viewport
  // is then put back.
  if (!kyr_rectIsWhole(canvasRect, backWidth, backHeight)) {
    D3DVIEWPORT8 current, whole = {0, 0, static_cast<DWORD>(backWidth), static_cast<DWORD>(backHeight), 0.0f, 1.0f};
    D3D_Device->lpVtbl->GetViewport(D3D_Device, &current);
    D3D_Device->lpVtbl->SetViewport(D3D_Device, &whole);
    D3D_Device->lpVtbl->Clear(D3D_Device, 0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    D3D_Device->lpVtbl->SetViewport(D3D_Device, &current);
  }
  D3D_Device->lpVtbl->Clear(D3D_Device, 0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 10000.0f, 0);
  D3D_Device->lpVtbl->BeginScene(D3D_Device);
}

static void kyr_ClearZBuffer() {
  if (!D3D_Device) return;
  D3D_Device->lpVtbl->Clear(D3D_Device, 0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  D3D_Device->lpVtbl->BeginScene(D3D_Device);  // refused inside a scene already begun
}

// ---- 2D --------------------------------------------------------------------------------------
static void states2D() {
  // Lighting, depth test, depth writes and culling off. end2D turns depth back on but leaves
  // lighting and culling off.
  IDirect3DDevice8* d = D3D_Device;
  d->lpVtbl->SetRenderState(d, D3DRS_LIGHTING, 0);
  d->lpVtbl->SetRenderState(d, D3DRS_ZWRITEENABLE, 0);
  d->lpVtbl->SetRenderState(d, D3DRS_ZENABLE, D3DZB_FALSE);
  d->lpVtbl->SetRenderState(d, D3DRS_CULLMODE, D3DCULL_NONE);
}

static void alphaStage(DWORD factor) {
  // Texel alpha is multiplied by the factor's top byte. The colour operations of stage 0 are not
  // touched.
  IDirect3DDevice8* d = D3D_Device;
  d->lpVtbl->SetRenderState(d, D3DRS_TEXTUREFACTOR, factor);
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
}

// Pops the transforms pushed by the 2D draw that calls it. When blended, it sets the alpha stage
// back to texture alpha alone; blending itself stays enabled.
static void end2D(bool blended) {
  IDirect3DDevice8* d = D3D_Device;
  if (blended) {
    d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  }
  d->lpVtbl->SetRenderState(d, D3DRS_ZENABLE, D3DZB_TRUE);
  d->lpVtbl->SetRenderState(d, D3DRS_ZWRITEENABLE, 1);
  d3d_PopTransform();
}

// x, y, w and h are in canvas-rectangle pixels. Alpha is clamped at 1. A negative alpha leaves the
// blend states as they were; 0.5 gives factor 0x7FFFFFFF.
static void kyr_RenderImage(float x, float y, float w, float h, float alpha, imaget* image) {
  IDirect3DDevice8* d = D3D_Device;
  if (!d) return;
  states2D();
  if (alpha > 1.0f) alpha = 1.0f;
  if (alpha >= 0.0f) {
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHABLENDENABLE, 1);
    d->lpVtbl->SetRenderState(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->lpVtbl->SetRenderState(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    alphaStage((static_cast<DWORD>(static_cast<int>(alpha * 255.0)) << 24) | 0x00FFFFFFu);
  }
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  d3d_PushTransform();
  float proj[16], ident[16], world[16];
  mFrustum(0, 1, 1, 0, 1, 100, proj);
  mLoadIdentity(ident);
  mLoadIdentity(world);
  // Integer quotient that scales y and h: 640 x 480 gives 1, 1280 x 480 gives 2.
  const int k = clientWidth / clientHeight;
  world[0] = w / static_cast<float>(clientWidth);
  world[5] = static_cast<float>(k) * h / static_cast<float>(clientHeight);
  world[12] = x / static_cast<float>(clientWidth);
  world[13] = static_cast<float>(k) * y / static_cast<float>(clientHeight);
  world[14] = -1.0f;
  d->lpVtbl->SetTransform(d, D3DTS_PROJECTION, asMatrix(proj));
  d->lpVtbl->SetTransform(d, D3DTS_VIEW, asMatrix(ident));
  d->lpVtbl->SetTransform(d, D3DTS_WORLD, asMatrix(world));
  // A null image asks for handle 0, which binds no texture.
  d->lpVtbl->SetTexture(d, 0, reinterpret_cast<IDirect3DBaseTexture8*>(kyr_textureOf(image ? image->texture : 0)));
  d->lpVtbl->SetStreamSource(d, 0, imageVB, sizeof(vertex2Dt));
  d->lpVtbl->SetVertexShader(d, FVF_2D);
  d->lpVtbl->DrawPrimitive(d, D3DPT_TRIANGLELIST, 0, 2);
  end2D(alpha >= 0.0f);
}

// Keeps the low 8 bits, so values above 1.0 wrap rather than saturate: 1.5 gives 382 & 0xFF = 126.
static int byteOf(float c) { return static_cast<int>(c * 255.0) & 0xFF; }

static void kyr_renderQuad(quadt* quad) {
  IDirect3DDevice8* d = D3D_Device;
  IDirect3DTexture8* texture = kyr_textureOf(quad->texture);
  // kyr_textureOf maps handle 0 to null, so a quad without a texture draws nothing.
  if (!d || !texture) return;  // a null texture draws nothing
  states2D();
  float a = quad->color[3];
  if (a > 1.0f) a = 1.0f;
  if (a >= 0.0f) {
    d->lpVtbl->SetRenderState(d, D3DRS_ALPHABLENDENABLE, 1);
    // At exactly a = 1, the source is added at full weight over the destination scaled by inverse
    // source alpha. Any lower a adds the source, weighted by alpha, onto the destination.
    d->lpVtbl->SetRenderState(d, D3DRS_SRCBLEND, a == 1.0f ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    d->lpVtbl->SetRenderState(d, D3DRS_DESTBLEND, a == 1.0f ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
    // ARGB texture factor from quad->color. Example: (1, 0.5, 0, 0.5) gives 0x7FFF7F00.
    const DWORD factor = (static_cast<DWORD>(static_cast<int>(a * 255.0)) << 24) |
                         (static_cast<DWORD>(byteOf(quad->color[0])) << 16) |
                         (static_cast<DWORD>(byteOf(quad->color[1])) << 8) | static_cast<DWORD>(byteOf(quad->color[2]));
    alphaStage(factor);
  }
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  d->lpVtbl->SetTextureStageState(d, 0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  d3d_PushTransform();
  float proj[16], ident[16], world[16];
  mFrustum(0, CANVAS_W, CANVAS_H, 0, 1, 100, proj);
  mLoadIdentity(ident);
  mLoadIdentity(world);
  world[14] = -1.0f;
  d->lpVtbl->SetTransform(d, D3DTS_PROJECTION, asMatrix(proj));
  d->lpVtbl->SetTransform(d, D3DTS_VIEW, asMatrix(ident));
  d->lpVtbl->SetTransform(d, D3DTS_WORLD, asMatrix(world));
  d->lpVtbl->SetTexture(d, 0, reinterpret_cast<IDirect3DBaseTexture8*>(texture));
  vertex2Dt* v = nullptr;
  if (quadVB->lpVtbl->Lock(quadVB, 0, 120, reinterpret_cast<BYTE**>(&v), D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK) == D3D_OK) {
    // The quad's corners 0..3 are split into the triangles 0-1-2 and 0-2-3.
    static const int corners[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) {
      const int c = corners[i];
      v[i] = {quad->v[c].x, quad->v[c].y, 0.0f, quad->uv[c][0], quad->uv[c][1]};
    }
    quadVB->lpVtbl->Unlock(quadVB);
  }
  d->lpVtbl->SetStreamSource(d, 0, quadVB, sizeof(vertex2Dt));
  d->lpVtbl->SetVertexShader(d, FVF_2D);
  d->lpVtbl->DrawPrimitive(d, D3DPT_TRIANGLELIST, 0, 2);
  end2D(a >= 0.0f);
}

static const char* kyr_QueryRenderer() { return KYR_BANNER; }

// Nineteen entries. renderert's field order decides which slot each function fills; the trailing
// comments name those slots.
const renderert kyr_d3dInterface = {
    kyr_Init,             // initSystem
    kyr_Close,            // Close
    kyr_Resize,           // Resize
    kyr_RenderObject,     // RenderObject
    kyr_addObject,        // addObject
    kyr_AddTexture,       // AddTexture
    kyr_DeleteTexture,    // DeleteTexture
    kyr_SetCamera,        // SetCamera
    kyr_GetCameraMatrix,  // GetCameraMatrix
    kyr_GetBuffer,        // GetBuffer
    kyr_ShowBuffer,       // ShowBuffer
    kyr_ClearBuffer,      // ClearBuffer
    kyr_ClearZBuffer,     // ClearZBuffer
    kyr_RenderImage,      // RenderImage
    kyr_SetLight,         // SetLight
    kyr_renderQuad,       // renderQuad
    kyr_setViewport,      // setViewport
    kyr_resetViewport,    // resetViewport
    kyr_QueryRenderer,    // QueryRenderer
};
