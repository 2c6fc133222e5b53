// Disassembly of the crash window with Zydis, printed in the report's conventions: mnemonic,
// a tab, operands; hexadecimal immediates padded to their size without prefix; 8-bit
// displacements in signed decimal, wider ones as "0...h"; absolute addresses as "0...h"
// inside brackets; "???" for bytes that do not decode. Decoding and formatting use no heap.
#include "crash/disasm.h"

#include <Zydis/Zydis.h>

#include <cstring>

#include "crash/crashint.h"

// Worked: fault 0x401237 rounds to 0x401220, so the window starts at 0x4011a0 and the fault sits
// 151 bytes into the 256-byte window; any unclamped fault lands 128 to 159 bytes in.
uint64_t crash_windowStart(uint64_t fault) {
  uint64_t rounded = fault & ~(uint64_t)31;
  return rounded <= 128 ? 0 : rounded - 128;
}

// Appends a text as one token of `type` to the formatter's buffer.
static ZyanStatus appendText(ZydisFormatterBuffer* buffer, ZyanU8 type, const char* text) {
  // Opens a new token of `type`, then appends the text to the buffer's string; any failing step
  // hands its status back to the formatter.
  ZYAN_CHECK(ZydisFormatterBufferAppend(buffer, type));
  ZyanString* string;
  ZYAN_CHECK(ZydisFormatterBufferGetString(buffer, &string));
  ZyanStringView view;
  ZYAN_CHECK(ZyanStringViewInsideBuffer(&view, text));
  return ZyanStringAppend(string, &view);
}

static ZyanStatus printDisp(const ZydisFormatter*, ZydisFormatterBuffer* buffer,
                            ZydisFormatterContext* context) {
  int64_t v = context->operand->mem.disp.value;
  // A zero displacement prints nothing, giving "[rax]" rather than "[rax+0]".
  if (v == 0) return ZYAN_STATUS_SUCCESS;
  char text[40];
  // 8-bit displacements print signed decimal, e.g. "-8" or "+16"; wider ones print a sign, a
  // leading 0 and hex with 'h', e.g. 0x1234 as "+01234h".
  if (context->instruction->raw.disp.size == 8) {
    crash_format(text, sizeof text, "%+d", (int)v);
  } else {
    // The magnitude is taken in unsigned arithmetic so the most negative displacement stays exact.
    uint64_t magnitude = v < 0 ? 0ull - (uint64_t)v : (uint64_t)v;
    crash_format(text, sizeof text, "%c0%lxh", v < 0 ? '-' : '+', (unsigned long)magnitude);
  }
  return appendText(buffer, ZYDIS_TOKEN_DISPLACEMENT, text);
}

// Immediates in hexadecimal as wide as they are encoded ("%02x", "%04x", "%08lx").
static ZyanStatus printImm(const ZydisFormatter*, ZydisFormatterBuffer* buffer,
                           ZydisFormatterContext* context) {
  const ZydisDecodedInstruction* insn = context->instruction;
  int index = 0;  // the second immediate operand (enter, extrq) has its own encoding
  for (const ZydisDecodedOperand* o = context->operands; o < context->operand; o++)
    if (o->type == ZYDIS_OPERAND_TYPE_IMMEDIATE) index = 1;
  // raw.imm size is the encoded width in bits; when it is 0 the operand's size is used, and
  // anything outside 1..64 becomes 64.
  int bits = insn->raw.imm[index].size ? insn->raw.imm[index].size : context->operand->size;
  if (bits <= 0 || bits > 64) bits = 64;
  uint64_t v = context->operand->imm.value.u;
  // Masking undoes sign extension: an imm8 of -1, decoded as all ones, prints as "ff" rather than
  // sixteen f's.
  if (bits < 64) v &= (1ull << bits) - 1;
  char text[40];
  if (bits > 32)
    crash_format(text, sizeof text, "%016lx", (unsigned long)v);
  else if (bits > 16)
    crash_format(text, sizeof text, "%08lx", (unsigned long)v);
  else
    crash_format(text, sizeof text, bits > 8 ? "%04x" : "%02x", (unsigned)v);
  return appendText(buffer, ZYDIS_TOKEN_IMMEDIATE, text);
}

