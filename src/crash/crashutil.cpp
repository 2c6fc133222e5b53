// The crash handler's async-signal-safe helpers: a small formatter, reads that cannot fault,
// the process's mappings from /proc/self/maps, and the nearest dynamic symbol of a module
// read from its ELF dynamic section in memory.
#include "crash/crashint.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

// ---- formatting ----------------------------------------------------------------------------

namespace {
// Output cursor for crash_vformat: p is where the next character goes, and n counts every
// character the format produces, whether stored or not.
struct outt {
  char* p;
  size_t left;  // room before the terminating NUL
  int n;
  // Drops characters once the room is used up but still counts them, so the walk through the
  // format goes on and output is simply cut short.
  void put(char c) {
    if (left > 0) {
      *p++ = c;
      left--;
    }
    n++;
  }
};
}  // namespace

int crash_vformat(char* out, size_t size, const char* f, va_list ap) {
  // One byte of `size` is held back for the NUL; with size 0 nothing is ever stored, not even the
  // terminator.
  outt o{out, size ? size - 1 : 0, 0};
  for (; *f; f++) {
    if (*f != '%') {
      o.put(*f);
      continue;
    }
    // Flags come in any order and may repeat; a '0' read here is a flag, so in "%010d" the '0' is
    // the flag and "10" is the width.
    f++;
    bool left = false, plus = false, zero = false;
    for (;; f++) {
      if (*f == '-') left = true;
      else if (*f == '+') plus = true;
      else if (*f == '0') zero = true;
      else break;
    }
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    // 'l' fetches a long instead of an int; any number of them act like one, so "%lx" and "%llx"
    // both take an unsigned long.
    bool isLong = false;
    while (*f == 'l') {
      isLong = true;
      f++;
    }
    char digits[32];
    int nd = 0;
    const char* text = nullptr;
    size_t textLen = 0;
    char sign = 0;
    switch (*f) {
      case 'd': {
        long long v = isLong ? va_arg(ap, long) : va_arg(ap, int);
        // Negating in unsigned arithmetic keeps the most negative value exact: for -42, u is 42
        // and the sign is kept apart.
        unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
        if (v < 0) sign = '-';
        else if (plus) sign = '+';
        // Digits are stored lowest first and printed back to front below: 305 fills digits with
        // '5','0','3'. The do-loop gives zero its single '0'.
        do digits[nd++] = char('0' + u % 10); while ((u /= 10) != 0);
        break;
      }
      case 'u':
      case 'x': {
        unsigned long long u = isLong ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
        unsigned base = *f == 'x' ? 16 : 10;
        do digits[nd++] = "0123456789abcdef"[u % base]; while ((u /= base) != 0);
        break;
      }
      case 'c':
        // %c and %% go through digits as well, so width and the '-' flag apply to them as to a
        // number.
        digits[nd++] = (char)va_arg(ap, int);
        break;
      case 's':
        text = va_arg(ap, const char*);
        if (!text) text = "(null)";
        textLen = std::strlen(text);
        break;
      case '%':
        digits[nd++] = '%';
        break;
      default:  // an unknown conversion prints as written
        o.put('%');
        if (!*f) return o.n;
        o.put(*f);
        continue;
    }
    // A string's body is its text; a number's body is its digits plus one for a sign.
    size_t body = text ? textLen : (size_t)nd + (sign ? 1 : 0);
    // Worked: "%05d" of -42 gives body 3 and pad 2, printed as sign, zeros, digits: "-0042"; "%5d"
    // puts the pad first as blanks, "  -42"; "%-5d" puts it after, "-42  ".
    size_t pad = width > (int)body ? (size_t)width - body : 0;
    // Blanks lead unless the field is left-aligned or zero-padded; '0' with a string falls back to
    // blanks, and with '-' the pad goes after instead.
    if (!left && !(zero && !text))
      for (size_t i = 0; i < pad; i++) o.put(' ');
    if (sign) o.put(sign);
    if (!left && zero && !text)
      for (size_t i = 0; i < pad; i++) o.put('0');
    if (text)
      for (size_t i = 0; i < textLen; i++) o.put(text[i]);
    else
      while (nd > 0) o.put(digits[--nd]);
    if (left)
      for (size_t i = 0; i < pad; i++) o.put(' ');
    if (!*f) break;
  }
  // o.p stops just after the last stored character, so the NUL lands right after the stored text,
  // at most at out[size-1].
  if (size) *o.p = 0;
  // The count produced can exceed the room; the result is clamped to what was stored, e.g. 10
  // characters into size 8 returns 7.
  return o.n < (int)(size ? size - 1 : 0) ? o.n : (int)(size ? size - 1 : 0);
}

