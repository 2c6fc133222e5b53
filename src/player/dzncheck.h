// Checks of a loaded DZN document before the player uses it in place: every pointer the
// player follows lies inside the document's payload, counts and sizes fit, command lists
// end, records do not overlap, references resolve and sprites do not contain themselves.
// A document that fails is refused with error_fatal and a message naming the file and,
// where there is one, the timeline, frame and command at fault.
#pragma once
#include <cstdint>

#include "player/dzn.h"

// Ends the program: "Zintra error: <name>: <text>".
[[noreturn]] void dzn_refuse(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where a command sits, for messages: "main timeline, frame 3, command 2" or
// "timeline 4 (sprite 12), frame 0, command 1"; frame or command -1 leaves them out.
void dzn_describe(char* out, int size, designt* design, int movie, int frame, int command);

// Structure of a relocated document whose payload (`payloadSize` bytes) starts at `design`.
// Runs before preparation writes anything.
void dzn_checkDocument(designt* design, uint32_t payloadSize, const char* name);

// After the display lists are resolved: sprites that contain themselves, nesting deeper than
// DZN_MAX_NESTING, sprite updates (id -1) at a depth where no sprite stands when the
// timeline is played from its first frame, and documents of which one frame could cost more
// than DZN_MAX_VISITS timeline visits in one playback pass. A sprite is visited once per depth
// it stands at, so sprites that place each other at many depths multiply: three levels at all
// 100 depths are a million visits per pass.
enum { DZN_MAX_NESTING = 64, DZN_MAX_VISITS = 100000 };
void dzn_checkTimelines(designt* design, const char* name);
