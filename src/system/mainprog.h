// The main program: starts the system, loads the three documents and the soundtrack, and
// plays the documents one after another on the music's clock.
#pragma once

struct designt;
struct vorbis_streamt;
struct ssab_streamt;

// The whole production: start-up, show, shutdown. Returns the process exit status.
int main_run();

// The production with the start-up menu first (velspire --menu): the show takes its mode and
// renderer from the viewer's choices.
int main_runWithMenu();

// Steps between start-up and shutdown: mode and caption, loading, music, the three scenes,
// music stopped. Everything goes through `interfaces`. main_playShow plays at 640 x 480, full
// screen, with the OpenGL renderer; main_playShowIn in the mode given.
struct main_modet {
  int width, height, fullscreen, renderer;
};
void main_playShow();
void main_playShowIn(const main_modet* mode);
// A renderer number setMode can start: `renderer` itself when a renderer table offers it, else
// 32 (OpenGL) after a message box that says so.
int main_usableRenderer(int renderer);

void main_initScene1();
void main_initScene2();
void main_initScene3();
void main_scene1();
void main_scene2();
void main_scene3();

// The loop of one scene on `design`, shared by the three scene functions.
void main_playScene(designt* design);

// Program-wide state, visible for tests.
extern designt* design1;
extern designt* design2;
extern designt* design3;
extern vorbis_streamt* oggStream;
extern ssab_streamt* soundStream;
