// The code window of a crash report and its disassembly: 256 bytes around the fault, read
// without faulting, decoded instruction by instruction.
#pragma once
#include <cstddef>
#include <cstdint>

// Disassembles the instruction at `code` (at most `available` bytes may be read) whose process
// address is code + bytesToAddress, as "mnemonic<TAB>operands" in the report's conventions,
// into out. Returns the pointer past the instruction; bytes that do not decode print "???"
// and count as one byte. `is32` decodes 32-bit code, otherwise 64-bit.
const uint8_t* disasm_inst(const uint8_t* code, size_t available, int64_t bytesToAddress,
                           char* out, size_t outSize, bool is32);

// The first address of the window around a fault: rounded down to 32, minus 128, and 0 when
// the rounded address is 128 or less.
uint64_t crash_windowStart(uint64_t faultAddress);

class CodeDisassemblyWindow {
 public:
  enum { CODE_LENGTH = 256, BUFFER_LENGTH = 272, MAX_INSTRUCTIONS = 1024 };

  uint8_t codeBytes[BUFFER_LENGTH];  // the window; the last 16 bytes stay zero
  int64_t bytesToAddress;            // buffer pointer + this = process address
  uint64_t baseAddress;
  int codeLength;
  uint64_t faultAddress;
  const uint8_t* instrStarts[MAX_INSTRUCTIONS];
  int instrCount;
  bool is32;

  // Reads the window around `fault` from this process: all 256 bytes at once, else eight
  // 32-byte pieces with the unreadable ones zeroed.
  void read(uint64_t fault, bool code32);
  // Takes the window's bytes from `bytes` instead (tests; 256 bytes).
  void setBytes(const uint8_t* bytes, uint64_t fault, bool code32);
  // Fills instrStarts by decoding from the start of the buffer until the 256 bytes or the
  // 1024 entries are used up.
  void parse();
  // Writes instruction `index`; returns the next index, or 0 when index >= instrCount.
  int getInstruction(char* out, size_t size, int index) const;
  uint64_t addressOf(int index) const {
    return (uint64_t)((int64_t)(instrStarts[index] - codeBytes) + (int64_t)baseAddress);
  }
  // The index of the instruction that contains the fault address, -1 for none.
  int faultIndex() const;
};

// Prepares the disassembler outside a signal handler (resolves the library's entry points).
void disasm_prepare();
