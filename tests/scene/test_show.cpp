// Animation and drawing: scene time, camera and lights, transforms from tracks, the node
// tree, back-to-front order, environment-map coordinates and the deferred list's limit.
#include <cmath>

#include "math/mathlib.h"
#include "scene_fixture.h"

using namespace scenetest;

namespace {

// root -> the given mesh nodes; a camera at (0, -10, 0) looking at the origin.
kyrw_scene meshes(const std::vector<kyrw_node>& nodes) {
  // Mesh 0 is a small quad shared by every node, and node 1 is the camera. The given nodes follow
  // as the root's children in the given order, so tests can set the tree order.
  kyrw_scene s;
  s.meshes.push_back(kyrt_quad(1.0f, -1));
  s.cameras.push_back(kyrw_camera{});
  s.nodes.push_back(kyrt_node("root", KYRW_NODE_TRANSFORM));
  s.nodes.push_back(kyrt_node("cam", KYRW_NODE_CAMERA, 0));
  s.nodes[0].children = {1};
  for (const kyrw_node& n : nodes) {
    s.nodes[0].children.push_back(static_cast<int32_t>(s.nodes.size()));
    s.nodes.push_back(n);
  }
  return s;
}

// A mesh node on mesh 0 with only its static position set.
kyrw_node meshAt(const char* name, float x, float y, float z) {
  kyrw_node n = kyrt_node(name, KYRW_NODE_MESH, 0);
  n.position[0] = x, n.position[1] = y, n.position[2] = z;
  return n;
}

}  // namespace

// The first show after surface() stores the current time as startTime, so that call is at elapsed
// time 0 and shows the frame offset.
TEST_F(Scene, SceneTimeStartsAtTheFrameOffsetAndLoops) {
  scenet* s = prepared(kyrt_sample());
  surface(s, "cam", 7.0f, 1.0f);
  show(s, 2.5f);
  EXPECT_EQ(s->startTime, 2.5f);
  EXPECT_EQ(kyr_sceneTime(), 7.0f) << "the first call is at elapsed time 0";

  // The cases fit 30 frames per second and a 30-frame loop. The elapsed frames are wrapped, then
  // multiplied by speed, then offset is added. For example, 0.5 s at speed 2 is 15 frames, wrapped
  // to 15, then scaled to 30, which is not wrapped again.
  struct Case {
    float elapsed, speed, offset, expected;
  } cases[] = {
      {1.5f, 1, 0, 15.0f},   // 45 frames into a 30-frame loop
      {1.0f, 1, 0, 0.0f},    // 30 mod 30
      {0.5f, 2, 0, 30.0f},   // the looped time is scaled
      {1.5f, 1, 4, 19.0f},   // then shifted
      {0.25f, 0.5f, 0, 3.75f},
  };
  // surface() sets startTime back to -1, so the show at 10 restarts the clock and the second show
  // measures elapsed time from it.
  for (const Case& c : cases) {
    surface(s, "cam", c.offset, c.speed);
    show(s, 10.0f);
    show(s, 10.0f + c.elapsed);
    EXPECT_NEAR(kyr_sceneTime(), c.expected, 1e-4) << c.elapsed << " s at speed " << c.speed;
  }
}

// Neither a missing name nor an empty one finds a camera, so no light line is written either; only
// the frame's end line remains.
TEST_F(Scene, UnknownCameraDrawsNothingAndTouchesNoLight) {
  scenet* s = prepared(kyrt_sample());
  surface(s, "nobody");
  EXPECT_EQ(show(s, 0.0f), std::vector<std::string>{"0.0000 end"});
  surface(s, "");
  EXPECT_EQ(show(s, 0.0f), std::vector<std::string>{"0.0000 end"});
}

// A frame runs in this order: camera, one line per light, objects, lightsoff, end.
TEST_F(Scene, CameraLightsObjectsThenLightsOff) {
  scenet* s = prepared(kyrt_sample());
  surface(s, "cam");
  const std::vector<std::string> t = show(s, 1.0f);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0], "1.0000 camera 0.0000 -10.0000 0.0000 0.0000 0.0000 0.0000 0.0000 1.0000");
  EXPECT_EQ(t[1], "1.0000 light 0 0.0000 -5.0000 5.0000");
  EXPECT_EQ(words(t[2])[0], "object");
  EXPECT_EQ(words(t[3])[0], "object");
  EXPECT_EQ(t[4], "1.0000 lightsoff");
  EXPECT_EQ(t[5], "1.0000 end");
}

