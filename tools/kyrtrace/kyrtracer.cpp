// The scene tracer's renderer: the null recorder does the work, this table prints the calls.
#include "kyrtracer.h"

#include <cstdarg>

#include "render/record/record.h"

// Shared by every trace call: the output targets set by kyrtracer_setOutput, the printing switch
// toggled by kyrtracer_begin and kyrtracer_end, and the time written at the start of each line.
static FILE* outStream;
static std::vector<std::string>* outLines;
static bool printing;
static float traceTime;

void kyrtracer_setOutput(FILE* out, std::vector<std::string>* lines) {
  outStream = out;
  outLines = lines;
}

static void line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: first with a va_copy to measure, then into a string of that exact length;
// the + 1 lets vsnprintf write its terminator into the string's own trailing character. Lines go
// to each target that is set.
static void line(const char* fmt, ...) {
  if (!printing) return;
  std::string text;
  char head[64];
  std::snprintf(head, sizeof head, "%.4f ", double(traceTime));
  text = head;
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string body(n > 0 ? size_t(n) : 0, '\0');
  std::vsnprintf(&body[0], body.size() + 1, fmt, ap);
  va_end(ap);
  text += body;
  if (outStream) std::fprintf(outStream, "%s\n", text.c_str());
  if (outLines) outLines->push_back(text);
}

static std::string numbers(const float* v, int n) {
  std::string s;
  char buf[48];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, " %.4f", double(v[i]));
    s += buf;
  }
  return s;
}

void kyrtracer_begin(float time) {
  traceTime = time;
  printing = true;
}

void kyrtracer_end() {
  line("end");
  printing = false;
}

// Each trace function calls the null recorder first, so state it keeps (such as the texture handle
// AddTexture assigns) is in place before the line prints.
static void trace_SetCamera(camerat* c) {
  record_nullInterface.SetCamera(c);
  const float v[8] = {c->position.x, c->position.y, c->position.z, c->target.x, c->target.y, c->target.z, c->roll, c->fov};
  line("camera%s", numbers(v, 8).c_str());
}

static void trace_SetLight(lightt* light, int n) {
  record_nullInterface.SetLight(light, n);
  // A null light with n ≥ 0, or any n below −1, prints nothing.
  if (n >= 0 && light)
    line("light %d%s", n, numbers(&light->position.x, 3).c_str());
  else if (n == -1)
    line("lightsoff");
}

static void trace_AddTexture(imaget* image, int mip) {
  record_nullInterface.AddTexture(image, mip);
  line("texture add %u %d %d", image->texture, image->width, image->height);
}

static void trace_DeleteTexture(imaget* image) {
  record_nullInterface.DeleteTexture(image);
  line("texture delete %u", image->texture);
}

static void trace_RenderObject(nodet* node, scenet* scene) {
  record_nullInterface.RenderObject(node, scene);
  const char* name = node->name ? node->name.get() : "-";
  const objectt* obj = static_cast<const objectt*>(node->object.get());
  if ((node->flags & NODE_ENVMAP) && obj) {
    std::string uv;
    if (obj->tverts && obj->faces) {
      // One u v pair is printed per triangle corner, indexed through tfaces when present and
      // otherwise through faces.
      const int32_t* idx = obj->tfaces ? obj->tfaces.get() : obj->faces.get();
      for (int i = 0; i < 3 * obj->numFaces; ++i) uv += numbers(obj->tverts.get() + 2 * idx[i], 2);
    }
    line("envmap %s%s", name, uv.c_str());
  }
  line("object %s%s", name, numbers(node->matrix.m, 16).c_str());
}

// Starts from the null recorder's table and replaces only the five calls that print.
static renderert makeTable() {
  renderert t = record_nullInterface;
  t.RenderObject = trace_RenderObject;
  t.AddTexture = trace_AddTexture;
  t.DeleteTexture = trace_DeleteTexture;
  t.SetCamera = trace_SetCamera;
  t.SetLight = trace_SetLight;
  return t;
}

const renderert kyrtracer_Interface = makeTable();
