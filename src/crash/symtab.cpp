// Reading the program's routine table (no heap: the crash handler uses it) and writing it (the
// build step after linking).
#include "crash/symtab.h"

#include <algorithm>
#include <cstring>
#include <map>

// Reads a 32-bit little-endian word byte by byte, so the table needs no alignment and reads the
// same on any host byte order.
static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Points the table into the caller's buffer without copying, so the buffer must outlive the table;
// on rejection the table stays zeroed, and build 0 makes every lookup below return false.
bool InitDBG(crash_symtabt* t, const void* data, size_t size, uint64_t bias) {
  std::memset(t, 0, sizeof *t);
  const uint8_t* d = static_cast<const uint8_t*>(data);
  if (!d || size < 24) return false;
  // a counts the 4-byte base word at offset 20 plus the length codes, c the class names, f the
  // routine names, s the ranges of 8 bytes each; the sections follow each other from offset 20.
  uint64_t a = le32(d + 4), c = le32(d + 8), f = le32(d + 12), s = le32(d + 16);
  // The words are widened to 64 bits before summing, so a header whose sections run past the
  // buffer is rejected instead of wrapping.
  if (a < 4 || 20 + a + c + f + 8 * s > size) return false;
  t->build = le32(d);
  t->base = le32(d + 20);
  t->lengths = d + 24;
  t->lengthsEnd = d + 20 + a;
  t->classNames = reinterpret_cast<const char*>(d + 20 + a);
  t->classEnd = t->classNames + c;
  t->routineNames = t->classEnd;
  t->routineEnd = t->routineNames + f;
  t->numRanges = (uint32_t)s;
  t->ranges = reinterpret_cast<const uint8_t*>(t->routineEnd);
  t->bias = bias;
  return true;
}

// Skips k NUL-ended strings and returns the next one, or null when the section ends first.
const char* GetNameFromHeap(const char* block, const char* end, int k) {
  const char* p = block;
  for (; k > 0 && p < end; k--) {
    while (p < end && *p) p++;
    p++;
  }
  return p < end ? p : nullptr;
}

// Stops at a NUL, at sEnd when given, or at end, leaving out at the stop point; the caller writes
// the terminator.
static void append(char*& out, char* end, const char* s, const char* sEnd = nullptr) {
  while (out < end && (sEnd ? s < sEnd : true) && *s) *out++ = *s++;
}

// Output is always NUL-terminated when size is non-zero, and cut short when it does not fit.
void crash_routineName(const crash_symtabt* t, const char* stored, char* out, size_t size) {
  if (!size) return;
  char* o = out;
  char* end = out + size - 1;
  const char* storedEnd = t->routineEnd;
  // A first byte below 32 marks a class-coded name: two index bytes, then the member text, whose
  // first byte may itself be a kind code.
  if (stored && stored < storedEnd && (unsigned char)stored[0] < 32 && stored + 2 < storedEnd) {
    // Each index byte stores its value plus 1, so neither can be NUL: bytes 2 and 3 give (2 - 1) *
    // 128 + (3 - 1) = 130.
    int index = ((unsigned char)stored[0] - 1) * 128 + ((unsigned char)stored[1] - 1);
    const char* cls = GetNameFromHeap(t->classNames, t->classEnd, index);
    if (!cls) cls = "?";
    // Kind 1 prints the class again as a constructor name (Foo::Foo), kind 2 as a destructor name
    // (Foo::~Foo).
    unsigned char kind = (unsigned char)stored[2];
    append(o, end, cls, t->classEnd);
    append(o, end, "::");
    if (kind == 1) {
      append(o, end, cls, t->classEnd);
    } else if (kind == 2) {
      append(o, end, "~");
      append(o, end, cls, t->classEnd);
    } else if (kind < 32) {
      append(o, end, "(special)");
    } else {
      // The member text starts at the kind byte itself.
      append(o, end, stored + 2, storedEnd);
    }
  } else if (stored) {
    append(o, end, stored, storedEnd);
  }
  *o = 0;
}

