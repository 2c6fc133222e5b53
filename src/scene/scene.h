// The 3D scene engine: loading a scene file (checked, relocated and used in place),
// preparing it once (textures, vertex normals, renderer objects) and drawing one frame of its
// animation through the renderer in interfaces.kyr. It has no table: the DZN player, the
// tracer and the tests call kyr_loadKyr, kyr_initScene and kyr_showScene directly.
#pragma once
#include <cstdint>

#include "format/kyr.h"

// Reads `kyrfile` from the data directory, checks the container and the whole scene
// (format/kyrcheck.h), relocates it, fixes up the three list arrays and returns the scene
// record of the loaded block. Unreadable file, failed allocation, wrong magic or a damaged
// scene end the program through error_fatal ("KYR error: <file>: <place>: <fault>").
scenet* kyr_loadKyr(const char* kyrfile);

// Prepares a loaded scene once: every material's textures (still images uploaded, a second
// texture merged into the first's alpha, video textures opened), vertex normals for meshes
// without them, and addObject for every mesh node. Allocation failures are reported with
// error_fail and the texture or mesh concerned is left as it is.
void kyr_initScene(scenet* scene);

// Draws the frame of interfaces.time into the current viewport: scene time, camera, lights,
// node transforms, mesh nodes back to front, lights off. A camera name that matches no camera
// draws nothing. At most KYR_MAX_DRAWN mesh nodes are drawn per call; kyr_droppedNodes()
// counts the ones left out by the last call.
void kyr_showScene(scenet* scene);

// Pieces of the above, for tests and tools.
int kyr_getNodeTransform(nodet* node, const matrixt* parentMatrix, matrixt* outMatrix);
int kyr_getCameraNum(const char* name);   // index in currentScene's camera list, or -1
void kyr_setCamera(int index);            // evaluates the camera's tracks, SetCamera
int kyr_getFloat(trackt* track, float* out);
int kyr_getPosition(trackt* track, pointt* out);
int kyr_getRotation(trackt* track, quatert* out);
void kyr_generateSceneVertexNormals(scenet* scene);
void kyr_recalculateEnvMap(nodet* node);
// Texture names: the part after the last backslash; the type (1 still image, 2 video, whose
// first extension is rewritten in place to "dv").
char* kyr_getFileName(char* path);
int kyr_getTextureType(char* name);
// Engine state of the last kyr_showScene: its scene time, and mesh nodes not drawn because
// the deferred list was full.
float kyr_sceneTime();
int kyr_droppedNodes();
// The scene kyr_showScene draws from now on (kyr_showScene sets it itself; tests of the
// pieces set it directly).
void kyr_setCurrentScene(scenet* scene);
