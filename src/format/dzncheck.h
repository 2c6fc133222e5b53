// Checks of a DZN document before the player uses it in place. The player follows the
// document's pointers every frame without looking, so every pointer it follows, every count
// and every list is placed once here, and a byte may belong to one kind of record field only;
// then every character a display list names must be held by the document (a shape placement
// a shape, a sprite placement a sprite), no sprite may contain itself or nest deeper than
// DZN_MAX_NESTING, a sprite update (id -1) must find a sprite at its depth, and one frame may
// not cost more than DZN_MAX_VISITS timeline visits. (A shape whose bitmap is missing is no
// fault: it draws nothing, and preparation logs it.)
//
// One checker for everyone: the player refuses a document on the first fault with its
// message, the inspector prints every fault and the compiler refuses to write a document
// with any. Dependency-free: it reads bytes and never follows a pointer through the arena.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum {
  DZN_MAX_NESTING = 64,     // timelines placing timelines, counted from the one played
  DZN_MAX_VISITS = 100000,  // timeline visits of one playback pass over the main timeline
  DZN_SURFACE_ARGUMENT_MAX = 79,  // characters of a surface name's file or camera argument
};

// One fault: where ("main timeline, frame 3, command 2", "timeline 4 (sprite 12)",
// "shape 2 (character 7)", "bitmap 1"; empty for the document as a whole) and what ("the
// command list runs in a cycle").
struct dzn_fault {
  std::string place;
  std::string text;
  bool bare = false;  // the player shows the text alone, not as a refusal naming the file
};

// "place: text", or the text alone when there is no place.
std::string dzn_faultText(const dzn_fault& fault);

// Where a command sits: "main timeline" or "timeline 4 (sprite 12)" (`spriteId` is the
// timeline's character ID), then ", frame 3" and ", command 2" unless they are -1.
std::string dzn_commandPlace(int movie, int32_t spriteId, int frame, int command);

// Checks a relocated document: `size` payload bytes at `payload` whose pointer fields hold
// `base` plus the payload offset they point at (0: null). The checks run in the order the
// player meets them (structure, the characters the display lists name, the timelines) and stop after `maxFaults` faults; what a failed check would have to
// follow is not followed, and when the structure fails nothing after it is checked, so the
// first fault is always the one the player refuses the document with.
std::vector<dzn_fault> dzn_checkDocument(const uint8_t* payload, uint32_t size, uint32_t base,
                                         size_t maxFaults = 64);

// The whole road for tools (inspector, compiler self-check): the magic, the container and the
// document of a file's bytes, relocated on a copy. A document is checked at two bases far
// apart, so that one whose verdict depends on where the player happens to load it (a pointer
// field without a relocation entry, a number field with one) is refused as well. Appends the
// faults; true when there are none.
bool dzn_checkFile(const uint8_t* file, size_t size, std::vector<dzn_fault>* faults, size_t maxFaults = 64);

// A surface's instance name, "video(file,N)" or "scene(file,camera,start,N)" (the name begins
// with one of the two): 1 when every comma and the closing parenthesis are there and the file
// and camera arguments have at most DZN_SURFACE_ARGUMENT_MAX characters; else 0 with the
// fault in `why`. The characters themselves are not judged: the player reads any.
int dzn_checkSurfaceName(const char* name, char* why, size_t whySize);
