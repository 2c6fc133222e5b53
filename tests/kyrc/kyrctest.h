// Helpers the scene compiler's tests share.
#pragma once
#include <vector>

#include "kyrmodel.h"

namespace kyrctest {

// The engine's static transform of node `i` applied to p, up to (not including) the root.
inline kyrc_vec3 toWorld(const kyrc_scene& s, int i, kyrc_vec3 p) {
  std::vector<int> parent(s.nodes.size(), -1);
  for (size_t n = 0; n < s.nodes.size(); n++)
    for (int c : s.nodes[n].children) parent[size_t(c)] = int(n);
  for (; i > 0; i = parent[size_t(i)]) {
    const kyrc_node& n = s.nodes[size_t(i)];
    p = kyrc_rotate(n.rotation, kyrc_vec3{p.x - n.pivot.x, p.y - n.pivot.y, p.z - n.pivot.z});
    p = kyrc_vec3{p.x * n.scale.x + n.position.x, p.y * n.scale.y + n.position.y, p.z * n.scale.z + n.position.z};
  }
  return p;
}

}  // namespace kyrctest
