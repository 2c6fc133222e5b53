// Scene animation and drawing: scene time, camera and lights, the node tree's transforms from
// its tracks, mesh nodes deferred and drawn back to front; and the preparation steps that are
// not about textures (vertex normals, renderer objects).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "math/mathlib.h"
#include "memory/memsys.h"
#include "render/renderer.h"
#include "scene/scene.h"
#include "scene/scenevideo.h"

void kyr_initSceneTextures(scenet* scene);  // textures.cpp

// ---- engine state (main thread only) --------------------------------------------------------

static float sceneTime;                  // animation time every track evaluation uses
static scenet* currentScene;             // the scene being drawn
static camerat* currentCamera;           // the camera of the last kyr_setCamera
static nodet blendedNodes[KYR_MAX_DRAWN];  // full copies of the mesh nodes to draw
// Count of entries used in blendedNodes; kyr_showBlendedNodes sets it back to 0 after each draw.
static int numBlendedNodes;
// Camera-space depth of each entry, read by the sort's comparator.
static float sortDepth[KYR_MAX_DRAWN];
// Permutation of entry indices that is sorted, so the large node copies never move.
static int sortIndex[KYR_MAX_DRAWN];
static int droppedNodes;                 // mesh nodes left out because the list was full
static int32_t vertexUses[KYR_MAX_VERTS];  // faces using each vertex (normal generation)

float kyr_sceneTime() { return sceneTime; }
int kyr_droppedNodes() { return droppedNodes; }
void kyr_setCurrentScene(scenet* scene) { currentScene = scene; }

// ---- preparation ------------------------------------------------------------------------------

void kyr_generateSceneVertexNormals(scenet* scene) {
  sceneListst* lists = scene->lists;
  // Objects that already have vertex normals, or have no vertices, are skipped, so running this
  // twice does no work the second time.
  for (int i = 0; i < lists->numObjects; ++i) {
    objectt* cObj = lists->objects[i];
    if (cObj->vnormals || cObj->numVerts == 0) continue;
    // The use counts are cleared for each object, because they are indexed by that object's vertex
    // numbers.
    std::memset(vertexUses, 0, sizeof vertexUses);
    pointt* normals;
    // When the allocation fails, the object keeps null vnormals and the loop goes on;
    // kyr_recalculateEnvMap later skips such objects.
    if (!GUARD_NZ_FAIL_AT(568, normals = static_cast<pointt*>(interfaces.mem->malloc(sizeof(pointt) * cObj->numVerts)),
                          "(int)(cObj->vnormals = (pointt *)interfaces.mem->malloc(sizeof(pointt)*cObj->numVerts)) "
                          "(file engine(%d)) returned 0x%x\n"))
      continue;
    cObj->vnormals = normals;
    for (int v = 0; v < cObj->numVerts; ++v) normals[v] = pointt{0, 0, 0};
    const int32_t* faces = cObj->faces;
    const pointt* fnormals = cObj->fnormals;
    // Each face adds its face normal to each of its three corner vertices and counts one use for
    // each.
    for (int f = 0; f < cObj->numFaces; ++f)
      for (int corner = 0; corner < 3; ++corner) {
        const int v = faces[3 * f + corner];
        interfaces.math->vAdd(&normals[v], &fnormals[f]);
        vertexUses[v] += 1;
      }
    // Each sum becomes an average. Example: three faces with normals (0,0,1), (0,0,1) and (1,0,0)
    // sum to (1,0,2), and 1/3 gives (0.33,0,0.67), which is not renormalised. Unused vertices stay
    // at zero.
    for (int v = 0; v < cObj->numVerts; ++v)
      if (vertexUses[v] > 0) interfaces.math->vScale(&normals[v], static_cast<float>(1.0 / vertexUses[v]));
  }
}

static void kyr_addNodeObjects(nodet* node) {
  // addObject runs only for mesh nodes that have an object, and only when a renderer table is set;
  // the walk is depth-first over the whole tree.
  if (node->object && node->type == NODE_MESH && interfaces.kyr) interfaces.kyr->addObject(node);
  for (int i = 0; i < node->numChildren; ++i) kyr_addNodeObjects(node->children[i]);
}

void kyr_initScene(scenet* scene) {
  // Textures first, then normals, then renderer objects, so addObject sees each mesh with its
  // generated vertex normals.
  kyr_initSceneTextures(scene);
  kyr_generateSceneVertexNormals(scene);
  kyr_addNodeObjects(scene->root);
}

// ---- tracks -----------------------------------------------------------------------------------

