// What the player's own files share and nobody else sees: the registry of loaded documents
// and the refusal of a damaged one.
#pragma once
#include <cstdint>
#include <vector>

#include "format/dzncheck.h"
#include "player/dzn.h"

// A loaded document: the payload's extent (the checks run against it) and the file name (for
// messages).
enum { ZINTRA_DOCUMENT_NAME = 64 };
struct zintra_documentt {
  designt* design;
  uint32_t payloadSize;
  int prepared;
  char name[ZINTRA_DOCUMENT_NAME];
};

// The registry's entry of a document loadDZN returned, or null.
zintra_documentt* zintra_findDocument(const designt* design);

// Ends the program: "Zintra error: <name>: <text>".
[[noreturn]] void zintra_refuse(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Refuses the document on the checker's first fault, if it found one.
void zintra_refuseOnFault(const char* name, std::vector<dzn_fault> faults);
