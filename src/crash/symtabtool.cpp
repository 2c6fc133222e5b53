// zsymtab: the build step after linking that writes a program's routine table for its crash
// reports ("<program>.dbg" beside it) from the linker's symbols in the program's ELF file.
//   zsymtab <program> [-o <table>]
#include <cxxabi.h>
#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crash/symtab.h"

static const char* VERSION = "zsymtab 1.0 (routine tables of build 13720)";

static void usage(FILE* to) {
  std::fprintf(to,
               "usage: zsymtab <program> [-o <table>]\n"
               "Writes the routine table the crash handler names a program's routines with.\n"
               "The table goes to <program>.dbg unless -o names another file.\n");
}

[[noreturn]] static void fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "zsymtab: %s: %s\n", file.c_str(), what.c_str());
  std::exit(1);
}

// Reads a T from the file image at `offset`, failing rather than reading past the end; comparing
// `offset > f.size()` first keeps `f.size() - offset` from wrapping, and memcpy lets a header sit
// at any alignment.
template <typename T>
static T at(const std::vector<char>& f, const std::string& name, uint64_t offset) {
  T v;
  if (offset > f.size() || f.size() - offset < sizeof(T))
    fail(name, "truncated at offset " + std::to_string(offset));
  std::memcpy(&v, f.data() + offset, sizeof v);
  return v;
}

// A name that __cxa_demangle rejects (a plain C name such as "main" gives a nonzero status) is
// kept as it stands; otherwise the demangled text is cut down by crash_plainName and the buffer
// __cxa_demangle allocated is freed.
static std::string demangle(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || !d) return mangled;
  std::string s = crash_plainName(d);
  std::free(d);
  return s;
}

int main(int argc, char** argv) {
  std::string input, output;
  // The first argument not starting with '-' is the program; a second one, an unknown option or a
  // trailing "-o" without a file prints usage and exits with 2.
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("%s\n", VERSION);
      return 0;
    } else if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (!a.empty() && a[0] != '-' && input.empty()) {
      input = a;
    } else {
      usage(stderr);
      return 2;
    }
  }
  if (input.empty()) {
    usage(stderr);
    return 2;
  }
  if (output.empty()) output = input + ".dbg";

  std::ifstream in(input, std::ios::binary);
  if (!in) fail(input, "cannot be opened");
  std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size check comes first so the magic and class bytes are read inside the file.
  if (f.size() < sizeof(Elf64_Ehdr) || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0)
    fail(input, "not an ELF file");
  if (f[EI_CLASS] != ELFCLASS64 || f[EI_DATA] != ELFDATA2LSB)
    fail(input, "not a 64-bit little-endian ELF file");
  Elf64_Ehdr eh = at<Elf64_Ehdr>(f, input, 0);
  // Section headers are read through at(), so a header table reaching past the file's end stops
  // the tool.
  if (eh.e_shentsize != sizeof(Elf64_Shdr)) fail(input, "unexpected section header size");
  std::vector<Elf64_Shdr> sections;
  for (int i = 0; i < eh.e_shnum; i++)
    sections.push_back(at<Elf64_Shdr>(f, input, eh.e_shoff + (uint64_t)i * sizeof(Elf64_Shdr)));

  // Code ranges are the allocated, executable, non-empty sections. The table stores 32-bit
  // addresses, so a section whose end passes 4 GiB stops the tool instead of being truncated.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const Elf64_Shdr& s : sections) {
    if (!(s.sh_flags & SHF_EXECINSTR) || !(s.sh_flags & SHF_ALLOC) || s.sh_size == 0) continue;
    if (s.sh_addr + s.sh_size > 0xFFFFFFFFull) fail(input, "code lies above 4 GiB");
    ranges.emplace_back((uint32_t)s.sh_addr, (uint32_t)s.sh_size);
  }
  auto inCode = [&](uint64_t a) {
    for (auto& r : ranges)
      if (a >= r.first && a < (uint64_t)r.first + r.second) return true;
    return false;
  };

  std::vector<crash_routinet> routines;
  // Only SHT_SYMTAB sections are read, not the dynamic symbols, so a stripped program yields no
  // routines.
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type != SHT_SYMTAB) continue;
    if (s.sh_link >= sections.size()) fail(input, "symbol table without string table");
    const Elf64_Shdr& strs = sections[s.sh_link];
    if (s.sh_entsize != sizeof(Elf64_Sym)) fail(input, "unexpected symbol size");
    for (uint64_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); k++) {
      Elf64_Sym sym = at<Elf64_Sym>(f, input, s.sh_offset + k * sizeof(Elf64_Sym));
      // Only defined function symbols inside a code range are kept.
      if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_shndx == SHN_UNDEF) continue;
      if (!inCode(sym.st_value)) continue;
      if (sym.st_name >= strs.sh_size) fail(input, "symbol name outside its string table");
      uint64_t nameAt = strs.sh_offset + sym.st_name;
      if (nameAt >= f.size()) fail(input, "symbol name outside the file");
      // strnlen stops at the file's end when a name lacks its NUL.
      std::string name(f.data() + nameAt, strnlen(f.data() + nameAt, f.size() - nameAt));
      if (name.empty()) continue;
      routines.push_back({(uint32_t)sym.st_value, demangle(name.c_str())});
    }
  }
  if (routines.empty()) fail(input, "no routines in its symbol table (was it stripped?)");
  // Duplicate addresses and sorting are left to crash_writeSymtab, which also stamps the default
  // SYMTAB_BUILD.
  std::vector<uint8_t> table = crash_writeSymtab(routines, ranges);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) fail(output, "cannot be written");
  out.write(reinterpret_cast<const char*>(table.data()), (std::streamsize)table.size());
  // A failed write shows up on the stream state after write, not before it.
  if (!out) fail(output, "cannot be written");
  return 0;
}
