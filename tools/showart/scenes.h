// The three documents of VELSPIRE: 1 "the dark sea", 2 "the ascent", 3 "ignition", each 1000
// frames (40 seconds, 20 bars of the soundtrack at 120 beats a minute).
#pragma once

#include "choreo.h"

constexpr int SCENE_FRAMES = 1000;

documentt scenes_scene1();
documentt scenes_scene2();
documentt scenes_scene3();