// Walks the routines from the base; calls back with each one's start, length and stored name
// until the callback returns true.
template <typename F>
static bool walk(const crash_symtabt* t, F&& visit) {
  if (!t->build) return false;
  uint64_t start = t->base;
  const uint8_t* p = t->lengths;
  const char* name = t->routineNames;
  while (p < t->lengthsEnd) {
    uint64_t len = 0;
    int bytes = 0;
    while (p < t->lengthsEnd && bytes < 5) {
      uint8_t b = *p++;
      bytes++;
      // Big-endian groups of 7 bits, the top bit set on all but the last: 0x82 0x2C decodes as 2
      // << 7 | 44 = 300; at most 5 bytes per length.
      len = len << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
    // Starts are the base plus the earlier lengths, moved by the load bias; names advance in step,
    // one per length, and a name past the section comes through as null.
    if (visit(t->bias + start, len, name < t->routineEnd ? name : nullptr)) return true;
    start += len;
    while (name < t->routineEnd && *name) name++;
    if (name < t->routineEnd) name++;
  }
  return false;
}

// True only when the address is exactly a routine's start and its name expands to non-empty text.
bool GetRoutineByAddr(const crash_symtabt* t, uint64_t address, char* out, size_t size) {
  if (size) out[0] = 0;
  return walk(t, [&](uint64_t start, uint64_t, const char* name) {
    // Starts rise along the walk, so the first start past the address ends the search with out
    // still empty, which makes the result false.
    if (start > address) return true;
    if (start != address) return false;
    crash_routineName(t, name, out, size);
    return true;
  }) && size && out[0];
}

bool crash_routineContaining(const crash_symtabt* t, uint64_t address, char* out,
                             size_t size) {
  if (size) out[0] = 0;
  return walk(t, [&](uint64_t start, uint64_t len, const char* name) {
    if (start > address) return true;
    // The address must lie in [start, start + length).
    if (address >= start + len) return false;
    crash_routineName(t, name, out, size);
    return true;
  }) && size && out[0];
}

bool crash_inCodeRanges(const crash_symtabt* t, uint64_t address) {
  if (!t->build) return false;
  for (uint32_t i = 0; i < t->numRanges; i++) {
    // Each range is a little-endian start and length; only the start is moved by the bias.
    uint64_t start = t->bias + le32(t->ranges + 8 * i), len = le32(t->ranges + 8 * i + 4);
    if (address >= start && address < start + len) return true;
  }
  return false;
}

// ---- writing -------------------------------------------------------------------------------

std::string crash_plainName(const std::string& s) {
  // The parameter list is the first '(' outside template brackets that is not part of an
  // operator's name; the return type (templates only) ends at the last space before it.
  int angle = 0;
  size_t paren = std::string::npos;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '<') {
      // The '<' of operator< and the second '<' of operator<< belong to the name, not to a
      // template bracket.
      if (i >= 8 && s.compare(i - 8, 8, "operator") == 0) continue;
      if (i >= 9 && s.compare(i - 9, 9, "operator<") == 0) continue;
      angle++;
    } else if (c == '>') {
      // Likewise the '>' of operator>, operator>> and operator->.
      if (i >= 8 && (s.compare(i - 8, 8, "operator") == 0 || s.compare(i - 1, 1, "-") == 0))
        continue;
      if (i >= 9 && s.compare(i - 9, 9, "operator>") == 0) continue;
      if (angle > 0) angle--;
    } else if (c == '(' && angle == 0) {
      if (i >= 8 && s.compare(i - 8, 8, "operator") == 0) {
        // Skips the ')' as well, so the search goes on past operator()'s own brackets.
        i++;  // "operator()"
        continue;
      }
      // A scope named "(anonymous namespace)" is not a parameter list; with no closing ')' the
      // whole string is kept.
      if (s.compare(i, 11, "(anonymous ") == 0) {
        size_t close = s.find(')', i);
        if (close == std::string::npos) break;
        i = close;
        continue;
      }
      paren = i;
      break;
    }
  }
  // "int foo<int>(int)" leaves head "int foo<int>"; cutting at the last outer space then gives
  // "foo<int>".
  std::string head = s.substr(0, paren);
  angle = 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < head.size(); i++) {
    char c = head[i];
    if (c == '<') angle++;
    else if (c == '>' && angle > 0) angle--;
    else if (c == ' ' && angle == 0) {
      // The space after "operator" in a conversion operator's name, and the one inside "(anonymous
      // namespace)", are not the return type's end.
      if (i >= 8 && head.compare(i - 8, 8, "operator") == 0) continue;
      if (head.compare(i, 11, " namespace)") == 0) continue;
      cut = i;
    }
  }
  return cut == std::string::npos ? head : head.substr(cut + 1);
}

// Splits "A::B<int>::f" into class "A::B<int>" and member "f" at the last "::" outside
// template brackets and parentheses.
static bool splitMember(const std::string& s, std::string* cls, std::string* member) {
  // Parentheses count toward depth too, so the "::" in "A<B::C>" or "f(X::Y)" is never a split
  // point.
  int depth = 0;
  size_t at = std::string::npos;
  for (size_t i = 0; i + 1 < s.size(); i++) {
    char c = s[i];
    if (c == '<' || c == '(') depth++;
    else if ((c == '>' || c == ')') && depth > 0) depth--;
    else if (c == ':' && s[i + 1] == ':' && depth == 0) {
      at = i;
      i++;
    }
  }
  // No split when there is no outer "::", when it starts the name, or when nothing follows it.
  if (at == std::string::npos || at == 0 || at + 2 >= s.size()) return false;
  *cls = s.substr(0, at);
  *member = s.substr(at + 2);
  return true;
}