static ZyanStatus printAddressAbs(const ZydisFormatter*, ZydisFormatterBuffer* buffer,
                                  ZydisFormatterContext* context) {
  ZyanU64 address = 0;
  // The target of a relative branch or a RIP-relative operand, worked out from the instruction's
  // run-time address.
  ZYAN_CHECK(ZydisCalcAbsoluteAddress(context->instruction, context->operand,
                                      context->runtime_address, &address));
  bool wide = context->instruction->machine_mode == ZYDIS_MACHINE_MODE_LONG_64;
  char text[40];
  if (!wide) address &= 0xFFFFFFFFu;
  // Memory operands get the bracketed "0...h" form and branch targets plain hex: 16 digits in
  // 64-bit code, or 8 in 32-bit code after the address is cut to 32 bits.
  if (context->operand->type == ZYDIS_OPERAND_TYPE_MEMORY)
    crash_format(text, sizeof text, wide ? "0%016lxh" : "0%08lxh", (unsigned long)address);
  else
    crash_format(text, sizeof text, wide ? "%016lx" : "%08lx", (unsigned long)address);
  return appendText(buffer, ZYDIS_TOKEN_ADDRESS_ABS, text);
}

namespace {
// Both decoders and one formatter, set up once by prepare and shared by every call; disasm_inst
// picks the decoder per call.
struct disassemblert {
  ZydisDecoder decoder64, decoder32;
  ZydisFormatter formatter;
  bool ready = false;
};
}  // namespace

static disassemblert g_dis;

