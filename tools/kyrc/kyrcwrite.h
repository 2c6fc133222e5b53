// The last step of compiling: the scene compiler's model onto the scene writer's model, which
// lays out the payload and the container.
#pragma once
#include <string>

#include "kyrmodel.h"
#include "kyrwriter.h"

// Fills `out` from `scene`. Light positions turn from world coordinates into the form the
// renderers read (they place a light at (x, -z, -y) of the stored point).
void kyrc_toWriter(const kyrc_scene& scene, kyrw_scene& out);

// The stored light position for a light at `world`, and back.
kyrc_vec3 kyrc_lightStored(const kyrc_vec3& world);
kyrc_vec3 kyrc_lightWorld(const kyrc_vec3& stored);
