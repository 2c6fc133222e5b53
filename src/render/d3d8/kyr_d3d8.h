// The Direct3D 8 back end of the renderer table: a device from d3d8.dll (our d3d8.so on this
// platform), the 2D paths through two small vertex buffers, meshes from the shared buffers of
// the mesh stream.
#pragma once
#include "render/renderer.h"

// Filled in slot order; texture handles index the back end's table of textures (0: none).
extern const renderert kyr_d3dInterface;
