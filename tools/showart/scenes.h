// The three documents of VELSPIRE: 1 "the dark sea", 2 "the ascent", 3 "ignition", each 1000
// frames (40 seconds, 20 bars of the soundtrack at 120 beats a minute).
#pragma once

#include "choreo.h"

namespace showart {

constexpr int SCENE_FRAMES = 1000;

choreographyt scenes_scene1();
choreographyt scenes_scene2();
choreographyt scenes_scene3();

}  // namespace showart
