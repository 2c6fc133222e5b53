// State shared by the units of the Direct3D back end (kyr_init, kyr_textures, kyr_lights and
// the mesh stream): the device and the helpers that move the transforms.
#pragma once
#include "platform/d3d8/d3d8.h"
#include "render/renderer.h"

extern IDirect3DDevice8* D3D_Device;

// Texture handles: index + 1 into the back end's table; 0 is none.
IDirect3DTexture8* kyr_textureOf(uint32_t handle);
// Releases every texture the table still holds (at Close).
void kyr_releaseTextures();

void kyr_AddTexture(imaget* image, int mip);
void kyr_DeleteTexture(imaget* image);
void kyr_SetLight(lightt* light, int n);
