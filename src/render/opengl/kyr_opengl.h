// The OpenGL 1.1 back end of the renderer table: immediate mode plus two GLU calls, on a
// context it creates for the window the video system hands it.
#pragma once
#include "render/renderer.h"

// Filled in slot order; texture handles are OpenGL texture names.
extern const renderert kyr_glInterface;
