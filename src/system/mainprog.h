// The main program: starts the system, loads the three documents and the soundtrack, and
// plays the documents one after another on the music's clock.
#pragma once

struct designt;
struct vorbis_streamt;
struct ssab_streamt;

// The whole production: start-up, show, shutdown. Returns the process exit status.
int main_run();

// Steps between start-up and shutdown: mode and caption, loading, music, the three scenes,
// music stopped. Everything goes through `interfaces`.
void main_playShow();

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
