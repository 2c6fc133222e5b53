// The scene tracer's renderer: a renderer table that prints one line per call that drawing a
// scene makes, in the tracer's output format (numbers with %.4f):
//   TIME camera PX PY PZ TX TY TZ ROLL FOV        SetCamera
//   TIME light N PX PY PZ                         SetLight(light, n), n >= 0
//   TIME lightsoff                                SetLight(null, -1)
//   TIME texture add HANDLE W H                   AddTexture (W H: the image's recorded size)
//   TIME texture delete HANDLE                    DeleteTexture
//   TIME envmap NAME U0 V0 U1 V1 ...              before the object line of a NODE_ENVMAP node
//   TIME object NAME M0 ... M15                   RenderObject (name "-" when null)
//   TIME end                                      kyrtracer_end
// Texture handles and the camera matrix come from the call recorder's null renderer (handles
// 1, 2, 3, ... in AddTexture order; GetCameraMatrix the view of the last SetCamera). Calls
// outside kyrtracer_begin ... kyrtracer_end (loading, preparation) print nothing.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "render/renderer.h"

extern const renderert kyrtracer_Interface;

// Where lines go: a stream (each line ends in '\n') and/or a vector (without '\n').
void kyrtracer_setOutput(FILE* out, std::vector<std::string>* lines);
// Starts printing lines with the time `time` (written with %.4f).
void kyrtracer_begin(float time);
// Prints "TIME end" and stops printing.
void kyrtracer_end();
