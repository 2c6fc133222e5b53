// The call recorder and the null renderer: renderer tables that draw nothing. The recorder
// formats one line per call; both keep the texture contract so that the code calling them
// sees the same records as with a real back end.
#include "render/record/record.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "core/interfaces.h"
#include "image/image.h"
#include "render/letterbox.h"

static const char* const RECORD_BANNER = "KYR call recorder v0.1";
static const char* const NULL_BANNER = "KYR null renderer v0.1";

static FILE* g_out = nullptr;
static record_lineHookt g_lineHook = nullptr;
static void* g_lineUser = nullptr;
static record_quadHookt g_quadHook = nullptr;
static void* g_quadUser = nullptr;
// Handle counter shared by the recorder and the null renderer, so switching tables mid-run
// continues one numbering. It starts at 1, which keeps 0 free: rec_RenderObject prints texture=0
// for a mesh with no usable texture.
static uint32_t g_nextHandle = 1;
// Column-major view matrix that setCamera overwrites and GetCameraMatrix copies out; record_reset
// puts the identity back, but record_reset leaves g_canvasW and g_canvasH alone.
static float g_view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// The canvas size of the last initSystem; the fixed 640 x 480 canvas until one comes.
static int g_canvasW = 640, g_canvasH = 480;

void record_setOutput(FILE* out) { g_out = out; }

// The user pointer is stored beside the hook and passed back unchanged with every line.
void record_setLineHook(record_lineHookt hook, void* user) {
  g_lineHook = hook;
  g_lineUser = user;
}

void record_setQuadHook(record_quadHookt hook, void* user) {
  g_quadHook = hook;
  g_quadUser = user;
}

// i % 5 == 0 is true for 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix, so this writes the
// identity.
static void setIdentity(float* m) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void record_reset() {
  g_nextHandle = 1;
  setIdentity(g_view);
}

// ---- line output ---------------------------------------------------------------------------

enum { LINE_SIZE = 1024 };

// One output line under construction (private to this file).
namespace {
// text is not initialised, so every line must get at least one add before emit; each caller here
// adds before emitting.
struct linet {
  char text[LINE_SIZE];
  int used = 0;
};
}  // namespace

