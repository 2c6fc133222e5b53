// Scene textures at preparation: still images loaded and uploaded, a material's second
// texture merged into the first one's alpha, video textures opened for decoding while drawing.
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "scene/scenevideo.h"

enum { TEXTURE_STILL = 1, TEXTURE_MOVIE = 2 };

char* kyr_getFileName(char* path) {
  char* last = std::strrchr(path, '\\');
  return last ? last + 1 : path;
}

int kyr_getTextureType(char* name) {
  char* dot = std::strchr(name, '.');
  if (!dot || dot[1] != 'a') return TEXTURE_STILL;
  // The checker made sure the two characters after the 'a' belong to the string.
  dot[1] = 'd';
  dot[2] = 'v';
  dot[3] = 0;
  return TEXTURE_MOVIE;
}

static void kyr_initTexture(texturet* texture) {
  if (!texture) return;
  // Run-time fields hold whatever the file held until now; drawing trusts them from here on.
  texture->handle = 0;
  texture->flags = 0;
  texture->image = nullptr;
  texture->video = nullptr;
  if (!texture->fileName) return;
  char* name = kyr_getFileName(texture->fileName);
  imaget* image;
  if (!GUARD_NZ_FAIL_AT(62, image = static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget))),
                        "(int)(image = (imaget *)interfaces.mem->malloc(sizeof(imaget))) (file textures(%d)) returned 0x%x\n"))
    return;
  // A name the image library has no loader for leaves the record as it is: it must not hold
  // what an earlier user of this heap memory left there (freeMemFromPoint does not clear).
  std::memset(image, 0, sizeof *image);
  if (kyr_getTextureType(name) == TEXTURE_STILL) {
    interfaces.image->loadImage(name, image);
    if (interfaces.kyr) interfaces.kyr->AddTexture(image, 1);
    texture->image = image;
    texture->handle = image->texture;
  } else {
    kyr_openVideoTexture(texture, name);
  }
}

void kyr_initSceneTextures(scenet* scene) {
  for (int i = 0; i < scene->numMaterials; ++i) {
    materialt* m = scene->materials[i];
    if (!m) continue;
    for (int j = 0; j < m->numTextures; ++j) kyr_initTexture(m->textures[j]);
    if (m->numTextures < 2) continue;
    texturet* t0 = m->textures[0].get();
    texturet* t1 = m->textures[1].get();
    // Both slots must hold a loaded still image (an empty slot has none).
    if (!t0 || !t1 || (t0->flags & TEXTURE_VIDEO) || (t1->flags & TEXTURE_VIDEO) || !t0->image || !t1->image) continue;
    interfaces.image->image2Alpha(t0->image, t1->image);
    if (interfaces.kyr) interfaces.kyr->AddTexture(t0->image, 1);
    t0->handle = t0->image->texture;
  }
}
