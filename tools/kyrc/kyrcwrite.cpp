// The compiler's model onto the writer's: nodes keep their order (the root first), meshes
// and materials keep theirs, cameras and lights are numbered in node order.
#include "kyrcwrite.h"

// The stored form is (x, -z, -y) of the world point, and the renderers apply the same map when
// they read it, so a light at world (1, 2, 3) is stored as (1, -3, -2) and placed back at (1, 2,
// 3). The + 0.0f turns a negative zero into a plain zero.
kyrc_vec3 kyrc_lightStored(const kyrc_vec3& w) { return kyrc_vec3{w.x, -w.z + 0.0f, -w.y + 0.0f}; }

// The map is its own inverse, since applying it twice gives (x, y, z) back, so this body matches
// kyrc_lightStored.
kyrc_vec3 kyrc_lightWorld(const kyrc_vec3& s) { return kyrc_vec3{s.x, -s.z + 0.0f, -s.y + 0.0f}; }

static void copy3(float* to, const kyrc_vec3& v) {
  to[0] = v.x;
  to[1] = v.y;
  to[2] = v.z;
}

void kyrc_toWriter(const kyrc_scene& s, kyrw_scene& out) {
  // Resetting `out` first means a reused writer scene does not keep records from an earlier call.
  out = kyrw_scene{};
  // The compiler's model keeps the root at nodes[0], and nodes are copied in order, so the
  // writer's root is index 0 too.
  out.root = 0;
  out.length = s.length;
  for (const kyrc_material& m : s.materials) {
    kyrw_material w;
    for (int i = 0; i < 4; i++) w.ambient[i] = m.ambient[i], w.diffuse[i] = m.diffuse[i], w.specular[i] = m.specular[i];
    for (const std::string& t : m.textures) {
      kyrw_texture tex;
      tex.fileName = t;
      // An empty name marks an unused slot, which the writer stores as a null file-name pointer.
      tex.empty = t.empty();
      w.textures.push_back(tex);
    }
    out.materials.push_back(w);
  }
  for (const kyrc_mesh& m : s.meshes) {
    kyrw_mesh w;
    // The writer wants flat x, y, z float triples rather than vec3 records.
    for (const kyrc_vec3& v : m.verts) w.verts.insert(w.verts.end(), {v.x, v.y, v.z});
    for (const kyrc_vec3& v : m.fnormals) w.fnormals.insert(w.fnormals.end(), {v.x, v.y, v.z});
    for (const kyrc_vec3& v : m.vnormals) w.vnormals.insert(w.vnormals.end(), {v.x, v.y, v.z});
    w.faces = m.faces;
    w.tverts = m.tverts;
    w.tfaces = m.tfaces;
    w.material = m.material;
    out.meshes.push_back(std::move(w));
  }
  for (const kyrc_node& n : s.nodes) {
    kyrw_node w;
    w.name = n.name;
    w.nullName = n.name.empty();
    w.enabled = n.enabled ? 1 : 0;
    w.flags = n.flags;
    w.type = n.type;
    // The writer's rotation array is w, x, y, z; the compiler's quaternion is already in the
    // engine's sense, so no conjugation happens here.
    w.rotation[0] = n.rotation.w, w.rotation[1] = n.rotation.x, w.rotation[2] = n.rotation.y,
    w.rotation[3] = n.rotation.z;
    copy3(w.scale, n.scale);
    copy3(w.position, n.position);
    copy3(w.pivot, n.pivot);
    w.children = n.children;
    if (n.type == KYRC_NODE_MESH) {
      w.object = n.mesh;
    } else if (n.type == KYRC_NODE_CAMERA) {
      kyrw_camera c;
      copy3(c.position, n.camera.position);
      copy3(c.target, n.camera.target);
      c.roll = n.camera.roll;
      c.fov = n.camera.fov;
      out.cameras.push_back(c);
      w.object = int32_t(out.cameras.size() - 1);
    } else if (n.type == KYRC_NODE_LIGHT) {
      kyrw_light l;
      copy3(l.position, kyrc_lightStored(n.lightPosition));
      out.lights.push_back(l);
      w.object = int32_t(out.lights.size() - 1);
    }
    // Tracks are copied in slot order; when a node has fewer than its type's slot count, the
    // writer pads the rest as empty tracks.
    for (const kyrc_track& t : n.tracks) {
      kyrw_track wt;
      wt.keyType = t.keyType;
      for (const kyrc_key& k : t.keys) {
        kyrw_key wk;
        wk.time = k.time;
        for (int i = 0; i < 4; i++) wk.value[i] = k.value[i];
        wk.tension = k.tension, wk.continuity = k.continuity, wk.bias = k.bias;
        wk.easeTo = k.easeTo, wk.easeFrom = k.easeFrom;
        wt.keys.push_back(wk);
      }
      w.tracks.push_back(std::move(wt));
    }
    out.nodes.push_back(std::move(w));
  }
}