// The printf format attribute lets GCC and Clang check each add call's arguments against its
// format string.
static void add(linet& l, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void add(linet& l, const char* format, ...) {
  // Once the line is full, later pieces are dropped instead of written.
  if (l.used >= LINE_SIZE - 1) return;
  va_list ap;
  va_start(ap, format);
  // vsnprintf gets only the bytes still free, so it truncates and still terminates, but returns
  // the length it wanted to write.
  int n = std::vsnprintf(l.text + l.used, LINE_SIZE - l.used, format, ap);
  va_end(ap);
  // Clamp used to the last usable byte. Example: used 1000, n 40 gives 1040, which is past 1023,
  // so used becomes 1023 and the next add returns at once. A negative n (encoding error) leaves
  // used unchanged.
  if (n > 0) l.used = l.used + n < LINE_SIZE - 1 ? l.used + n : LINE_SIZE - 1;
}

// Both outputs may be set at once; the stream gets the line plus '\n', and the hook gets the bare
// text.
static void emit(const linet& l) {
  if (g_out) {
    std::fputs(l.text, g_out);
    std::fputc('\n', g_out);
  }
  if (g_lineHook) g_lineHook(l.text, g_lineUser);
}

// Calls with costly formatting check this first, so with no stream and no hook they cost almost
// nothing.
static bool listening() { return g_out || g_lineHook; }

// ---- shared behaviour ----------------------------------------------------------------------

// The texture contract: power-of-two stretch, next handle, size from before the call.
static uint32_t addTexture(imaget* image, int* w2, int* h2) {
  // The size before the stretch is saved because adjustTo2n changes image->width and
  // image->height. The stretched size is read out for the caller, and the old one is written back.
  int width = image->width, height = image->height;
  interfaces.image->adjustTo2n(image);
  *w2 = image->width;
  *h2 = image->height;
  // The handle goes into image->texture, as the contract's DeleteTexture and RenderImage read it
  // from there.
  image->texture = g_nextHandle++;
  image->width = width;
  image->height = height;
  return image->texture;
}

// The view matrix a look-at camera gives, column-major like OpenGL's.
static void setCamera(const camerat* c) {
  // f is the viewing direction, from the eye to the target.
  double f[3] = {c->target.x - c->position.x, c->target.y - c->position.y,
                 c->target.z - c->position.z};
  // The up vector tilts in the x-z plane by roll; roll 0 gives (0, 0, 1), so z is up.
  double up[3] = {std::sin(-c->roll), 0.0, std::cos(-c->roll)};
  double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (fl == 0.0) return;  // eye on the target: no direction, the view stays as it was
  for (double& x : f) x /= fl;
  // s = f x up, the camera's right-hand axis.
  double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2],
                 f[0] * up[1] - f[1] * up[0]};
  double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // When f is parallel to up, s is the zero vector and is left as it is rather than divided by
  // zero.
  if (sl != 0.0)
    for (double& x : s) x /= sl;
  // u = s x f recomputes up so that it is perpendicular to both f and s.
  double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                 s[0] * f[1] - s[1] * f[0]};
  const double eye[3] = {c->position.x, c->position.y, c->position.z};
  // Element 4*i + row belongs to column i, so column i holds (s[i], u[i], -f[i]). The rotation's
  // rows are therefore s, u and -f.
  for (int i = 0; i < 3; ++i) {
    g_view[4 * i + 0] = static_cast<float>(s[i]);
    g_view[4 * i + 1] = static_cast<float>(u[i]);
    g_view[4 * i + 2] = static_cast<float>(-f[i]);
    g_view[4 * i + 3] = 0.0f;
  }
  // The translation column is the rotation applied to -eye. Example: eye (0,-5,0), target (0,0,0),
  // roll 0 gives f (0,1,0), s (1,0,0), u (0,0,1). Entries 12 and 13 are 0 and entry 14 is f.eye =
  // -5, so the target lands 5 units down -z.
  g_view[12] = static_cast<float>(-(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]));
  g_view[13] = static_cast<float>(-(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]));
  g_view[14] = static_cast<float>(f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2]);
  g_view[15] = 1.0f;
}

static void getBuffer(int w, int h, void* out) {
  // The pixels are 4 bytes each and are zeroed. A null out, or a side of zero or less, writes
  // nothing; x and y are not used.
  if (out && w > 0 && h > 0) std::memset(out, 0, static_cast<size_t>(w) * h * 4);
}

// ---- the recorder --------------------------------------------------------------------------

static uintptr_t rec_initSystem(void* hWnd, int width, int height, int bpp, int flag) {
  linet l;
  add(l, "initSystem %d %d %d %d", width, height, bpp, flag);
  emit(l);
  // Kept for rec_Resize, which places the canvas for the shape of this size.
  g_canvasW = width;
  g_canvasH = height;
  // Returns a nonzero value even without a window, because the contract reads 0 as failure.
  return hWnd ? reinterpret_cast<uintptr_t>(hWnd) : 1;
}

static void rec_Close() {
  linet l;
  add(l, "Close");
  emit(l);
}

static void rec_Resize(int width, int height) {
  linet l;
  add(l, "Resize %d %d", width, height);
  // Where a real back end would put the canvas, when that is not the whole area.
  kyr_rectt r = kyr_canvasRect(width, height, g_canvasW, g_canvasH);
  if (!kyr_rectIsWhole(r, width, height))
    add(l, " canvas=%d,%d,%d,%d", r.x, r.y, r.width, r.height);
  emit(l);
}

static const char* nodeName(const nodet* node) {
  const char* name = node->name;
  // A null or empty name both print as "-".
  return name && *name ? name : "-";
}

