// Checks of a 3D scene file before the engine uses it in place. The engine follows the
// scene's pointers and indices every frame without looking, so every pointer it follows is
// placed once here: inside the payload, aligned, its array fitting, counts not negative,
// strings ending, the node tree free of cycles and shared children and at most KYR_MAX_DEPTH
// deep, face and texture-face indices inside their arrays, key types and counts fitting each
// track's role. Every byte belongs to one kind of record (records of one kind may be shared,
// never shifted against each other), so what the engine writes at run time (matrices,
// tangents, handles, texture coordinates) can never land on a pointer, a count or an index
// that was checked. Dependency-free: it reads bytes and never dereferences
// a pointer field through the arena.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One fault: where (e.g. "nodes[3].children[1]", "objects[0].faces[17]", "scene.lists") and
// what (e.g. "points outside the payload (offset 0x1234, 600 bytes)").
struct kyr_fault {
  std::string place;
  std::string text;
};

// "place: text".
std::string kyr_faultText(const kyr_fault& fault);

// The loader's own fix-up of the three list arrays of a relocated payload (`size` bytes at
// `payload`, relocated by adding `base` to every listed pointer field, so a pointer value p
// means payload offset p - base). Their elements are stored as payload offsets without
// relocation entries; this adds `base` to cameras[i], objects[i], lights[i] in that order. It
// first checks the scene record, the lists record and the three arrays' extents; when they
// fail it appends the faults, changes nothing and returns false. Elements themselves are
// checked afterwards by kyr_checkScene.
bool kyr_fixLists(uint8_t* payload, uint32_t size, uint32_t base, std::vector<kyr_fault>* faults);

// Checks a relocated payload whose lists have been fixed. Returns the faults found (empty:
// the engine may use the scene), at most `maxFaults` of them; a pointer that fails is not
// followed, so one damage gives one fault. `payload` must be 4-byte aligned, base a multiple
// of 4 and not 0.
std::vector<kyr_fault> kyr_checkScene(const uint8_t* payload, uint32_t size, uint32_t base,
                                      size_t maxFaults = 64);

// The whole road for tools (inspector, compiler self-check): magic, container, list fix-up
// and scene check of a file's bytes, on a copy relocated to a fixed base. Appends the faults;
// true when there are none. The container's faults come with the place "container".
bool kyr_checkFile(const uint8_t* file, size_t size, std::vector<kyr_fault>* faults,
                   size_t maxFaults = 64);
