// The Direct3D back end's textures: power-of-two stretch, A8R8G8B8 levels point-sampled from
// level 0, and the table that turns texture interfaces into 32-bit handles.
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/interfaces.h"
#include "render/d3d8/kyr_d3d.h"

// Handle h names textures[h - 1]; a deleted texture's slot is taken again by the next one, so
// video frames uploaded and deleted every frame keep the table small.
static std::vector<IDirect3DTexture8*> textures;

static uint32_t addHandle(IDirect3DTexture8* t) {
  for (size_t i = 0; i < textures.size(); ++i)
    if (!textures[i]) {
      textures[i] = t;
      return static_cast<uint32_t>(i + 1);
    }
  textures.push_back(t);
  return static_cast<uint32_t>(textures.size());
}

IDirect3DTexture8* kyr_textureOf(uint32_t handle) {
  return handle && handle <= textures.size() ? textures[handle - 1] : nullptr;
}

void kyr_releaseTextures() {
  for (IDirect3DTexture8*& t : textures)
    if (t) {
      t->lpVtbl->Release(t);
      t = nullptr;
    }
  textures.clear();
}

void kyr_AddTexture(imaget* image, int mip) {
  const imaget before = *image;
  interfaces.image->adjustTo2n(image);
  image->texture = 0;
  IDirect3DDevice8* dev = D3D_Device;
  IDirect3DTexture8* tex = nullptr;
  HRESULT hr = dev ? dev->lpVtbl->CreateTexture(dev, image->width, image->height, mip ^ 1, 0, D3DFMT_A8R8G8B8,
                                                D3DPOOL_MANAGED, &tex)
                   : D3DERR_INVALIDCALL;
  GUARD_Z_FAIL(hr,
               "Error 0x%x in D3D_Device->lpVtbl->CreateTexture(D3D_Device,image->width,image->height, "
               "mip^1,0,D3DFMT_A8R8G8B8,D3DPOOL_MANAGED, (IDirect3DTexture8**)&image->texture) (file "
               "kyr_textures(%d))\n");
  if (hr == D3D_OK && tex) {
    // Pixels stored R, G, B, A have their first and third bytes exchanged; video frames are
    // already B, G, R, A, the order A8R8G8B8 keeps in memory.
    const bool exchange = (image->flags & IMAGE_BGRA) == 0;
    const uint8_t* raw = image->raw;
    const int width = image->width, height = image->height;
    int w = width, h = height, s = 1;
    const DWORD levels = tex->lpVtbl->GetLevelCount(tex);
    for (DWORD L = 0; L < levels && raw; ++L) {
      D3DLOCKED_RECT locked;
      if (tex->lpVtbl->LockRect(tex, L, &locked, nullptr, D3DLOCK_NOSYSLOCK) == D3D_OK) {
        const int pitch = locked.Pitch & ~3;
        for (int j = 0; j < h; ++j) {
          uint8_t* row = static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(j) * pitch;
          const int sy = j * s < height ? j * s : height - 1;
          for (int i = 0; i < w; ++i) {
            const int sx = i * s < width ? i * s : width - 1;
            const uint8_t* p = raw + (static_cast<size_t>(sy) * width + sx) * 4;
            row[i * 4 + 0] = exchange ? p[2] : p[0];
            row[i * 4 + 1] = p[1];
            row[i * 4 + 2] = exchange ? p[0] : p[2];
            row[i * 4 + 3] = p[3];
          }
        }
        tex->lpVtbl->UnlockRect(tex, L);
      }
      w /= 2;
      h /= 2;
      s *= 2;
      if (!w && !h) break;
      if (!w) w = 1;
      if (!h) h = 1;
    }
    image->texture = addHandle(tex);
  }
  image->width = before.width;
  image->height = before.height;
}

void kyr_DeleteTexture(imaget* image) {
  const uint32_t h = image->texture;
  if (IDirect3DTexture8* t = kyr_textureOf(h)) {
    t->lpVtbl->Release(t);
    textures[h - 1] = nullptr;
  }
}