static void rec_RenderObject(nodet* node, scenet* scene) {
  // Nothing but output happens here, so returning early loses no state.
  if (!listening()) return;
  const objectt* obj = static_cast<const objectt*>(node->object.get());
  linet l;
  // Only the low byte of flags is printed, which keeps it to two hex digits.
  add(l, "RenderObject %s flags=0x%02x", nodeName(node), node->flags & 0xFF);
  if (obj) {
    uint32_t texture = 0;
    // Each link from object to material to first texture is checked, and the index is checked
    // against numMaterials. Any gap leaves texture 0.
    if (scene && scene->materials && obj->material >= 0 && obj->material < scene->numMaterials) {
      const materialt* m = scene->materials[obj->material];
      if (m && m->numTextures != 0 && m->textures && m->textures[0])
        texture = m->textures[0]->handle;
    }
    add(l, " faces=%d verts=%d material=%d texture=%u", obj->numFaces, obj->numVerts,
        obj->material, texture);
  }
  add(l, " matrix=[");
  // There are sixteen entries, space-separated, with no space before the first.
  for (int i = 0; i < 16; ++i) add(l, i ? " %g" : "%g", node->matrix.m[i]);
  add(l, "]");
  emit(l);
}

static void rec_addObject(nodet* node) {
  if (!listening()) return;
  const objectt* obj = static_cast<const objectt*>(node->object.get());
  linet l;
  add(l, "addObject %s", nodeName(node));
  if (obj) add(l, " faces=%d verts=%d", obj->numFaces, obj->numVerts);
  emit(l);
}

static void rec_AddTexture(imaget* image, int mip) {
  int width = image->width, height = image->height, w2, h2;
  // The handle is issued before the listening check, so handles advance the same with and without
  // output.
  uint32_t handle = addTexture(image, &w2, &h2);
  if (!listening()) return;
  linet l;
  add(l, "AddTexture %dx%d -> %dx%d mip=%d %s handle=%u", width, height, w2, h2, mip,
      (image->flags & IMAGE_BGRA) ? "bgra" : "rgba", handle);
  emit(l);
}

// Deleting does not lower or recycle the counter; later textures still get new numbers.
static void rec_DeleteTexture(imaget* image) {
  linet l;
  add(l, "DeleteTexture %u", image->texture);
  emit(l);
}

static void rec_SetCamera(camerat* camera) {
  // The view matrix is updated before the listening check, so GetCameraMatrix is right even when
  // nothing is written.
  setCamera(camera);
  if (!listening()) return;
  linet l;
  add(l, "SetCamera position=(%g,%g,%g) target=(%g,%g,%g) roll=%g fov=%g", camera->position.x,
      camera->position.y, camera->position.z, camera->target.x, camera->target.y,
      camera->target.z, camera->roll, camera->fov);
  emit(l);
}

static void rec_GetCameraMatrix(float* out) {
  // out must have room for 16 floats.
  std::memcpy(out, g_view, sizeof g_view);
  linet l;
  add(l, "GetCameraMatrix");
  emit(l);
}

static void rec_GetBuffer(int x, int y, int w, int h, void* out) {
  getBuffer(w, h, out);
  linet l;
  add(l, "GetBuffer %d %d %d %d", x, y, w, h);
  emit(l);
}

static void rec_ShowBuffer() {
  linet l;
  add(l, "ShowBuffer");
  emit(l);
}

static void rec_ClearBuffer() {
  linet l;
  add(l, "ClearBuffer");
  emit(l);
}

static void rec_ClearZBuffer() {
  linet l;
  add(l, "ClearZBuffer");
  emit(l);
}

static void rec_RenderImage(float x, float y, float w, float h, float alpha, imaget* image) {
  linet l;
  add(l, "RenderImage %g %g %g %g alpha=%g texture=%u", x, y, w, h, alpha, image->texture);
  emit(l);
}

static void rec_SetLight(lightt* light, int n) {
  linet l;
  // With n == -1 the light is never read, so it may be null; kyr_showScene passes nullptr there.
  if (n == -1)
    add(l, "SetLight -1");
  else
    add(l, "SetLight %d position=(%g,%g,%g)", n, light->position.x, light->position.y,
        light->position.z);
  emit(l);
}