static std::string lastComponent(const std::string& cls) {
  std::string c, m;
  // Appending "::x" makes splitMember return the whole class name as the part before the member;
  // the loop below then keeps only its last component, and the template arguments are dropped:
  // "A::B<int>" gives "B".
  std::string last = splitMember(cls + "::x", &c, &m) ? c : cls;
  size_t colon = std::string::npos;
  int depth = 0;
  for (size_t i = 0; i + 1 < last.size(); i++) {
    if (last[i] == '<' || last[i] == '(') depth++;
    else if ((last[i] == '>' || last[i] == ')') && depth > 0) depth--;
    else if (last[i] == ':' && last[i + 1] == ':' && depth == 0) colon = i;
  }
  if (colon != std::string::npos) last = last.substr(colon + 2);
  size_t angle = last.find('<');
  return angle == std::string::npos ? last : last.substr(0, angle);
}

static void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
}

std::vector<uint8_t> crash_writeSymtab(std::vector<crash_routinet> routines,
                                       const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                       uint32_t build) {
  std::stable_sort(routines.begin(), routines.end(),
                   [](const crash_routinet& a, const crash_routinet& b) {
                     return a.address < b.address;
                   });
  // After the stable sort, unique keeps the routine listed first in the input for each shared
  // address.
  routines.erase(std::unique(routines.begin(), routines.end(),
                             [](const crash_routinet& a, const crash_routinet& b) {
                               return a.address == b.address;
                             }),
                 routines.end());
  std::vector<uint8_t> lengths, classes, names;
  std::map<std::string, int> classIndex;
  for (size_t k = 0; k < routines.size(); k++) {
    // A routine runs to the next one's address; the last runs to the end of the range holding it,
    // or 1 byte when no range does.
    uint64_t start = routines[k].address, end = start + 1;
    if (k + 1 < routines.size()) {
      end = routines[k + 1].address;
    } else {
      for (const auto& r : ranges)
        if (start >= r.first && start < (uint64_t)r.first + r.second)
          end = (uint64_t)r.first + r.second;
    }
    uint64_t len = end - start;
    uint8_t groups[10];
    int n = 0;
    // Groups are collected low first and pushed high first, so 300 becomes 0x82 0x2C, the form
    // walk reads back.
    do {
      groups[n++] = (uint8_t)(len & 0x7F);
      len >>= 7;
    } while (len);
    while (n-- > 0) lengths.push_back((uint8_t)(groups[n] | (n ? 0x80 : 0)));

    std::string cls, member;
    const std::string& name = routines[k].name;
    bool classed = splitMember(name, &cls, &member);
    int index = 0;
    if (classed) {
      auto it = classIndex.find(cls);
      if (it != classIndex.end()) {
        index = it->second;
      } else if (classIndex.size() < 31 * 128) {  // the first byte must stay below 32
        index = (int)classIndex.size();
        classIndex.emplace(cls, index);
        classes.insert(classes.end(), cls.begin(), cls.end());
        classes.push_back(0);
      } else {
        classed = false;
      }
    }
    if (classed) {
      names.push_back((uint8_t)(index / 128 + 1));
      names.push_back((uint8_t)(index % 128 + 1));
      // Constructor and destructor print the class name again, so they take the short
      // form only where the class name is its own last component.
      std::string bare = lastComponent(cls);
      // Kinds 1 and 2 are used only for a single-component, non-template class, since the reader
      // prints the whole class name again; "A::B::B" keeps its member text.
      if (bare == cls && member == bare) names.push_back(1);
      else if (bare == cls && member == "~" + bare) names.push_back(2);
      else names.insert(names.end(), member.begin(), member.end());
    } else {
      names.insert(names.end(), name.begin(), name.end());
    }
    names.push_back(0);
  }
  // a counts the base word too, matching InitDBG, which reads the codes from offset 24 and the
  // class names from 20 + a.
  uint32_t a = 4 + (uint32_t)lengths.size();
  std::vector<uint8_t> out(24);
  put32(out, 0, build);
  put32(out, 4, a);
  put32(out, 8, (uint32_t)classes.size());
  put32(out, 12, (uint32_t)names.size());
  put32(out, 16, (uint32_t)ranges.size());
  // After sorting, routines[0] holds the lowest address; an empty list stores base 0.
  put32(out, 20, routines.empty() ? 0 : routines[0].address);
  out.insert(out.end(), lengths.begin(), lengths.end());
  out.insert(out.end(), classes.begin(), classes.end());
  out.insert(out.end(), names.begin(), names.end());
  for (const auto& r : ranges) {
    size_t at = out.size();
    out.resize(at + 8);
    put32(out, at, r.first);
    put32(out, at + 4, r.second);
  }
  return out;
}
