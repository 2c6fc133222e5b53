// Video textures of scenes: a texture whose file is a DV video is opened at preparation and
// decoded while drawing, frame after frame at 30 frames per second of interfaces.time.
#include "scene/scenevideo.h"

#include <cmath>

#include "core/interfaces.h"
#include "dv/dv.h"

void kyr_openVideoTexture(texturet* texture, const char* name) {
  dvt* video = interfaces.dv->loadDV(name);
  // The video library has said why a file was refused; the slot stays empty.
  if (!video) return;
  interfaces.dv->decBegin(video, &video->image);
  texture->video = video;
  texture->flags |= TEXTURE_VIDEO;
}

imaget* kyr_advanceVideo(texturet* texture) {
  dvt* v = texture->video;
  if (!v) return nullptr;
  if (v->startTime == 0.0f) {
    v->startTime = interfaces.time;
    if (v->speed == 0.0f) v->speed = 1.0f;
  }
  // Frames are decoded in order and never skipped; once the target wraps below curFrame the
  // video holds its last decoded frame until the target climbs past it again.
  // The product is truncated and reduced by numFrames before it becomes an int, so a clock far
  // from the start (or not a number) cannot overflow the conversion; in range this is the same
  // as truncating to int and taking the remainder.
  const float due = (interfaces.time - v->startTime) * v->speed * 30.0f;
  const int target = std::isfinite(due) ? static_cast<int>(std::fmod(std::trunc(static_cast<double>(due)), v->numFrames)) : 0;
  while (v->curFrame < target) {
    const int k = v->curFrame;
    v->curFrame = k + 1;
    interfaces.dv->decDecode(v, k, &v->image);
  }
  return &v->image;
}