int crash_format(char* out, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = crash_vformat(out, size, format, ap);
  va_end(ap);
  return n;
}

// ---- memory --------------------------------------------------------------------------------

// Reads through the kernel, which answers EFAULT instead of faulting: process_vm_readv on
// ourselves, or, where that call is refused, a write of the bytes into a pipe.
static bool readThroughPipe(uint64_t address, void* out, size_t n) {
  // The pipe is made on first use and kept for every later call; nonblocking ends keep a write or
  // a drain from waiting, and the kernel's copy from `address` reports an error instead of
  // faulting.
  static int fds[2] = {-1, -1};
  if (fds[0] < 0 && syscall(SYS_pipe2, fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  char* dst = static_cast<char*>(out);
  while (n > 0) {
    // Each piece is read back out before the next goes in, so the pipe never holds more than 4096
    // bytes.
    size_t part = n > 4096 ? 4096 : n;
    ssize_t w = write(fds[1], reinterpret_cast<const void*>(address), part);
    if (w != (ssize_t)part) {
      // A short write leaves part of a piece in the pipe; emptying it keeps those bytes from being
      // read as the start of a later call's data.
      if (w > 0) {  // drain what went in
        char sink[4096];
        while (read(fds[0], sink, sizeof sink) > 0) {
        }
      }
      return false;
    }
    if (read(fds[0], dst, part) != (ssize_t)part) return false;
    dst += part;
    address += part;
    n -= part;
  }
  return true;
}

bool crash_readMemory(uint64_t address, void* out, size_t n) {
  if (n == 0) return true;
  // A range that wraps past the top of the address space is refused, e.g. 16 bytes at
  // 0xfffffffffffffff8.
  if (address + n < address) return false;
  struct iovec local = {out, n};
  struct iovec remote = {reinterpret_cast<void*>(address), n};
  // process_vm_readv on our own pid returns the bytes copied; a count short of n means a later
  // page was unreadable, which counts as failure.
  long got = syscall(SYS_process_vm_readv, (long)getpid(), &local, 1L, &remote, 1L, 0L);
  if (got == (long)n) return true;
  // Only refusal of the call itself (EPERM, ENOSYS) falls back to the pipe; other errors such as
  // EFAULT mean the memory is unreadable.
  if (got < 0 && (errno == EPERM || errno == ENOSYS)) return readThroughPipe(address, out, n);
  return false;
}

// ---- mappings ------------------------------------------------------------------------------

static uint64_t parseHex(const char*& p) {
  // Reads lowercase hex digits, as /proc/self/maps writes them, and leaves p on the first other
  // character for the caller to check; no digits gives 0.
  uint64_t v = 0;
  for (;; p++) {
    char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + (uint64_t)(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + (uint64_t)(c - 'a' + 10);
    else break;
  }
  return v;
}

// Parses one line such as "00400000-00452000 r-xp 00000000 08:02 173521 /usr/bin/prog": range,
// permissions (read in column 0, execute in column 2 of the four), offset, then skips device and
// inode to reach the path.
static void addMapLine(crash_mapst* m, const char* line) {
  // Lines past CRASH_MAX_MAPPINGS are dropped silently.
  if (m->count >= CRASH_MAX_MAPPINGS) return;
  const char* p = line;
  crash_mappingt e;
  e.start = parseHex(p);
  // A line whose separators are not where expected is dropped rather than stored half-parsed.
  if (*p++ != '-') return;
  e.end = parseHex(p);
  if (*p++ != ' ') return;
  e.read = p[0] == 'r';
  e.exec = p[2] == 'x';
  p += 4;
  if (*p++ != ' ') return;
  e.offset = parseHex(p);
  for (int field = 0; field < 2; field++) {  // device, inode
    while (*p == ' ') p++;
    while (*p && *p != ' ') p++;
  }
  while (*p == ' ') p++;
  e.name = -1;
  size_t len = std::strlen(p);
  // Names are packed NUL-terminated into one pool; when the pool is full the mapping is still
  // kept, with name -1 as for anonymous memory.
  if (len > 0 && m->namesUsed + (int)len + 1 <= CRASH_MAP_NAMES) {
    e.name = m->namesUsed;
    std::memcpy(m->names + m->namesUsed, p, len + 1);
    m->namesUsed += (int)len + 1;
  }
  m->maps[m->count++] = e;
}

bool crash_readMaps(crash_mapst* m) {
  m->count = 0;
  m->namesUsed = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A line longer than the buffer is cut, and the rest up to its newline is dropped, so one long
  // path cannot spill into the next entry.
  char line[4096 + 256];
  size_t used = 0;
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < got; i++) {
      if (chunk[i] == '\n') {
        line[used] = 0;
        addMapLine(m, line);
        used = 0;
      } else if (used < sizeof line - 1) {
        line[used++] = chunk[i];
      }
    }
  }
  // A last line without a trailing newline is still parsed.
  if (used) {
    line[used] = 0;
    addMapLine(m, line);
  }
  close(fd);
  // An unreadable or empty file, or one whose lines all fail to parse, gives false with count 0.
  return m->count > 0;
}

// Linear search, first hit wins; ranges are half-open, so an end address belongs to the next
// mapping.
const crash_mappingt* crash_findMapping(const crash_mapst* m, uint64_t address) {
  for (int i = 0; i < m->count; i++)
    if (address >= m->maps[i].start && address < m->maps[i].end) return &m->maps[i];
  return nullptr;
}

bool crash_findModule(const crash_mapst* m, uint64_t address, const char** path,
                      uint64_t* base) {
  const crash_mappingt* at = crash_findMapping(m, address);
  if (!at || at->name < 0) return false;
  const char* name = m->names + at->name;
  // Only file-backed mappings and the vDSO count as modules; "[heap]", "[stack]" and the like are
  // refused.
  if (name[0] != '/' && std::strcmp(name, "[vdso]") != 0) return false;
  // The load address is the start of the lowest mapping of the same file at offset 0.
  for (int i = 0; i < m->count; i++) {
    const crash_mappingt& e = m->maps[i];
    // The faulting mapping itself qualifies when it lies at offset 0; the first candidate in list
    // order is taken.
    if (e.offset == 0 && e.name >= 0 && e.start <= at->start &&
        std::strcmp(m->names + e.name, name) == 0) {
      *path = name;
      *base = e.start;
      return true;
    }
  }
  return false;
}

// ---- nearest dynamic symbol ----------------------------------------------------------------

template <typename T>
static bool readValue(uint64_t address, T* out) {
  return crash_readMemory(address, out, sizeof(T));
}

// Reads one byte at a time, so a name that runs into an unreadable page ends there instead of
// failing whole; the result is cut to size-1 characters.
static void readString(uint64_t address, char* out, size_t size) {
  size_t n = 0;
  while (n + 1 < size) {
    char c;
    if (!readValue(address + n, &c) || c == 0) break;
    out[n++] = c;
  }
  out[n] = 0;
}

// The number of symbols a GNU hash table covers: past the largest bucket start, the chain
// that ends with the low bit set.
static uint64_t gnuHashSymbolCount(uint64_t table) {
  uint32_t header[4];  // nbuckets, symoffset, bloom size, bloom shift
  if (!crash_readMemory(table, header, sizeof header)) return 0;
  // The 64-bit bloom words sit between header and buckets: with 3 buckets and bloom size 2,
  // buckets start at table+32 and chains at table+44.
  uint64_t buckets = table + 16 + (uint64_t)header[2] * 8;
  uint32_t last = 0;
  for (uint32_t b = 0; b < header[0]; b++) {
    uint32_t v;
    if (!readValue(buckets + b * 4ull, &v)) return 0;
    if (v > last) last = v;
  }
  // When every bucket start is below symoffset (all buckets empty), nothing is hashed and only the
  // first symoffset entries exist.
  if (last < header[1]) return header[1];
  uint64_t chains = buckets + (uint64_t)header[0] * 4;
  // Chain entry i belongs to symbol i and is stored at index i - symoffset; e.g. largest start 9
  // with the end bit set at 10 gives 11 symbols.
  for (uint32_t i = last;; i++) {
    uint32_t h;
    if (!readValue(chains + (uint64_t)(i - header[1]) * 4, &h)) return 0;
    if (h & 1) return (uint64_t)i + 1;
    if (i - last > 1000000) return 0;  // a damaged table
  }
}

bool crash_nearestDynamicSymbol(uint64_t base, uint64_t address, char* name, size_t nameSize,
                                uint64_t* symbolAddress) {
  Elf64_Ehdr eh;
  // Only 64-bit ELF with standard-size program headers is accepted, so each Elf64_Phdr read lines
  // up with the table.
  if (!readValue(base, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
    return false;
  uint64_t bias = 0, dynamic = 0;
  bool haveLoad = false;
  for (int i = 0; i < eh.e_phnum; i++) {
    Elf64_Phdr ph;
    if (!readValue(base + eh.e_phoff + (uint64_t)i * sizeof ph, &ph)) return false;
    if (ph.p_type == PT_LOAD && !haveLoad) {
      // Bias maps link-time addresses to run-time ones: a shared object linked at 0 and loaded at
      // base gets bias base; a program whose first segment is linked at its load address gets 0.
      bias = base - (ph.p_vaddr - ph.p_offset);
      haveLoad = true;
    }
    // PT_DYNAMIC's p_vaddr is a link-time address, hence bias + dynamic below.
    if (ph.p_type == PT_DYNAMIC) dynamic = ph.p_vaddr;
  }
  if (!haveLoad || !dynamic) return false;
  uint64_t symtab = 0, strtab = 0, strsz = 0, hash = 0, gnuHash = 0;
  // The array ends at DT_NULL; a failed read also ends the walk, keeping whatever was found so
  // far.
  for (uint64_t at = bias + dynamic;; at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn d;
    if (!readValue(at, &d) || d.d_tag == DT_NULL) break;
    // The loader rewrites most of these to run-time addresses; the rest are link-time ones.
    uint64_t v = d.d_un.d_ptr;
    uint64_t ptr = v < base ? v + bias : v;
    switch (d.d_tag) {
      case DT_SYMTAB: symtab = ptr; break;
      case DT_STRTAB: strtab = ptr; break;
      // DT_STRSZ is a size, not an address, so it is taken unrelocated.
      case DT_STRSZ: strsz = v; break;
      case DT_HASH: hash = ptr; break;
      case DT_GNU_HASH: gnuHash = ptr; break;
    }
  }
  if (!symtab || !strtab) return false;
  uint64_t count = 0;
  // DT_HASH's second word is the symbol count; without it the GNU table's count is worked out, and
  // with neither, count stays 0 and nothing is found.
  if (hash) {
    uint32_t h[2];
    if (crash_readMemory(hash, h, sizeof h)) count = h[1];
  } else if (gnuHash) {
    count = gnuHashSymbolCount(gnuHash);
  }
  // The rule of the dynamic loader's own address lookup: the symbol must cover the address
  // (or start exactly there when it has no size), the highest such start wins.
  bool found = false;
  Elf64_Sym best{};
  Elf64_Sym chunk[64];
  // Symbols are read 64 at a time, keeping reads few and the stack small; an unreadable chunk ends
  // the scan but keeps the best found so far.
  for (uint64_t i = 0; i < count; i += 64) {
    uint64_t n = count - i < 64 ? count - i : 64;
    if (!crash_readMemory(symtab + i * sizeof(Elf64_Sym), chunk, n * sizeof(Elf64_Sym))) break;
    for (uint64_t k = 0; k < n; k++) {
      const Elf64_Sym& s = chunk[k];
      // Skipped: TLS symbols, whose value is an offset into the thread block; imports with value
      // 0; absolute symbols; and names past the string table.
      if (ELF64_ST_TYPE(s.st_info) == STT_TLS) continue;
      if (s.st_shndx == SHN_UNDEF && s.st_value == 0) continue;
      if (s.st_shndx == SHN_ABS) continue;
      if (strsz && s.st_name >= strsz) continue;
      uint64_t start = bias + s.st_value;
      if (address < start) continue;
      // A sized symbol covers [start, start+size): start 0x1000 with size 0x20 covers up to
      // 0x101f; an undefined or sizeless one covers only its own address.
      bool covers = (s.st_shndx == SHN_UNDEF || s.st_size == 0) ? address == start
                                                                 : address < start + s.st_size;
      if (!covers) continue;
      // Of symbols with equal starts, the first one found stays.
      if (found && best.st_value >= s.st_value) continue;
      best = s;
      found = true;
    }
  }
  if (!found) return false;
  // The name is read from the string table at st_name, and the address is relocated by the same
  // bias.
  readString(strtab + best.st_name, name, nameSize);
  *symbolAddress = bias + best.st_value;
  return true;
}