int kyr_getFloat(trackt* track, float* out) {
  // Returns 0 and leaves out untouched for an empty or non-TCB track; callers then keep the stored
  // value.
  if (track->numKeys <= 0 || track->keyType != KEY_TCB) return 0;
  tcbKeyt* keys = static_cast<tcbKeyt*>(track->keys.get());
  // Spline derivatives are computed once, on first use, and the prepared flag stops this from
  // repeating. Keys changed later are not reprocessed while the flag stays set.
  if (!track->prepared) {
    interfaces.math->TCBSplineCalcDiff(keys, track->numKeys);
    track->prepared = 1;
  }
  interfaces.math->TCBSplineGetValue(keys, track->numKeys, sceneTime, out, 1);
  return 1;
}

int kyr_getPosition(trackt* track, pointt* out) {
  if (track->numKeys <= 0) return 0;
  if (track->keyType == KEY_TCB) {
    tcbKeyt* keys = static_cast<tcbKeyt*>(track->keys.get());
    if (!track->prepared) {
      interfaces.math->TCBSplineCalcDiff(keys, track->numKeys);
      track->prepared = 1;
    }
    interfaces.math->TCBSplineGetValue(keys, track->numKeys, sceneTime, &out->x, 3);
    return 1;
  }
  if (track->keyType == KEY_LINEAR) {
    // Linear keys are evaluated as Bezier keys and need no preparation; the flag is set only to
    // mark the track as used.
    track->prepared = 1;
    interfaces.math->bezierSplineGetValue(static_cast<const bezierKeyt*>(track->keys.get()), track->numKeys,
                                          sceneTime, &out->x, 3);
    return 1;
  }
  return 0;
}

// Scale tracks use the same key formats and evaluation as position tracks.
static int kyr_getScale(trackt* track, pointt* out) { return kyr_getPosition(track, out); }

int kyr_getRotation(trackt* track, quatert* out) {
  if (track->numKeys <= 0 || track->keyType != KEY_TCB) return 0;
  qtTcbKeyt* keys = static_cast<qtTcbKeyt*>(track->keys.get());
  if (!track->prepared) {
    interfaces.math->qtTCBSplineCalcDiff(keys, track->numKeys);
    track->prepared = 1;
  }
  interfaces.math->qtTCBSplineGetValue(keys, track->numKeys, sceneTime, out);
  return 1;
}

// ---- camera -----------------------------------------------------------------------------------

int kyr_getCameraNum(const char* name) {
  // Returns -1 for a null name, for no current scene, or for no match. Cameras without a name are
  // skipped, and with duplicate names the first one wins.
  if (!name || !currentScene) return -1;
  sceneListst* lists = currentScene->lists;
  for (int i = 0; i < lists->numCameras; ++i) {
    nodet* node = lists->cameras[i];
    if (node && node->name && !std::strcmp(node->name, name)) return i;
  }
  return -1;
}

void kyr_setCamera(int index) {
  // index must be a valid camera slot, as kyr_getCameraNum returns; it is not checked here.
  nodet* node = currentScene->lists->cameras[index];
  camerat* cam = static_cast<camerat*>(node->object.get());
  // A camera node with no record leaves currentCamera as it was.
  if (!cam) return;
  currentCamera = cam;
  // The tracks write into the camera record in place. A track that is empty, or of an unsupported
  // type, leaves that field at its stored value.
  if (trackt* tracks = node->tracks) {
    kyr_getPosition(&tracks[TRACK_CAM_POSITION], &cam->position);
    kyr_getPosition(&tracks[TRACK_CAM_TARGET], &cam->target);
    kyr_getFloat(&tracks[TRACK_CAM_FOV], &cam->fov);
    kyr_getFloat(&tracks[TRACK_CAM_ROLL], &cam->roll);
  }
  interfaces.kyr->SetCamera(cam);
}

// ---- the node tree ----------------------------------------------------------------------------

