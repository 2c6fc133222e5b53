// The program's table of its own routines, built after linking from the linker's symbols and
// kept beside the executable ("<program>.dbg"), little-endian:
//   0 build number (SYMTAB_BUILD)   4 A = size of the address block   8 C = class-name block
//   12 F = routine-name block       16 S = number of code ranges
//   20 base address (first routine), then one length per routine in address order, 7 bits a
//      byte, most significant group first, bit 7 set on all but the last byte of each length
//   20 + A class names, NUL-terminated      20 + A + C routine names, NUL-terminated
//   20 + A + C + F  S × (start, length) code ranges
// Addresses are link-time ones; the program's load address is added when reading.
// A routine name whose first byte is below 32 belongs to class (b0 - 1) * 128 + (b1 - 1); the
// next byte is 1 for a constructor, 2 for a destructor, another value below 32 for a special
// member, else the member name begins there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Shared by the table and the handler: a table of another build is not used.
enum { SYMTAB_BUILD = 13720 };

struct crash_symtabt {
  uint32_t build;               // 0 when no table is loaded
  uint32_t base;
  const uint8_t* lengths;
  const uint8_t* lengthsEnd;
  const char* classNames;
  const char* classEnd;
  const char* routineNames;
  const char* routineEnd;
  uint32_t numRanges;
  const uint8_t* ranges;
  uint64_t bias;                // load address added to the table's addresses
};

// Computes the block pointers from the header. False (and build 0) when the sizes do not fit
// in `size` bytes; a table of another build loads (its build is what the report names).
bool InitDBG(crash_symtabt* table, const void* data, size_t size, uint64_t bias);
// The k-th NUL-terminated name of a block, null past its end.
const char* GetNameFromHeap(const char* block, const char* end, int k);
// The printable form of a routine's stored name: class, "::", "~" or nothing, name.
void crash_routineName(const crash_symtabt* table, const char* stored, char* out, size_t size);
// Writes the name of the routine that starts exactly at `address`; otherwise an empty string
// and false.
bool GetRoutineByAddr(const crash_symtabt* table, uint64_t address, char* out, size_t size);
// Writes the name of the routine `address` lies in; false (empty string) when none.
bool crash_routineContaining(const crash_symtabt* table, uint64_t address, char* out,
                             size_t size);
// Whether `address` lies in one of the table's code ranges.
bool crash_inCodeRanges(const crash_symtabt* table, uint64_t address);

// ---- writing (the build step and tests) ----------------------------------------------------
struct crash_routinet {
  uint32_t address;   // link-time start
  std::string name;   // qualified name without parameters ("List::~List", "main")
};
// Builds a table: routines sorted by address (duplicates dropped), each as long as the
// distance to the next one; the last runs to the end of its code range. Class names are
// split off at the last "::" (outside template brackets) while class indexes fit the format.
std::vector<uint8_t> crash_writeSymtab(std::vector<crash_routinet> routines,
                                       const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                       uint32_t build = SYMTAB_BUILD);
// A demangled C++ name without return type and parameter list ("ns::A<int>::f").
std::string crash_plainName(const std::string& demangled);
