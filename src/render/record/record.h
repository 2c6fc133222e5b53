// The call-recorder renderer: a renderer table that draws nothing and writes one text line
// per call with its arguments, for tests and tools that compare what was drawn; and a null
// renderer that writes nothing either, for benchmarks. Neither is offered by number by the
// video system: whoever uses one stores it in interfaces.kyr.
//
// Line formats (numbers printed with %g, handles as unsigned):
//   initSystem <w> <h> <bpp> <fullscreen>        Close        Resize <w> <h>[ canvas=<x>,<y>,<w>,<h>]
//   RenderObject <name> flags=0x<hh> faces=<n> verts=<n> material=<i> texture=<handle>
//                matrix=[<16 values>]
//   addObject <name> faces=<n> verts=<n>
//   AddTexture <w>x<h> -> <w2>x<h2> mip=<m> rgba|bgra handle=<handle>
//   DeleteTexture <handle>
//   SetCamera position=(<x>,<y>,<z>) target=(<x>,<y>,<z>) roll=<r> fov=<f>
//   GetCameraMatrix      GetBuffer <x> <y> <w> <h>      ShowBuffer   ClearBuffer   ClearZBuffer
//   RenderImage <x> <y> <w> <h> alpha=<a> texture=<handle>
//   SetLight <n> position=(<x>,<y>,<z>)          SetLight -1
//   renderQuad texture=<handle> v=(<x>,<y>)x4 uv=(<u>,<v>)x4 color=(<r>,<g>,<b>,<a>)
//   setViewport <x> <y> <w> <h>                  resetViewport                QueryRenderer
// A node without a name prints "-". Resize adds the canvas rectangle (render/letterbox.h, for
// the canvas of the last initSystem, 640 x 480 before any) when the area is not of its shape.
#pragma once
#include <cstdio>

#include "render/renderer.h"

// Where the lines go: a stream (each line ends in '\n') and/or a callback (the line without
// '\n'). Both null: lines are dropped. The stream is not closed here.
void record_setOutput(FILE* out);
typedef void (*record_lineHookt)(const char* line, void* user);
void record_setLineHook(record_lineHookt hook, void* user);
// Called with every quad handed to renderQuad, before its line is written; null removes it.
typedef void (*record_quadHookt)(const quadt* quad, void* user);
void record_setQuadHook(record_quadHookt hook, void* user);
// Texture handles start again at 1 and the camera matrix is the identity again. Output and
// hooks stay as they are.
void record_reset();

// The recorder. AddTexture keeps the renderer contract: interfaces.image->adjustTo2n makes the
// sides powers of two, width and height are put back afterwards, and the handles are 1, 2,
// 3, ... in call order. GetCameraMatrix gives the view matrix of the last SetCamera (eye,
// target, up (sin(-roll), 0, cos(-roll))), the identity before any; GetBuffer writes zeros.
// QueryRenderer returns "KYR call recorder v0.1".
extern const renderert record_Interface;
// The same without any output or hook: the cost of the calls themselves. Textures are still
// stretched and numbered like the recorder's (one shared counter). QueryRenderer returns
// "KYR null renderer v0.1".
extern const renderert record_nullInterface;