int kyr_getNodeTransform(nodet* node, const matrixt* parentMatrix, matrixt* outMatrix) {
  // Only transform and mesh nodes get a matrix: for them the result is written and 1 is returned.
  // Any other type returns 0 and leaves outMatrix untouched.
  const math_Interfacet* math = interfaces.math;
  matrixt m, pivot;
  math->mLoadIdentity(&m);
  math->mLoadIdentity(&pivot);
  // The pivot matrix translates by minus the pivot point, moving the pivot to the origin before
  // rotation and scale apply.
  pivot.m[12] = -node->pivot.x;
  pivot.m[13] = -node->pivot.y;
  pivot.m[14] = -node->pivot.z;
  const bool transformed = node->type == NODE_TRANSFORM || node->type == NODE_MESH;
  if (transformed) {
    trackt* tracks = node->tracks;
    // The node's stored rotation, scale and position are the defaults that any track result
    // replaces.
    quatert q = node->rotation;
    if (tracks) kyr_getRotation(&tracks[TRACK_ROTATION], &q);
    math->qtGetMatrixFromQuater(&q, &m);
    pointt s = node->scale;
    if (tracks) kyr_getScale(&tracks[TRACK_SCALE], &s);
    math->mScale(&m, &s);
    math->mMulMatrix4x4(&pivot, &m, &m);
    pointt t = node->position;
    if (tracks) kyr_getPosition(&tracks[TRACK_POSITION], &t);
    // Entries 12 to 14 are the translation column in this column-major layout; the position is
    // added to whatever the pivot step left there.
    pointt* translation = reinterpret_cast<pointt*>(&m.m[12]);
    math->vAdd(translation, &t);
  }
  // The parent's transform is applied after the node's own. A null parent, which top-level nodes
  // get, leaves the local matrix as it is.
  if (parentMatrix) math->mMulMatrix4x4(&m, parentMatrix, &m);
  if (transformed) *outMatrix = m;
  return transformed ? 1 : 0;
}

static void kyr_renderNode(nodet* node, const matrixt* parentMatrix) {
  // A disabled node hides its whole subtree, since the children are never visited.
  if (!node->enabled) return;
  if (node->type == NODE_TRANSFORM) {
    kyr_getNodeTransform(node, parentMatrix, &node->matrix);
  } else if (node->type == NODE_MESH) {
    // Each mesh node is copied whole, updated matrix included, so the later draw uses this frame's
    // transform. When the list is full the node is only counted, and its children are still
    // walked.
    if (kyr_getNodeTransform(node, parentMatrix, &node->matrix)) {
      if (numBlendedNodes < KYR_MAX_DRAWN)
        blendedNodes[numBlendedNodes++] = *node;
      else
        ++droppedNodes;
    }
  }
  // Children receive this node's matrix even when its type did not update the matrix this frame.
  for (int i = 0; i < node->numChildren; ++i) kyr_renderNode(node->children[i], &node->matrix);
}

// ---- drawing ----------------------------------------------------------------------------------

void kyr_recalculateEnvMap(nodet* node) {
  objectt* obj = static_cast<objectt*>(node->object.get());
  // Without normals (their allocation failed) or texture coordinates there is nothing to write.
  if (!obj || !obj->vnormals || !obj->tverts) return;
  const math_Interfacet* math = interfaces.math;
  matrixt c, e;
  // The view matrix comes from the renderer, so it reflects the last SetCamera.
  interfaces.kyr->GetCameraMatrix(c.m);
  pointt v = {c.m[12], c.m[13], c.m[14]};
  math->vNormalise(&v);
  c.m[0] = v.x;
  c.m[4] = v.y;
  c.m[8] = v.z;
  math->mMulMatrix4x4(&c, &node->matrix, &e);
  const int32_t* faces = obj->faces;
  // With no separate texture faces, the vertex indices also index the texture coordinates.
  const int32_t* tfaces = obj->tfaces ? obj->tfaces.get() : faces;
  const pointt* vnormals = obj->vnormals;
  float* tverts = obj->tverts;
  for (int f = 0; f < obj->numFaces; ++f)
    for (int k = 0; k < 3; ++k) {
      pointt n = vnormals[faces[3 * f + k]];
      math->vVectTrans(&n, &e);
      float* uv = tverts + 2 * tfaces[3 * f + k];
      // The transformed normal is mapped from -1..1 to 0..1: n.x 0.6 gives u 0.8, and n.y -1 gives
      // v 0.
      uv[0] = (n.x + 1.0f) / 2.0f;
      uv[1] = (n.y + 1.0f) / 2.0f;
    }
}

static materialt* nodeMaterial(const objectt* obj) {
  // A null object, a scene without materials, or an index outside 0..numMaterials-1 all give no
  // material.
  if (!obj || !currentScene->materials || obj->material < 0 || obj->material >= currentScene->numMaterials)
    return nullptr;
  return currentScene->materials[obj->material];
}

