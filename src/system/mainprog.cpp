// Main program and scene loop. The music's playback position is the only clock: the frame
// shown is the scene's stream time times 25, so the show keeps in step at any frame rate.
#include "system/mainprog.h"

#include <cstdio>

#include "core/interfaces.h"
#include "menu/menu.h"
#include "platform/platform.h"
#include "player/zintra.h"
#include "render/renderer.h"
#include "sound/ssab.h"
#include "sound/vorbis.h"
#include "system/startup.h"
#include "video/video.h"

// Turns the scene's stream time into the frame number showDZN draws: 2.0 seconds into a scene is
// frame 50.
static const double FRAMES_PER_SECOND = 25.0;
static const int HEAP_SIZE = 128000000;

designt* design1;
designt* design2;
designt* design3;
vorbis_streamt* oggStream;
ssab_streamt* soundStream;

static interfacest* demoSystem;
static systemParamst params;
static int fileParamWord;  // handed to the file system, which never reads it

// Each document is loaded and then prepared before the scene loop ever shows it.
static designt* loadScene(const char* name) {
  designt* d = interfaces.zintra->loadDZN(name);
  interfaces.zintra->prepareDZN(d);
  return d;
}

void main_initScene1() { design1 = loadScene("scene1.dzn"); }
void main_initScene2() { design2 = loadScene("scene2.dzn"); }
void main_initScene3() { design3 = loadScene("scene3.dzn"); }

void main_playScene(designt* design) {
  // The music's position on entry: scene time counts from zero here while the music runs on across
  // all three scenes.
  float sceneStart = static_cast<float>(interfaces.ssab->getStreamTime(soundStream));
  interfaces.time = 0.0f;
  if (interfaces.video->done()) return;
  // The loop ends on Escape, when showDZN returns 1, or once the window's quit flag is set.
  for (;;) {
    if (plat_getAsyncKeyState(VK_ESCAPE)) return;
    interfaces.kyr->ClearBuffer();
    if (interfaces.zintra->showDZN(design, static_cast<float>(interfaces.time * FRAMES_PER_SECOND)) == 1)
      return;
    interfaces.video->showFrame();
    // Read after presenting: if the music stood at 61.3 s on entry and now stands at 63.3 s, the
    // next frame is 2.0 * 25 = 50.
    interfaces.time = static_cast<float>(interfaces.ssab->getStreamTime(soundStream) - sceneStart);
    if (interfaces.video->done()) return;
  }
}

void main_scene1() { main_playScene(design1); }
void main_scene2() { main_playScene(design2); }
void main_scene3() { main_playScene(design3); }

void main_playShow() {
  const main_modet fixed = {640, 480, 1, 32};
  main_playShowIn(&fixed);
}

void main_playShowIn(const main_modet* mode) {
  interfaces.video->setMode(mode->width, mode->height, 32, mode->fullscreen, mode->renderer);
  interfaces.video->setCaption("VELSPIRE");
  main_initScene1();
  main_initScene2();
  main_initScene3();
  // All three documents are loaded before the music starts, so loading time never counts on the
  // clock.
  oggStream = interfaces.vorbis->initStream("velspire.ogg");
  soundStream = interfaces.ssab->startStream(oggStream);
  main_scene1();
  main_scene2();
  main_scene3();
  interfaces.ssab->stopStream(soundStream);
  // The stream is closed only after the sound output has stopped reading it.
  interfaces.vorbis->closeStream(oggStream);
}

int main_usableRenderer(int renderer) {
  int count;
  const kyr_renderert* list = kyr_renderers(&count);
  // This is the same list and lookup kyr_loadRenderer uses, so a number returned here is one
  // setMode will select.
  if (kyr_findRenderer(list, count, renderer)) return renderer;
  const char* name = renderer == 48 ? "software" : renderer == 16 ? "Direct3D 8" : "unknown";
  char text[200];
  std::snprintf(text, sizeof text,
                "The %s renderer (%d) is not available on this system: the show starts with the "
                "OpenGL renderer instead.\n",
                name, renderer);
  plat_messageBox("VELSPIRE", text);
  return 32;
}

int main_runWithMenu() {
  // initSystem reads both fields, so they are filled first.
  params.heapSize = HEAP_SIZE;
  params.fileParam = &fileParamWord;
  demoSystem = initSystem(&params);
  menu_settingst settings = {};
  menu_initMenu(&settings);
  main_modet mode = {settings.width, settings.height, settings.fullscreen,
                     main_usableRenderer(settings.renderer)};
  main_playShowIn(&mode);
  freeSystem();
  return 0;
}

int main_run() {
  params.heapSize = HEAP_SIZE;
  params.fileParam = &fileParamWord;
  demoSystem = initSystem(&params);
  main_playShow();
  freeSystem();
  return 0;
}