static void prepare() {
  if (g_dis.ready) return;
  ZydisDecoderInit(&g_dis.decoder64, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
  ZydisDecoderInit(&g_dis.decoder32, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisFormatter* f = &g_dis.formatter;
  ZydisFormatterInit(f, ZYDIS_FORMATTER_STYLE_INTEL);
  // No prefix, no suffix, lowercase: the hooks below add their own "0" and "h" where the report
  // wants them.
  ZydisFormatterSetProperty(f, ZYDIS_FORMATTER_PROP_HEX_PREFIX, 0);
  ZydisFormatterSetProperty(f, ZYDIS_FORMATTER_PROP_HEX_SUFFIX, 0);
  ZydisFormatterSetProperty(f, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
  const void* hook = reinterpret_cast<const void*>(&printDisp);
  // SetHook swaps through the pointer: it takes the new function and writes back the one it
  // replaces, so `hook` is reloaded before each call.
  ZydisFormatterSetHook(f, ZYDIS_FORMATTER_FUNC_PRINT_DISP, &hook);
  hook = reinterpret_cast<const void*>(&printImm);
  ZydisFormatterSetHook(f, ZYDIS_FORMATTER_FUNC_PRINT_IMM, &hook);
  hook = reinterpret_cast<const void*>(&printAddressAbs);
  ZydisFormatterSetHook(f, ZYDIS_FORMATTER_FUNC_PRINT_ADDRESS_ABS, &hook);
  g_dis.ready = true;
}

void disasm_prepare() {
  prepare();
  // One decode and format now resolves every library entry point the handler will call.
  static const uint8_t sample[16] = {0x48, 0x8B, 0x44, 0x24, 0x10, 0xC3};
  char line[128];
  // The 64-bit decoder runs on the whole array and the 32-bit one on a single byte of it, so both
  // decoders and the formatter have run once outside any signal.
  disasm_inst(sample, sizeof sample, 0x1000, line, sizeof line, false);
  disasm_inst(sample + 5, 1, 0x1000, line, sizeof line, true);
}

const uint8_t* disasm_inst(const uint8_t* code, size_t available, int64_t bytesToAddress,
                           char* out, size_t outSize, bool is32) {
  // Cheap after the first call, and it lets disasm_inst work even when disasm_prepare was never
  // called.
  prepare();
  if (outSize) out[0] = 0;
  // Nothing to decode: code is returned unchanged, so a caller looping on the result must stop by
  // itself.
  if (available == 0) return code;
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  const ZydisDecoder* d = is32 ? &g_dis.decoder32 : &g_dis.decoder64;
  // Branch targets and RIP-relative operands are computed from the process address of these bytes,
  // not from the buffer's address.
  uint64_t address = (uint64_t)((int64_t)(uintptr_t)code + bytesToAddress);
  if (is32) address &= 0xFFFFFFFFu;
  if (ZYAN_FAILED(ZydisDecoderDecodeFull(d, code, available, &insn, operands))) {
    crash_format(out, outSize, "???");
    return code + 1;
  }
  char buffer[256];
  const ZydisFormatterToken* token;
  if (ZYAN_FAILED(ZydisFormatterTokenizeInstruction(&g_dis.formatter, &insn, operands,
                                                    insn.operand_count_visible, buffer,
                                                    sizeof buffer, address, &token, nullptr))) {
    crash_format(out, outSize, "???");
    // An instruction that decodes but fails to format still advances by its full length.
    return code + insn.length;
  }
  // Token by token, so that the blank after the mnemonic becomes the tab.
  size_t n = 0;
  bool afterMnemonic = false, tabbed = false;
  // Copies as much as fits, always keeping one byte for the NUL.
  auto put = [&](const char* s) {
    while (*s && n + 1 < outSize) out[n++] = *s++;
  };
  do {
    ZydisTokenType type;
    ZyanConstCharPointer value;
    if (ZYAN_FAILED(ZydisFormatterTokenGetValue(token, &type, &value))) break;
    // Only the first blank after the mnemonic becomes the tab; a prefix such as lock is a token of
    // its own, so the blank after it stays a blank.
    if (afterMnemonic && type == ZYDIS_TOKEN_WHITESPACE && !tabbed) {
      put("\t");
      tabbed = true;
    } else {
      put(value);
    }
    afterMnemonic = type == ZYDIS_TOKEN_MNEMONIC;
  } while (ZYAN_SUCCESS(ZydisFormatterTokenNext(&token)));
  // An instruction without operands still ends in a tab, e.g. "ret\t", so every line has the same
  // shape.
  if (!tabbed) put("\t");
  if (outSize) out[n < outSize ? n : outSize - 1] = 0;
  return code + insn.length;
}

void CodeDisassemblyWindow::read(uint64_t fault, bool code32) {
  // Zeroing the whole buffer also clears the 16 spare bytes past the window that decoding may run
  // into.
  std::memset(codeBytes, 0, sizeof codeBytes);
  baseAddress = crash_windowStart(fault);
  if (!crash_readMemory(baseAddress, codeBytes, CODE_LENGTH)) {
    // When the single read fails, each of the eight 32-byte pieces is tried alone; a failed read
    // promises nothing in its bytes, so they are zeroed again.
    for (int piece = 0; piece < CODE_LENGTH / 32; piece++)
      if (!crash_readMemory(baseAddress + 32 * piece, codeBytes + 32 * piece, 32))
        std::memset(codeBytes + 32 * piece, 0, 32);
  }
  // Buffer pointer plus this gives the process address; it holds only while this object stays
  // where it is.
  bytesToAddress = (int64_t)baseAddress - (int64_t)(uintptr_t)codeBytes;
  codeLength = CODE_LENGTH;
  faultAddress = fault;
  is32 = code32;
  // instrCount is reset, so parse must run before getInstruction or faultIndex.
  instrCount = 0;
}

void CodeDisassemblyWindow::setBytes(const uint8_t* bytes, uint64_t fault, bool code32) {
  std::memset(codeBytes, 0, sizeof codeBytes);
  // Exactly CODE_LENGTH bytes are copied, so the caller must supply 256.
  std::memcpy(codeBytes, bytes, CODE_LENGTH);
  baseAddress = crash_windowStart(fault);
  bytesToAddress = (int64_t)baseAddress - (int64_t)(uintptr_t)codeBytes;
  codeLength = CODE_LENGTH;
  faultAddress = fault;
  is32 = code32;
  instrCount = 0;
}

void CodeDisassemblyWindow::parse() {
  instrCount = 0;
  const uint8_t* p = codeBytes;
  const uint8_t* end = codeBytes + codeLength;
  char scratch[256];
  while (p < end && instrCount < MAX_INSTRUCTIONS) {
    // Each step advances at least one byte, so with this window at most 256 starts are recorded
    // and the 1024 cap is never reached.
    instrStarts[instrCount++] = p;
    // Decoding may read past the 256 bytes into the zeroed tail, up to BUFFER_LENGTH, so an
    // instruction that begins near the end still decodes.
    p = disasm_inst(p, (size_t)(codeBytes + BUFFER_LENGTH - p), bytesToAddress, scratch,
                    sizeof scratch, is32);
  }
}

int CodeDisassemblyWindow::getInstruction(char* out, size_t size, int index) const {
  if (index < 0 || index >= instrCount) {
    if (size) out[0] = 0;
    return 0;
  }
  const uint8_t* p = instrStarts[index];
  // Decodes again from the stored start rather than keeping text, giving the same output as during
  // parse.
  disasm_inst(p, (size_t)(codeBytes + BUFFER_LENGTH - p), bytesToAddress, out, size, is32);
  return index + 1;
}

int CodeDisassemblyWindow::faultIndex() const {
  for (int i = 0; i < instrCount; i++) {
    uint64_t start = addressOf(i);
    // The last instruction's range ends at the window's end; a fault inside a multi-byte
    // instruction maps to that instruction.
    uint64_t next = i + 1 < instrCount ? addressOf(i + 1) : baseAddress + (uint64_t)codeLength;
    if (faultAddress >= start && faultAddress < next) return i;
  }
  return -1;
}
