// The OpenGL renderer: OpenGL 1.1 in immediate mode with the BGRA pixel format and GLU's
// perspective and look-at. Only context creation and presentation go through the platform's
// window layer; everything else is plain OpenGL on the current context.
#include "render/opengl/kyr_opengl.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/interfaces.h"
#include "image/image.h"
#include "platform/window.h"
#include "render/letterbox.h"

#ifndef GL_BGRA_EXT
#define GL_BGRA_EXT 0x80E1
#endif

static const char* const KYR_BANNER = "KYR OpenGL Renderer v0.02.";

// Camera field of view per unit of camerat.fov, in degrees.
static const double FOV_DEGREES = 43.60936687437331;
// Mipmap levels are assembled here: level 1 of a 1024 x 1024 texture.
static const size_t MIP_SCRATCH_SIZE = 1048576;
static const GLfloat LIGHT_DIFFUSE[4] = {0.2f, 0.2f, 0.2f, 1.0f};

static plat_windowt* hDC;       // the window the context draws on
static plat_glContextt* hRC;    // the OpenGL context
static int canvasWidth, canvasHeight;
static int winWidth, winHeight;
// Where the canvas lies in the client area: the whole area when it is 4:3, else the largest
// centred 4:3 rectangle. It stands for the client area in every canvas-to-pixel rule below;
// outside it the scissor test keeps the bars black.
static kyr_rectt canvasRect;

// Places the canvas in the current client size and makes it the viewport and the scissor box.
static void placeCanvas() {
  canvasRect = kyr_canvasRect(winWidth, winHeight, canvasWidth, canvasHeight);
  const int bottom = kyr_rectBottom(canvasRect, winHeight);
  glViewport(canvasRect.x, bottom, canvasRect.width, canvasRect.height);
  glScissor(canvasRect.x, bottom, canvasRect.width, canvasRect.height);
  if (kyr_rectIsWhole(canvasRect, winWidth, winHeight))
    glDisable(GL_SCISSOR_TEST);
  else
    glEnable(GL_SCISSOR_TEST);
}

static uintptr_t kyr_Init(void* hWnd, int width, int height, int bpp, int flag) {
  hDC = static_cast<plat_windowt*>(hWnd);
  if (!hDC) return 0;
  hRC = plat_glCreateContext(hDC);
  if (!hRC || !plat_glMakeCurrent(hDC, hRC)) {
    // Without a context nothing could be drawn: report it as a failed start.
    if (hRC) plat_glDeleteContext(hRC);
    hRC = nullptr;
    return 0;
  }
  canvasWidth = width;
  canvasHeight = height;
  // A size that arrived before the context existed places the canvas now. A new context
  // takes its first viewport from the drawable, which on window systems that resize
  // asynchronously can still have the size the window had before it was placed.
  if (winWidth > 0 && winHeight > 0) placeCanvas();
  return reinterpret_cast<uintptr_t>(hDC);
}

static void kyr_Close() {
  if (!hRC) return;
  plat_glMakeCurrent(nullptr, nullptr);
  plat_glDeleteContext(hRC);
  hRC = nullptr;
}