static void kyr_renderNodeObject(nodet* node) {
  const renderert* r = interfaces.kyr;
  materialt* material = nodeMaterial(static_cast<const objectt*>(node->object.get()));
  texturet* t0 = material && material->numTextures >= 1 ? material->textures[0].get() : nullptr;
  texturet* t1 = material && material->numTextures >= 2 ? material->textures[1].get() : nullptr;
  // uploaded is set only when this call built a new image for texture 0, either a video frame or a
  // still image given an alpha mask.
  bool uploaded = false;
  if (t0) {
    if (t0->flags & TEXTURE_VIDEO) {
      imaget* frame = kyr_advanceVideo(t0);
      // The texture's image is replaced by the new frame even when that is null, and then the mask
      // step below is skipped.
      t0->image = frame;
      if (!t1 && frame) {
        // A lone video texture gets a fully opaque alpha channel before upload.
        interfaces.image->addAlpha(frame, 0xFF);
        uploaded = true;
      }
    }
    if (t1 && t0->image) {
      if (t1->flags & TEXTURE_VIDEO) {
        if (imaget* mask = kyr_advanceVideo(t1)) {
          // A video second texture becomes the alpha mask of the first; when no new mask frame
          // comes, nothing is uploaded from this branch.
          interfaces.image->image2Alpha(t0->image, mask);
          uploaded = true;
        }
      } else if ((t0->flags & TEXTURE_VIDEO) && t1->image) {
        interfaces.image->image2Alpha(t0->image, t1->image);
        uploaded = true;
      }
    }
    if (uploaded) {
      r->AddTexture(t0->image, 0);
      // AddTexture writes the new handle into the image, and it is copied to the texture record,
      // where RenderObject reads it.
      t0->handle = t0->image->texture;
    }
  }
  // The env-map coordinates are rewritten before each draw, from this node's current matrix.
  if (node->flags & NODE_ENVMAP) kyr_recalculateEnvMap(node);
  r->RenderObject(node, currentScene);
  // A texture uploaded here lives for this one draw only.
  if (uploaded) r->DeleteTexture(t0->image);
}

// Back to front: ascending camera-space depth, equal depths in list order (what the bubble
// sort the format was made for gives), in O(n log n). A depth that is not a number sorts last.
static void kyr_showBlendedNodes() {
  matrixt c;
  interfaces.math->cameraMatrix(currentCamera, &c);
  for (int i = 0; i < numBlendedNodes; ++i) {
    pointt p = blendedNodes[i].position;
    interfaces.math->vPointTrans(&p, &c);
    // NaN is turned into infinity so the comparison stays a strict ordering and such nodes sort
    // after every number.
    sortDepth[i] = std::isnan(p.z) ? INFINITY : p.z;
    sortIndex[i] = i;
  }
  // stable_sort keeps list order among equal depths.
  std::stable_sort(sortIndex, sortIndex + numBlendedNodes, [](int a, int b) { return sortDepth[a] < sortDepth[b]; });
  for (int i = 0; i < numBlendedNodes; ++i) kyr_renderNodeObject(&blendedNodes[sortIndex[i]]);
  numBlendedNodes = 0;
}

void kyr_showScene(scenet* scene) {
  // A start time of -1 marks a scene not yet shown; its first show sets it to now, so scene time
  // starts at frameOffset.
  if (scene->startTime == -1.0f) scene->startTime = interfaces.time;
  currentScene = scene;
  // Example: 2 seconds since start gives 60, and length 16000 gives 100; fmod(60, 100) is 60. With
  // speed 1 and frameOffset 0, sceneTime is 60, and it wraps back to 0 at 100.
  sceneTime = static_cast<float>(std::fmod((interfaces.time - scene->startTime) * 30, scene->length * 0.00625) *
                                     scene->speed + scene->frameOffset);
  droppedNodes = 0;
  const int camera = kyr_getCameraNum(scene->camera);
  // With no camera of the scene's camera name, nothing is drawn and no light is touched.
  if (camera == -1) return;
  kyr_setCamera(camera);
  // Without a camera record nothing has set the view this scene is sorted for.
  if (!currentCamera) return;
  sceneListst* lists = scene->lists;
  // Light n is the scene's nth light node, so renderer slots follow list order.
  for (int n = 0; n < lists->numLights; ++n)
    interfaces.kyr->SetLight(static_cast<lightt*>(lists->lights[n]->object.get()), n);
  nodet* root = scene->root;
  // The root is not transformed itself; each child starts with no parent matrix.
  for (int i = 0; i < root->numChildren; ++i) kyr_renderNode(root->children[i], nullptr);
  kyr_showBlendedNodes();
  // All lights are switched off after the frame, so later drawing is unlit.
  interfaces.kyr->SetLight(nullptr, -1);
  // At most one warning is logged per frame, however many nodes were dropped.
  if (droppedNodes) interfaces.log->addLine("warning: more mesh nodes than the scene engine draws per frame\n");
}
