// Key state for the main program's Escape query, fed by a watch on SDL's event queue.
#include <SDL.h>

#include <cstring>

#include "platform/platform.h"

// ---- keys ----------------------------------------------------------------------------------

static bool g_keyDown[256];
static bool g_keyPressed[256];
static bool g_keyWatch = false;

void plat_keyEvent(int vk, bool down) {
  if (vk < 0 || vk > 255) return;
  if (down && !g_keyDown[vk]) g_keyPressed[vk] = true;
  g_keyDown[vk] = down;
}

void plat_resetKeys() {
  std::memset(g_keyDown, 0, sizeof g_keyDown);
  std::memset(g_keyPressed, 0, sizeof g_keyPressed);
}

static int vkFromScancode(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_RETURN: return 0x0D;
    case SDL_SCANCODE_SPACE: return 0x20;
    default: return -1;
  }
}

// Sees every key event as it enters SDL's queue, so key state is current even though the
// window's messages are handled one per frame.
static int SDLCALL keyWatch(void*, SDL_Event* e) {
  if ((e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) && !e->key.repeat)
    plat_keyEvent(vkFromScancode(e->key.keysym.scancode), e->type == SDL_KEYDOWN);
  return 1;
}

void plat_watchKeys() {
  if (g_keyWatch || !SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_AddEventWatch(keyWatch, nullptr);
  g_keyWatch = true;
}

int16_t plat_getAsyncKeyState(int vk) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    plat_watchKeys();
    SDL_PumpEvents();
  }
  if (vk < 0 || vk > 255) return 0;
  int16_t r = 0;
  if (g_keyDown[vk]) r |= static_cast<int16_t>(0x8000);
  if (g_keyPressed[vk]) r |= 1;
  g_keyPressed[vk] = false;
  return r;
}

