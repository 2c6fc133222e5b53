// Video textures before the digital video library is part of the engine: the texture stays
// empty (nothing is uploaded for it) and the log says so.
#include "core/interfaces.h"
#include "core/log.h"
#include "scene/scenevideo.h"

void kyr_openVideoTexture(texturet* texture, const char* name) {
  interfaces.log->addLine("warning: video textures are not available, skipping ");
  interfaces.log->addLine(name);
  interfaces.log->addLine("\n");
}

imaget* kyr_advanceVideo(texturet* texture) { return nullptr; }