static void kyr_Resize(int w, int h) {
  winWidth = w;
  winHeight = h;
  if (!hRC) return;  // recorded for when the context exists
  glDepthFunc(GL_LEQUAL);
  placeCanvas();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The canvas rectangle's shape; a minimised window reports a height of 0 and has no
  // rectangle, its aspect ratio is then taken as width / 1.
  GLfloat aspect = canvasRect.width > 0 && canvasRect.height > 0
                       ? static_cast<GLfloat>(canvasRect.width) / static_cast<GLfloat>(canvasRect.height)
                       : static_cast<GLfloat>(w) / static_cast<GLfloat>(h ? h : 1);
  gluPerspective(45.0, static_cast<GLdouble>(aspect), static_cast<GLdouble>(0.1f), 1000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Canvas units to pixels of the canvas rectangle, y flipped to OpenGL's bottom-left origin;
// each value is truncated toward zero before the rectangle's offset is added.
static void kyr_setViewport(float x, float y, float w, float h) {
  float sx = static_cast<float>(canvasRect.width) / static_cast<float>(canvasWidth);
  float sy = static_cast<float>(canvasRect.height) / static_cast<float>(canvasHeight);
  glViewport(canvasRect.x + static_cast<GLint>(x * sx),
             kyr_rectBottom(canvasRect, winHeight) +
                 static_cast<GLint>(static_cast<float>(canvasRect.height) - (y + h) * sy),
             static_cast<GLsizei>(w * sx), static_cast<GLsizei>(h * sy));
}

static void kyr_resetViewport() {
  glViewport(canvasRect.x, kyr_rectBottom(canvasRect, winHeight), canvasRect.width,
             canvasRect.height);
}

// Uploads levels 1 ... of a point-sampled mipmap chain: each texel of level L is the top-left
// texel of its 2^L x 2^L block of level 0.
static void uploadMipChain(const uint8_t* level0, int width, int height, GLenum format) {
  size_t level1 = static_cast<size_t>(width > 1 ? width / 2 : 1) * (height > 1 ? height / 2 : 1) * 4;
  // Sides above 1024 can reach here (the stretch refuses them but goes on): the buffer then
  // grows to the first level so that no level overruns it.
  size_t size = level1 > MIP_SCRATCH_SIZE ? level1 : MIP_SCRATCH_SIZE;
  uint32_t* scratch = static_cast<uint32_t*>(std::malloc(size));
  if (!scratch) return;
  const uint32_t* src = reinterpret_cast<const uint32_t*>(level0);
  for (int L = 1; width >> (L - 1) > 1 || height >> (L - 1) > 1; ++L) {
    int lw = width >> L > 1 ? width >> L : 1;
    int lh = height >> L > 1 ? height >> L : 1;
    for (int j = 0; j < lh; ++j) {
      const uint32_t* row = src + static_cast<size_t>(j << L) * width;
      for (int i = 0; i < lw; ++i) std::memcpy(&scratch[j * lw + i], &row[i << L], 4);
    }
    glTexImage2D(GL_TEXTURE_2D, L, 4, lw, lh, 0, format, GL_UNSIGNED_BYTE, scratch);
  }
  std::free(scratch);
}

static void kyr_AddTexture(imaget* image, int mip) {
  imaget before = *image;
  interfaces.image->adjustTo2n(image);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLenum format = (image->flags & IMAGE_BGRA) ? GL_BGRA_EXT : GL_RGBA;
  const uint8_t* raw = image->raw;
  glTexImage2D(GL_TEXTURE_2D, 0, 4, image->width, image->height, 0, format, GL_UNSIGNED_BYTE,
               raw);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  if (!mip) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    if (raw && image->width > 0 && image->height > 0)
      uploadMipChain(raw, image->width, image->height, format);
  }
  image->texture = name;
  image->width = before.width;
  image->height = before.height;
}

static void kyr_DeleteTexture(imaget* image) {
  GLuint name = image->texture;
  glDeleteTextures(1, &name);
}

// The material of a mesh, or null: an index outside the scene's table counts as none.
static materialt* meshMaterial(const objectt* obj, const scenet* scene) {
  if (!scene || !scene->materials || obj->material < 0 || obj->material >= scene->numMaterials)
    return nullptr;
  return scene->materials[obj->material];
}

static void kyr_RenderObject(nodet* node, scenet* scene) {
  const objectt* obj = static_cast<const objectt*>(node->object.get());
  const int flags = node->flags;
  glEnable(GL_CULL_FACE);
  glPushMatrix();
  glMultMatrixf(node->matrix.m);
  glEnable(GL_DEPTH_TEST);
  GLboolean lighting = GL_FALSE;
  if (flags & NODE_TRANSPARENT) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    lighting = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
  }
  if (flags & NODE_NOZWRITE) glDepthMask(GL_FALSE);
  if (flags & NODE_WIREFRAME) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glAlphaFunc(GL_GREATER, 0.0f);
  glEnable(GL_ALPHA_TEST);

  if (flags & NODE_KEEPMATERIAL) {
    glBindTexture(GL_TEXTURE_2D, 1);
  } else if (materialt* m = obj ? meshMaterial(obj, scene) : nullptr) {
    const texturet* tex = nullptr;
    if (m->numTextures != 0 && m->textures) tex = m->textures[0].get();
    if (tex) {
      glBindTexture(GL_TEXTURE_2D, tex->handle);
      glEnable(GL_TEXTURE_2D);
      if (flags & NODE_ENVMAP) {
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      }
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    m->ambient[3] = 1.0f;
    m->diffuse[3] = 1.0f;
    m->specular[3] = 1.0f;
    glColor4fv(m->diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m->ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m->diffuse);
  }

  if (obj && obj->faces && obj->verts) {
    const int32_t* faces = obj->faces;
    const int32_t* tfaces = obj->tfaces ? obj->tfaces.get() : faces;
    const pointt* verts = obj->verts;
    const pointt* fnormals = obj->fnormals;
    const pointt* vnormals = obj->vnormals;
    const float* tverts = obj->tverts;
    const bool flat = (flags & NODE_FLAT) != 0;
    glBegin(GL_TRIANGLES);
    for (int f = 0; f < obj->numFaces; ++f) {
      const int32_t* face = faces + 3 * f;
      // A face naming a vertex the mesh does not have is left out.
      if (static_cast<uint32_t>(face[0]) >= static_cast<uint32_t>(obj->numVerts) ||
          static_cast<uint32_t>(face[1]) >= static_cast<uint32_t>(obj->numVerts) ||
          static_cast<uint32_t>(face[2]) >= static_cast<uint32_t>(obj->numVerts))
        continue;
      for (int k = 0; k < 3; ++k) {
        int v = face[k];
        int t = tfaces[3 * f + k];
        if (tverts) glTexCoord2fv(tverts + 2 * t);
        if (flat) {
          if (k == 0 && fnormals) glNormal3fv(&fnormals[f].x);
        } else if (vnormals) {
          glNormal3fv(&vnormals[v].x);
        }
        glVertex3fv(&verts[v].x);
      }
    }
    glEnd();
  }

  glDisable(GL_ALPHA_TEST);
  if (flags & NODE_WIREFRAME) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (flags & NODE_TRANSPARENT) {
    glDisable(GL_BLEND);
    if (lighting) glEnable(GL_LIGHTING);
  }
  if (flags & NODE_NOZWRITE) glDepthMask(GL_TRUE);
  if (flags & NODE_ENVMAP) {
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
  }
  glPopMatrix();
}

static void kyr_addObject(nodet* node) {}

static void kyr_SetCamera(camerat* camera) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(static_cast<double>(camera->fov) * FOV_DEGREES,
                 static_cast<GLdouble>(static_cast<GLfloat>(canvasWidth) /
                                       static_cast<GLfloat>(canvasHeight)),
                 static_cast<GLdouble>(0.1f), 10000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(camera->position.x, camera->position.y, camera->position.z, camera->target.x,
            camera->target.y, camera->target.z, std::sin(-camera->roll), 0.0,
            std::cos(-camera->roll));
}

static void kyr_GetCameraMatrix(float* out) { glGetFloatv(GL_MODELVIEW_MATRIX, out); }

// x and y count from the canvas rectangle's bottom-left corner; the bars lie at negative
// coordinates or beyond the rectangle and can be read as well.
static void kyr_GetBuffer(int x, int y, int w, int h, void* out) {
  glReadPixels(canvasRect.x + x, kyr_rectBottom(canvasRect, winHeight) + y, w, h, GL_BGRA_EXT,
               GL_UNSIGNED_BYTE, out);
}

static void kyr_ShowBuffer() { plat_glSwapBuffers(hDC); }

// The whole client area, bars included: the scissor box would keep them from being cleared.
static void kyr_ClearBuffer() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  glClear(GL_COLOR_BUFFER_BIT);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

static void kyr_ClearZBuffer() { glClear(GL_DEPTH_BUFFER_BIT); }

// The 2D canvas: at depth -1 this frustum maps canvas units one to one onto the viewport,
// origin top-left. Both matrices are pushed; end2D pops them.
static void begin2D() {
  glDisable(GL_LIGHTING);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(0.0f, 0.0f, -1.0f);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glFrustum(0.0, canvasWidth, canvasHeight, 0.0, 1.0, 100.0);
}

static void end2D() {
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

static void kyr_RenderImage(float x, float y, float w, float h, float alpha, imaget* image) {
  begin2D();
  if (alpha >= 0.0f) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 1.0f, 1.0f, alpha);
  } else {
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  }
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, image->texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(x, y);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(x + w, y);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(x + w, y + h);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(x, y + h);
  glEnd();
  if (alpha >= 0.0f) glDisable(GL_BLEND);
  end2D();
}

static void kyr_SetLight(lightt* light, int n) {
  if (n == -1) {
    for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
    glDisable(GL_LIGHTING);
    return;
  }
  if (n < 0 || n > 7) return;  // OpenGL 1.1 has lights 0 to 7
  GLenum id = GL_LIGHT0 + n;
  glEnable(id);
  glEnable(GL_LIGHTING);
  glLightfv(id, GL_DIFFUSE, LIGHT_DIFFUSE);
  GLfloat position[4] = {light->position.x, -light->position.z, -light->position.y, 1.0f};
  glLightfv(id, GL_POSITION, position);
}

static void kyr_renderQuad(quadt* quad) {
  begin2D();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, quad->texture);
  const float a = quad->color[3];
  if (a != -1.0f) glEnable(GL_BLEND);
  if (a == 1.0f)
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  else
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glColor4f(quad->color[0], quad->color[1], quad->color[2], a);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    glTexCoord2fv(quad->uv[i]);
    glVertex2fv(&quad->v[i].x);
  }
  glEnd();
  if (a != -1.0f) glDisable(GL_BLEND);
  end2D();
}

static const char* kyr_QueryRenderer() { return KYR_BANNER; }

const renderert kyr_glInterface = {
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