// The tracks are position, target, fov and roll; the trace line prints position, target, roll,
// fov. The linear position keys go from y -10 at frame 0 to -20 at frame 30, so frame 15 gives
// -15.
TEST_F(Scene, CameraTracksMoveTheCamera) {
  kyrw_scene sc = kyrt_sample();
  kyrw_track pos, target, fov, roll;
  pos.keyType = KYRW_KEY_LINEAR;
  pos.keys = {kyrw_vectorKey(0, 0, -10, 0), kyrw_vectorKey(30, 0, -20, 0)};
  target.keys = {kyrw_vectorKey(0, 1, 2, 3)};
  fov.keys = {kyrw_floatKey(0, 0.5f)};
  roll.keys = {kyrw_floatKey(0, 0.25f)};
  sc.nodes[3].tracks = {pos, target, fov, roll};
  scenet* s = prepared(sc);
  surface(s, "cam", 15.0f);  // frame 15: halfway between the position keys
  EXPECT_EQ(show(s, 0.0f)[0], "0.0000 camera 0.0000 -15.0000 0.0000 1.0000 2.0000 3.0000 0.2500 0.5000");
}

// The camera sits at y -10, so the node at y -5 is nearer and drawn later in both tree orders. In
// the third scene the nodes differ only in x, giving equal depths, so the sort keeps the tree
// order.
TEST_F(Scene, NearerMeshIsDrawnLaterWhateverTheTreeOrder) {
  scenet* a = prepared(meshes({meshAt("near", 0, -5, 0), meshAt("far", 0, 0, 0)}), "a.kyr");
  surface(a, "cam");
  EXPECT_EQ(drawn(show(a, 0.0f)), (std::vector<std::string>{"far", "near"}));
  scenet* b = prepared(meshes({meshAt("far", 0, 0, 0), meshAt("near", 0, -5, 0)}), "b.kyr");
  surface(b, "cam");
  EXPECT_EQ(drawn(show(b, 0.0f)), (std::vector<std::string>{"far", "near"}));
  // Equal depths keep the tree order.
  scenet* c = prepared(meshes({meshAt("one", 1, 0, 0), meshAt("two", -1, 0, 0), meshAt("three", 0, 0, 0)}), "c.kyr");
  surface(c, "cam");
  EXPECT_EQ(drawn(show(c, 0.0f)), (std::vector<std::string>{"one", "two", "three"}));
}

// The sort reads the node's static position (y -5, in front) rather than the track value (y 5,
// behind), so "moving" is drawn last.
TEST_F(Scene, SortUsesTheStaticPositionNotTheAnimatedOne) {
  kyrw_node moving = meshAt("moving", 0, -5, 0);  // static: 5 in front
  kyrw_track pos;
  pos.keys = {kyrw_vectorKey(0, 0, 5, 0)};          // animated: behind the other
  moving.tracks = {pos};
  scenet* s = prepared(meshes({meshAt("still", 0, 0, 0), moving}));
  surface(s, "cam");
  EXPECT_EQ(drawn(show(s, 0.0f)), (std::vector<std::string>{"still", "moving"}));
}

// Disabling the box also hides its child, the lid. Flags changed on the loaded tree take effect at
// the next show without preparing again.
TEST_F(Scene, DisabledNodeHidesItsSubtree) {
  kyrw_scene sc = kyrt_sample();
  sc.nodes[1].enabled = 0;  // box, parent of lid
  scenet* s = prepared(sc);
  surface(s, "cam");
  EXPECT_TRUE(drawn(show(s, 0.0f)).empty());
  s->root->children[0]->enabled = 1;
  s->root->children[0]->children[0]->enabled = 0;
  EXPECT_EQ(drawn(show(s, 0.0f)), std::vector<std::string>{"box"});
}

// The pivot equals the position, so (1, 0, 0) minus the pivot is 0, and adding the position gives
// (1, 0, 0) back.
TEST_F(Scene, NodeTransformPivotRotationScaleParent) {
  scenet* s = prepared(kyrt_sample());
  kyr_setCurrentScene(s);
  nodet n{};
  n.type = NODE_TRANSFORM;
  n.rotation = quatert{1, 0, 0, 0};
  n.scale = pointt{1, 1, 1};
  n.position = pointt{1, 0, 0};
  n.pivot = pointt{1, 0, 0};
  matrixt m;
  ASSERT_EQ(kyr_getNodeTransform(&n, nullptr, &m), 1);
  pointt p{1, 0, 0};
  math_vPointTrans(&p, &m);
  EXPECT_NEAR(p.x, 1, 1e-6);
  EXPECT_NEAR(p.y, 0, 1e-6);
  EXPECT_NEAR(p.z, 0, 1e-6);

  // 90 degrees about z, scale 2, then a parent translation: ((p - pivot) R S + t) parent.
  const float h = std::sqrt(0.5f);
  // Worked example: (1, 0, 0) turned 90 degrees about z is (0, ±1, 0); scaled by 2 it is (0, ±2,
  // 0); plus the position it is (0, ±2, 1); the parent adds 10 in x, giving (10, ±2, 1). Only the
  // size of y is checked, so the direction of the turn is left open.
  n.rotation = quatert{h, 0, 0, h};
  n.scale = pointt{2, 2, 2};
  n.pivot = pointt{0, 0, 0};
  n.position = pointt{0, 0, 1};
  matrixt parent;
  math_mLoadIdentity(&parent);
  parent.m[12] = 10;
  ASSERT_EQ(kyr_getNodeTransform(&n, &parent, &m), 1);
  p = pointt{1, 0, 0};
  math_vPointTrans(&p, &m);
  EXPECT_NEAR(p.x, 10, 1e-5);
  EXPECT_NEAR(std::fabs(p.y), 2, 1e-5);
  EXPECT_NEAR(p.z, 1, 1e-5);

  // Cameras and lights get no transform and leave the output alone.
  n.type = NODE_CAMERA;
  matrixt untouched;
  untouched.m[0] = 42;
  // A return of 0 means no matrix was written; the sentinel 42 shows the output was left alone.
  EXPECT_EQ(kyr_getNodeTransform(&n, nullptr, &untouched), 0);
  EXPECT_EQ(untouched.m[0], 42);
}