static void rec_renderQuad(quadt* quad) {
  // The hook fires before the listening check, so it sees every quad even with no stream or line
  // hook.
  if (g_quadHook) g_quadHook(quad, g_quadUser);
  if (!listening()) return;
  linet l;
  add(l, "renderQuad texture=%u v=", quad->texture);
  for (int i = 0; i < 4; ++i) add(l, "(%g,%g)", quad->v[i].x, quad->v[i].y);
  add(l, " uv=");
  for (int i = 0; i < 4; ++i) add(l, "(%g,%g)", quad->uv[i][0], quad->uv[i][1]);
  add(l, " color=(%g,%g,%g,%g)", quad->color[0], quad->color[1], quad->color[2],
      quad->color[3]);
  emit(l);
}

static void rec_setViewport(float x, float y, float w, float h) {
  linet l;
  add(l, "setViewport %g %g %g %g", x, y, w, h);
  emit(l);
}

static void rec_resetViewport() {
  linet l;
  add(l, "resetViewport");
  emit(l);
}

static const char* rec_QueryRenderer() {
  linet l;
  add(l, "QueryRenderer");
  emit(l);
  return RECORD_BANNER;
}

// The table is filled by position, so this order must match renderert's field order exactly.
const renderert record_Interface = {
    rec_initSystem,       // initSystem
    rec_Close,            // Close
    rec_Resize,           // Resize
    rec_RenderObject,     // RenderObject
    rec_addObject,        // addObject
    rec_AddTexture,       // AddTexture
    rec_DeleteTexture,    // DeleteTexture
    rec_SetCamera,        // SetCamera
    rec_GetCameraMatrix,  // GetCameraMatrix
    rec_GetBuffer,        // GetBuffer
    rec_ShowBuffer,       // ShowBuffer
    rec_ClearBuffer,      // ClearBuffer
    rec_ClearZBuffer,     // ClearZBuffer
    rec_RenderImage,      // RenderImage
    rec_SetLight,         // SetLight
    rec_renderQuad,       // renderQuad
    rec_setViewport,      // setViewport
    rec_resetViewport,    // resetViewport
    rec_QueryRenderer,    // QueryRenderer
};

// ---- the null renderer ---------------------------------------------------------------------

static uintptr_t null_initSystem(void* hWnd, int, int, int, int) {
  return hWnd ? reinterpret_cast<uintptr_t>(hWnd) : 1;
}
// One empty function fills every no-argument slot: Close, ShowBuffer, ClearBuffer, ClearZBuffer
// and resetViewport.
static void null_nothing() {}
static void null_Resize(int, int) {}
static void null_RenderObject(nodet*, scenet*) {}
static void null_addObject(nodet*) {}
static void null_AddTexture(imaget* image, int) {
  int w2, h2;
  // The null renderer still stretches the image and uses the shared counter, so callers see the
  // same image fields and handles as with the recorder.
  addTexture(image, &w2, &h2);
}
static void null_DeleteTexture(imaget*) {}
static void null_SetCamera(camerat* camera) { setCamera(camera); }
// The null table keeps the camera and buffer contract, so code that reads them back gets the same
// values as from the recorder.
static void null_GetCameraMatrix(float* out) { std::memcpy(out, g_view, sizeof g_view); }
static void null_GetBuffer(int, int, int w, int h, void* out) { getBuffer(w, h, out); }
static void null_RenderImage(float, float, float, float, float, imaget*) {}
static void null_SetLight(lightt*, int) {}
static void null_renderQuad(quadt*) {}
static void null_setViewport(float, float, float, float) {}
static const char* null_QueryRenderer() { return NULL_BANNER; }

const renderert record_nullInterface = {
    null_initSystem,        // initSystem
    null_nothing,           // Close
    null_Resize,            // Resize
    null_RenderObject,      // RenderObject
    null_addObject,         // addObject
    null_AddTexture,        // AddTexture
    null_DeleteTexture,     // DeleteTexture
    null_SetCamera,         // SetCamera
    null_GetCameraMatrix,   // GetCameraMatrix
    null_GetBuffer,         // GetBuffer
    null_nothing,           // ShowBuffer
    null_nothing,           // ClearBuffer
    null_nothing,           // ClearZBuffer
    null_RenderImage,       // RenderImage
    null_SetLight,          // SetLight
    null_renderQuad,        // renderQuad
    null_setViewport,       // setViewport
    null_nothing,           // resetViewport
    null_QueryRenderer,     // QueryRenderer
};