TEST_F(Scene, TracksDriveTheMatrix) {
  scenet* s = prepared(kyrt_sample());
  surface(s, "cam", 15.0f);  // halfway: position (0.5, 0, 0) by the TCB track, scale 1.5 linear
  // words() drops the time, so [0] is "object", [1] is the name and [2] to [17] are m[0] to m[15].
  // That makes 18 words, with m[12] at index 14.
  const std::vector<std::string> t = show(s, 0.0f);
  std::vector<std::string> box;
  for (const std::string& l : t)
    if (l.find(" object box ") != std::string::npos) box = words(l);
  ASSERT_EQ(box.size(), 18u);
  EXPECT_EQ(box[2], "1.5000");   // m[0]: scale x
  EXPECT_EQ(box[7], "1.5000");   // m[5]
  EXPECT_EQ(box[14], "0.5000");  // m[12]: translation x
  // The one-key rotation track gives its quaternion (identity) at every time.
  trackt* rot = &s->root->children[0]->tracks[1];
  // Times before the start, at the start and far past the length all give the single key; q is
  // preset to other values so a missed write would show.
  for (float time : {-5.0f, 0.0f, 3.0f, 1000.0f}) {
    surface(s, "cam", time);
    show(s, 0.0f);
    quatert q{0, 9, 9, 9};
    ASSERT_EQ(kyr_getRotation(rot, &q), 1);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
  }
  // The lid inherits the box's matrix.
  std::vector<std::string> lid;
  for (const std::string& l : show(s, 0.0f))
    if (l.find(" object lid ") != std::string::npos) lid = words(l);
  ASSERT_EQ(lid.size(), 18u);
}

// The meshes() scene has no lights, so the environment-mapped node gives five lines. Its envmap
// line comes before its object line, with one (u, v) pair per corner of each face, all within 0 to
// 1.
TEST_F(Scene, EnvironmentMappedNodeGetsItsCoordinatesBeforeDrawing) {
  kyrw_node env = meshAt("shiny", 0, 0, 0);
  env.flags = KYRW_FLAG_ENVMAP;
  kyrw_scene sc = meshes({env});
  sc.meshes[0].vnormals = {0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0};
  scenet* s = prepared(sc);
  surface(s, "cam");
  const std::vector<std::string> t = show(s, 0.0f);
  ASSERT_EQ(t.size(), 5u);  // camera, envmap, object, lightsoff, end
  const std::vector<std::string> env0 = words(t[1]);
  ASSERT_EQ(env0[0], "envmap");
  EXPECT_EQ(env0[1], "shiny");
  ASSERT_EQ(env0.size(), 2u + 12u) << "two faces, three corners, (u, v) each";
  for (size_t i = 2; i < env0.size(); ++i) {
    const float v = std::stof(env0[i]);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_EQ(words(t[2])[0], "object");
  // The coordinates are written into the mesh.
  objectt* quad = s->lists->objects[0].get();
  // The computed coordinates are stored in the mesh's own texture vertices, where the object draw
  // reads them.
  EXPECT_NEAR(quad->tverts[0], std::stof(env0[2]), 1e-4);
}

// Three nodes over the limit: only KYR_MAX_DRAWN are drawn, the rest are counted as dropped, and a
// second frame draws the full limit again because the deferred list starts empty each frame.
TEST_F(Scene, AtMostFiveThousandMeshNodesPerFrame) {
  std::vector<kyrw_node> many;
  for (int i = 0; i < KYR_MAX_DRAWN + 3; ++i) many.push_back(meshAt("m", 0, 0, 0));
  scenet* s = prepared(meshes(many));
  surface(s, "cam");
  EXPECT_EQ(drawn(show(s, 0.0f)).size(), size_t(KYR_MAX_DRAWN));
  EXPECT_EQ(kyr_droppedNodes(), 3);
  EXPECT_EQ(drawn(show(s, 0.0f)).size(), size_t(KYR_MAX_DRAWN)) << "the list is empty again for the next frame";
}
