// Crash reporting pieces in process: the formatter, the code window, the routine table, the
// disassembler, the reason and register lines, and the call-stack walk over a stack built in
// the test.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"

#include "crash/crashint.h"
#include "crash/disasm.h"
#include "crash/report.h"
#include "crash/symtab.h"

namespace {

// A report whose texts live in the test.
struct TestReport {
  // Each buffer holds 1 MiB so no report in these tests is cut short; r.file collects the CR LF
  // report text and r.dialog the newline-ended records.
  std::vector<char> file = std::vector<char>(1 << 20), dialog = std::vector<char>(1 << 20);
  crash_reportt r;
  TestReport() {
    r.file = crash_textt{file.data(), file.size(), 0};
    r.dialog = crash_textt{dialog.data(), dialog.size(), 0};
  }
  // Only the used part of each buffer is returned; used starts at 0 and grows as the report is
  // written.
  std::string text() const { return std::string(r.file.data, r.file.used); }
  std::string records() const { return std::string(r.dialog.data, r.dialog.used); }
};

// Overlapping matches count too, because each search restarts one character after the previous
// match.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// ---- formatter -----------------------------------------------------------------------------

TEST(CrashFormat, AgreesWithPrintfOnTheFormsTheReportUses) {
  char ours[128], theirs[128];
// SAME formats the same arguments with crash_format and snprintf into equal-sized buffers and
// requires identical text, covering zero padding, signs, width, left alignment, the minimum int
// and %%.
#define SAME(...)                                          \
  crash_format(ours, sizeof ours, __VA_ARGS__);            \
  std::snprintf(theirs, sizeof theirs, __VA_ARGS__);       \
  EXPECT_STREQ(ours, theirs);
  SAME("%08lx", 0x1234ul);
  SAME("%016lx", 0xdeadbeefcafeul);
  SAME("%04x:%08lx", 0x33u, 0x401000ul);
  SAME("%+d", 8);
  SAME("%+d", -8);
  SAME("%d", -2147483647 - 1);
  SAME("%s(%d)", "file.cpp", 413);
  SAME("MM%c = %08lx%08lx", '3', 0x11223344ul, 0x55667788ul);
  SAME("%5s|%-5s|", "ab", "cd");
  SAME("%u %x %%", 4000000000u, 0xffu);
  SAME("%02x", 0xau);
#undef SAME
}

TEST(CrashFormat, TruncatesAndTerminates) {
  char out[8];
  // With 8 bytes, 7 characters fit before the terminator; the returned 7 is the count actually
  // stored, not the 10 the full text would need.
  EXPECT_EQ(crash_format(out, sizeof out, "%s", "0123456789"), 7);
  EXPECT_STREQ(out, "0123456");
}

// ---- code window ---------------------------------------------------------------------------

TEST(CrashWindow, StartsAtTheFaultRoundedDownTo32Minus128) {
  // The window starts at the fault rounded down to a multiple of 32, less 128, and never below 0:
  // 0x401005 rounds to 0x401000 and gives 0x400F80, 0xA0 gives 0x20, and 0x40 would go negative
  // and gives 0.
  struct {
    uint64_t fault, start;
  } cases[] = {
      {0x40, 0},           {0x1234567F, 0x123455E0}, {0x80, 0},      {0x9F, 0},
      {0xA0, 0x20},        {0, 0},                   {0x401005, 0x400F80},
      {0x7fffffffe123ull, 0x7fffffffe0a0ull},
  };
  for (const auto& c : cases) EXPECT_EQ(crash_windowStart(c.fault), c.start) << std::hex << c.fault;
}

TEST(CrashWindow, UnreadablePiecesReadAsZeroAndTheFaultLineIsFound) {
  long page = sysconf(_SC_PAGESIZE);
  uint8_t* mem = static_cast<uint8_t*>(
      mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mem, MAP_FAILED);
  std::memset(mem, 0x90, page);  // nops up to the end of the readable page
  ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
  // The fault lies 64 bytes before the protected page and is already 32-aligned, so the window
  // begins 192 bytes before the page end; those 192 bytes are readable nops and every byte after
  // them, from the unreadable page, must read as zero.
  uint64_t fault = (uint64_t)(uintptr_t)(mem + page - 64);
  CodeDisassemblyWindow w;
  w.read(fault, false);
  EXPECT_EQ(w.baseAddress, crash_windowStart(fault));
  for (int i = 0; i < 192; i++) ASSERT_EQ(w.codeBytes[i], 0x90) << i;
  for (int i = 192; i < CodeDisassemblyWindow::BUFFER_LENGTH; i++) ASSERT_EQ(w.codeBytes[i], 0) << i;
  w.parse();
  int f = w.faultIndex();
  ASSERT_GE(f, 0);
  EXPECT_EQ(w.addressOf(f), fault);
  char line[128];
  // getInstruction writes the text of instruction f and returns the next index; asking for the
  // index one past the last returns 0 as an end mark.
  EXPECT_EQ(w.getInstruction(line, sizeof line, f), f + 1);
  EXPECT_STREQ(line, "nop\t");
  EXPECT_EQ(w.getInstruction(line, sizeof line, w.instrCount), 0);
  munmap(mem, 2 * page);
}

// ---- disassembly ---------------------------------------------------------------------------

TEST(CrashDisasm, PrintsInTheReportsConventions) {
  struct {
    std::vector<uint8_t> bytes;
    bool is32;
    const char* text;
  } cases[] = {
      {{0x55}, false, "push\trbp"},
      {{0x48, 0x89, 0xE5}, false, "mov\trbp, rsp"},
      {{0x8B, 0x45, 0xF8}, false, "mov\teax, [rbp-8]"},
      {{0x8B, 0x85, 0x00, 0x01, 0x00, 0x00}, false, "mov\teax, [rbp+0100h]"},
      {{0x8B, 0x85, 0x00, 0xFF, 0xFF, 0xFF}, false, "mov\teax, [rbp-0100h]"},
      {{0xC6, 0x00, 0x05}, false, "mov\tbyte ptr [rax], 05"},
      {{0x66, 0xC7, 0x00, 0x34, 0x12}, false, "mov\tword ptr [rax], 1234"},
      {{0xB8, 0xE8, 0x03, 0x00, 0x00}, false, "mov\teax, 000003e8"},
      {{0xC3}, false, "ret\t"},
      {{0x0F, 0x0B}, false, "ud2\t"},
      {{0xCC}, false, "int3\t"},
      {{0x06}, false, "???"},       // push es does not exist in 64-bit code
      {{0x06}, true, "push\tes"},
      {{0xA1, 0x78, 0x56, 0x34, 0x12}, true, "mov\teax, [012345678h]"},
      {{0xF7, 0xF9}, false, "idiv\tecx"},
      {{0xFF, 0xD3}, false, "call\trbx"},
      {{0xD9, 0xC9}, true, "fxch\tst1"},
  };
  for (const auto& c : cases) {
    // The buffer is zero-padded to 32 bytes, so decoding never reads uninitialized memory even
    // though the length passed is exact.
    uint8_t buf[32] = {0};
    std::memcpy(buf, c.bytes.data(), c.bytes.size());
    char out[128];
    const uint8_t* next = disasm_inst(buf, c.bytes.size(), 0x1000, out, sizeof out, c.is32);
    EXPECT_STREQ(out, c.text);
    // An unknown byte still advances by one so a walk can continue; every decoded instruction must
    // consume exactly its own bytes.
    EXPECT_EQ(next - buf, std::string(c.text) == "???" ? 1 : (long)c.bytes.size()) << c.text;
  }
}

TEST(CrashDisasm, BranchTargetsAreAbsoluteAddresses) {
  // The third argument is the offset from where the bytes really are to the address they are taken
  // to sit at; with 0x401000, the target is 0x401000 + 5 + 0x10 = 0x401015, printed with 16 digits
  // in 64-bit mode and 8 in 32-bit mode.
  uint8_t call[] = {0xE8, 0x10, 0x00, 0x00, 0x00};  // call +0x10 from 0x401000
  char out[128];
  uint64_t at = 0x401000;
  disasm_inst(call, sizeof call, (int64_t)at - (int64_t)(uintptr_t)call, out, sizeof out, false);
  EXPECT_STREQ(out, "call\t0000000000401015");
  disasm_inst(call, sizeof call, (int64_t)at - (int64_t)(uintptr_t)call, out, sizeof out, true);
  EXPECT_STREQ(out, "call\t00401015");
}

// The mnemonic of an instruction text, with the spellings the two disassemblers differ in made
// the same: prefixes dropped, condition codes in one form, string instructions without their
// size letter, "movabs" as "mov".
std::string normalMnemonic(const std::string& text) {
  // Words dropped before the mnemonic: objdump writes prefixes as separate words, and any word
  // beginning with "rex" is dropped as well.
  static const std::set<std::string> prefixes = {
      "lock", "rep", "repz", "repe", "repnz", "repne", "data16", "data32", "addr32", "cs",
      "ds", "es", "ss", "fs", "gs", "bnd", "notrack", "xacquire", "xrelease", "{vex}", "{vex3}"};
  // Each condition spelling maps to one chosen form, so "je" becomes "jz" and "setnae" becomes
  // "setb", and both tools' choices compare equal.
  static const std::map<std::string, std::string> conditions = {
      {"e", "z"},    {"ne", "nz"}, {"ae", "nb"},  {"nae", "b"},  {"c", "b"},   {"nc", "nb"},
      {"a", "nbe"},  {"na", "be"}, {"g", "nle"},  {"ng", "le"},  {"ge", "nl"}, {"nge", "l"},
      {"pe", "p"},   {"po", "np"}};
  // Only the text up to the first tab is examined; operands are ignored.
  std::istringstream in(text.substr(0, text.find('\t')));
  std::string m;
  // Reading stops at the first word that is neither a listed prefix nor begins with "rex".
  while (in >> m && (prefixes.count(m) || m.rfind("rex", 0) == 0)) {
  }
  if (m == "movabs") m = "mov";
  for (const char* cc : {"j", "set", "cmov"}) {
    size_t n = std::strlen(cc);
    if (m.size() > n && m.compare(0, n, cc) == 0 && conditions.count(m.substr(n)))
      m = cc + conditions.at(m.substr(n));
  }
  for (const char* op : {"stos", "lods", "scas", "cmps", "movs", "ins", "outs"}) {
    size_t n = std::strlen(op);
    // A trailing size letter b, w, d or q is dropped from string instructions, so "stosq" and
    // "stos" agree; the exact length check leaves longer names such as "movsxd" alone, and "movsx"
    // fails the letter check.
    if (m.size() == n + 1 && m.compare(0, n, op) == 0 && std::strchr("bwdq", m[n])) m = op;
  }
  return m;
}

// dl_iterate_phdr visits the main program first; returning 1 stops after it, leaving its load
// bias, the distance between run-time and file addresses.
int firstObjectBias(struct dl_phdr_info* info, size_t, void* data) {
  *static_cast<uint64_t*>(data) = (uint64_t)info->dlpi_addr;
  return 1;
}

TEST(CrashDisasm, AgreesWithObjdumpOnTheProgramsOwnCode) {
  crash_mapst maps;
  ASSERT_TRUE(crash_readMaps(&maps));
  // The scan starts at crash_vformat and covers up to 96 KiB, cut at the end of the executable
  // mapping that contains it.
  uint64_t start = (uint64_t)(uintptr_t)&crash_vformat;
  const crash_mappingt* code = crash_findMapping(&maps, start);
  ASSERT_NE(code, nullptr);
  ASSERT_TRUE(code->exec);
  uint64_t end = start + 96 * 1024 < code->end ? start + 96 * 1024 : code->end;
  uint64_t bias = 0;
  dl_iterate_phdr(firstObjectBias, &bias);

  std::map<uint64_t, std::string> ours;  // run-time address -> mnemonic
  // 16 spare zero bytes let the last instruction decode without reading past the vector.
  std::vector<uint8_t> bytes(end - start + 16, 0);
  ASSERT_TRUE(crash_readMemory(start, bytes.data(), end - start));
  for (size_t at = 0; at < end - start;) {
    char text[256];
    const uint8_t* next = disasm_inst(bytes.data() + at, bytes.size() - at,
                                      (int64_t)start - (int64_t)(uintptr_t)bytes.data(), text,
                                      sizeof text, false);
    // Instructions are keyed by run-time address, and each next start comes from the decoder's
    // return, so one wrong length shifts every later boundary.
    ours[start + at] = normalMnemonic(text);
    at = (size_t)(next - bytes.data());
  }

  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "objdump -d -M intel --no-show-raw-insn --start-address=0x%lx "
                "--stop-address=0x%lx /proc/%d/exe",
                (unsigned long)(start - bias), (unsigned long)(end - bias), (int)getpid());
  std::string listing;
  ASSERT_EQ(testsupport::runCommand(cmd, listing), 0);
  std::istringstream lines(listing);
  std::string line;
  size_t total = 0, agree = 0;
  std::vector<std::string> differences;
  while (std::getline(lines, line)) {
    size_t colon = line.find(":\t");
    // Only indented instruction lines holding ":\t" are compared; headers and labels are skipped.
    if (colon == std::string::npos || line.empty() || line[0] != ' ') continue;
    uint64_t address = std::stoull(line.substr(0, colon), nullptr, 16) + bias;
    std::string text = line.substr(colon + 2);
    std::string theirs = normalMnemonic(text.substr(0, text.find("  ")));
    if (theirs.empty()) continue;  // a line holding only the rest of a long instruction's bytes
    total++;
    auto it = ours.find(address);
    // An objdump instruction agrees only if our walk has a boundary at the same address with the
    // same normalized mnemonic; the first 20 mismatches are kept for the failure message.
    if (it != ours.end() && it->second == theirs) agree++;
    else if (differences.size() < 20)
      differences.push_back(text + " / " + (it == ours.end() ? "(no boundary)" : it->second));
  }
  ASSERT_GT(total, 5000u);
  std::string shown;
  for (const auto& d : differences) shown += d + "\n";
  // At least 99 percent must agree, over more than 5000 instructions.
  EXPECT_GE(agree * 100, total * 99) << agree << " of " << total << "\n" << shown;
  std::printf("objdump agreement: %zu of %zu instructions\n", agree, total);
}

// ---- routine table -------------------------------------------------------------------------

void put32(std::vector<uint8_t>& v, uint32_t x) {
  // Little-endian: the low byte goes first.
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

// A table written byte by byte: classes List and CodeDisassemblyWindow; routines at 0x1000
// (16 bytes), 0x1010 (300 bytes: a two-byte length), 0x113C (1), 0x113D (4), 0x1141 (2).
std::vector<uint8_t> handTable(uint32_t build = SYMTAB_BUILD) {
  std::vector<uint8_t> lengths = {16, 0x82, 0x2C, 1, 4, 2};
  std::string classes("List\0CodeDisassemblyWindow\0", 27);
  std::string names("\x01\x02\x01\0\x01\x01\x02\0\x01\x01Init\0main\0\x01\x01\x05\0", 24);
  std::vector<uint8_t> t;
  // The header is six 32-bit words, 24 bytes in all, holding among others the build and the byte
  // sizes of the class and name blocks.
  put32(t, build);
  put32(t, 4 + (uint32_t)lengths.size());
  put32(t, (uint32_t)classes.size());
  put32(t, (uint32_t)names.size());
  put32(t, 1);
  put32(t, 0x1000);
  t.insert(t.end(), lengths.begin(), lengths.end());
  t.insert(t.end(), classes.begin(), classes.end());
  t.insert(t.end(), names.begin(), names.end());
  // The trailing pair is a code range of 0x143 bytes from 0x1000, ending at 0x1143 just after the
  // last routine (0x1141 + 2), which the range checks below rely on.
  put32(t, 0x1000);
  put32(t, 0x143);
  return t;
}

TEST(CrashSymtab, ClassMembersPrintWithTheirClass) {
  std::vector<uint8_t> t = handTable();
  crash_symtabt table;
  // The load base 0x500000 is added to every table address, so the routine at 0x1000 is found at
  // 0x501000.
  ASSERT_TRUE(InitDBG(&table, t.data(), t.size(), 0x500000));
  struct {
    uint64_t address;
    const char* name;
  } starts[] = {
      {0x501000, "CodeDisassemblyWindow::CodeDisassemblyWindow"},
      {0x501010, "List::~List"},
      {0x50113C, "List::Init"},
      {0x50113D, "main"},
      {0x501141, "List::(special)"},
  };
  char out[256];
  for (const auto& s : starts) {
    EXPECT_TRUE(GetRoutineByAddr(&table, s.address, out, sizeof out));
    EXPECT_STREQ(out, s.name);
  }
  // Only exact starts label a disassembly line; any address inside names a call-stack entry.
  EXPECT_FALSE(GetRoutineByAddr(&table, 0x501011, out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(crash_routineContaining(&table, 0x50113B, out, sizeof out));
  EXPECT_STREQ(out, "List::~List");
  EXPECT_TRUE(crash_routineContaining(&table, 0x501142, out, sizeof out));
  EXPECT_STREQ(out, "List::(special)");
  EXPECT_FALSE(crash_routineContaining(&table, 0x501143, out, sizeof out));
  EXPECT_FALSE(crash_routineContaining(&table, 0x500FFF, out, sizeof out));
  // The code range is half-open: 0x1000 lies inside and 0x1143 does not.
  EXPECT_TRUE(crash_inCodeRanges(&table, 0x501000));
  EXPECT_FALSE(crash_inCodeRanges(&table, 0x501143));
  // Class names are looked up by zero-based index in the class block; index 2 is past the two
  // stored names and yields null.
  EXPECT_STREQ(GetNameFromHeap(table.classNames, table.classEnd, 1), "CodeDisassemblyWindow");
  EXPECT_EQ(GetNameFromHeap(table.classNames, table.classEnd, 2), nullptr);
}

TEST(CrashSymtab, ATableThatDoesNotFitItsSizesIsRefused) {
  std::vector<uint8_t> t = handTable();
  crash_symtabt table;
  // Cuts of 0, 10 and 23 bytes end inside the 24-byte header, and size minus 1 loses the table's
  // last byte; each refusal leaves build at 0.
  for (size_t cut : {size_t(0), size_t(10), size_t(23), t.size() - 1}) {
    EXPECT_FALSE(InitDBG(&table, t.data(), cut, 0)) << cut;
    EXPECT_EQ(table.build, 0u);
  }
  std::vector<uint8_t> huge = t;
  // Bytes 8 to 11 hold the class block size; raising its low and high bytes makes it far larger
  // than the data.
  huge[8] = 0xFF;  // class block larger than the file
  huge[11] = 0x7F;
  EXPECT_FALSE(InitDBG(&table, huge.data(), huge.size(), 0));
}

TEST(CrashSymtab, WrittenTablesReadBack) {
  // Routines arrive out of address order and with a repeated address; for 0x2020 the first name
  // given, List::Init, is the one kept over an_alias.
  std::vector<crash_routinet> routines = {
      {0x2040, "ns::Box<int>::Box"},
      {0x2000, "main"},
      {0x2010, "List::~List"},
      {0x2020, "List::Init"},
      {0x2020, "an_alias"},  // same address: the first one stays
      {0x2030, "std::vector<int, std::allocator<int> >::push_back"},
      {0x2900, "far_away"},
  };
  // The single code range runs for 0x1000 bytes from 0x2000, so far_away, the last routine,
  // reaches 0x2FFF and 0x3000 is outside.
  std::vector<uint8_t> t = crash_writeSymtab(routines, {{0x2000, 0x1000}});
  crash_symtabt table;
  ASSERT_TRUE(InitDBG(&table, t.data(), t.size(), 0));
  EXPECT_EQ(table.build, (uint32_t)SYMTAB_BUILD);
  char out[256];
  struct {
    uint64_t address;
    const char* name;
  } expect[] = {
      {0x2000, "main"},
      {0x2010, "List::~List"},
      {0x2020, "List::Init"},
      {0x2030, "std::vector<int, std::allocator<int> >::push_back"},
      {0x2040, "ns::Box<int>::Box"},
      {0x2900, "far_away"},
  };
  for (const auto& e : expect) {
    EXPECT_TRUE(GetRoutineByAddr(&table, e.address, out, sizeof out)) << e.name;
    EXPECT_STREQ(out, e.name);
  }
  // A routine reaches up to the next start: 0x28FF still belongs to Box at 0x2040 because far_away
  // starts at 0x2900.
  EXPECT_TRUE(crash_routineContaining(&table, 0x28FF, out, sizeof out));
  EXPECT_STREQ(out, "ns::Box<int>::Box");
  EXPECT_TRUE(crash_routineContaining(&table, 0x2FFF, out, sizeof out));  // to the range's end
  EXPECT_STREQ(out, "far_away");
  EXPECT_FALSE(crash_routineContaining(&table, 0x3000, out, sizeof out));
}

TEST(CrashSymtab, PlainNamesDropReturnTypesAndParameters) {
  struct {
    const char* demangled;
    const char* plain;
  } cases[] = {
      {"foo(int)", "foo"},
      {"void ns::f<int>(int)", "ns::f<int>"},
      {"A::operator()(int) const", "A::operator()"},
      {"A::operator<(A const&) const", "A::operator<"},
      {"A::operator<<(int)", "A::operator<<"},
      {"(anonymous namespace)::g()", "(anonymous namespace)::g"},
      {"std::vector<int, std::allocator<int> >::push_back(int const&)",
       "std::vector<int, std::allocator<int> >::push_back"},
      {"main", "main"},
      {"List::~List()", "List::~List"},
  };
  // The plain name keeps the qualified name with its template arguments and drops a leading return
  // type, the parameter list and trailing qualifiers; operator names keep their own brackets.
  for (const auto& c : cases) EXPECT_EQ(crash_plainName(c.demangled), c.plain) << c.demangled;
}

TEST(CrashSymtab, TheBuildStepAnswersAndNamesWhatIsWrong) {
  std::string out;
  // The --version output carries the build number 13720, the same number the report header prints.
  EXPECT_EQ(testsupport::runCommand("'" ZSYMTAB_PATH "' --version", out), 0);
  EXPECT_NE(out.find("13720"), std::string::npos);
  EXPECT_EQ(testsupport::runCommand("'" ZSYMTAB_PATH "' --help", out), 0);
  EXPECT_NE(out.find("usage: zsymtab"), std::string::npos);
  char tmpl[] = "/tmp/zorvan-zsymtab-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::FILE* f = std::fopen((dir + "/notelf").c_str(), "wb");
  std::fputs("just text", f);
  std::fclose(f);
  // A file that is not ELF and a missing path both exit with code 1 and a single error line naming
  // the path.
  EXPECT_EQ(testsupport::runCommand("'" ZSYMTAB_PATH "' '" + dir + "/notelf' 2>&1", out), 1);
  EXPECT_EQ(out, "zsymtab: " + dir + "/notelf: not an ELF file\n");
  EXPECT_EQ(testsupport::runCommand("'" ZSYMTAB_PATH "' '" + dir + "/missing' 2>&1", out), 1);
  EXPECT_EQ(out, "zsymtab: " + dir + "/missing: cannot be opened\n");
  // The program's own table: this test's routines are in it.
  EXPECT_EQ(testsupport::runCommand("'" ZSYMTAB_PATH "' /proc/" + std::to_string(getpid()) +
                                        "/exe -o '" + dir + "/self.dbg' 2>&1",
                                    out),
            0);
  std::ifstream in(dir + "/self.dbg", std::ios::binary);
  std::vector<uint8_t> t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  crash_symtabt table;
  uint64_t bias = 0;
  dl_iterate_phdr(firstObjectBias, &bias);
  // The table is built from the executable file, so its addresses need the main program's run-time
  // bias to match function pointers in this process.
  ASSERT_TRUE(InitDBG(&table, t.data(), t.size(), bias));
  char name[256];
  EXPECT_TRUE(GetRoutineByAddr(&table, (uint64_t)(uintptr_t)&crash_vformat, name, sizeof name));
  EXPECT_STREQ(name, "crash_vformat");
  // Adding 4 points inside InitDBG, which only the containing lookup can resolve.
  EXPECT_TRUE(crash_routineContaining(&table, (uint64_t)(uintptr_t)&InitDBG + 4, name, sizeof name));
  EXPECT_STREQ(name, "InitDBG");
  // Class members are stored with their class: the table holds the class name once.
  std::string classes(table.classNames, table.classEnd);
  // Searching for the name followed by its terminator shows it is stored as a whole entry of the
  // class block.
  EXPECT_NE(classes.find(std::string("CodeDisassemblyWindow") + '\0'), std::string::npos);
  testsupport::runCommand("rm -rf '" + dir + "'", out);
}

// ---- reason and registers ------------------------------------------------------------------

TEST(CrashReport, ReasonsAreNamedFromTheSignalAndItsCode) {
  // Each signal and code pair names one reason; pairs not matched fall back to 0xe0000000 plus the
  // signal number, so SIGSYS (31) gives 0xe000001f and an unknown SIGFPE code gives 0xe0000008.
  struct {
    int signo, code;
    const char* line;
  } cases[] = {
      {SIGSEGV, SEGV_MAPERR, "Crash reason: Access Violation"},
      {SIGBUS, BUS_ADRALN, "Crash reason: Access Violation"},
      {SIGTRAP, TRAP_BRKPT, "Crash reason: Breakpoint"},
      {SIGFPE, FPE_INTDIV, "Crash reason: Integer Divide-by-Zero"},
      {SIGFPE, FPE_INTOVF, "Crash reason: Integer Overflow"},
      {SIGFPE, FPE_FLTDIV, "Crash reason: FP Divide-by-Zero"},
      {SIGFPE, FPE_FLTINV, "Crash reason: FP Invalid Operation"},
      {SIGFPE, FPE_FLTRES, "Crash reason: FP Inexact Result"},
      {SIGFPE, FPE_FLTOVF, "Crash reason: FP Overflow"},
      {SIGFPE, FPE_FLTUND, "Crash reason: FP Underflow"},
      {SIGILL, ILL_ILLOPN, "Crash reason: Illegal instruction"},
      {SIGILL, ILL_PRVOPC, "Crash reason: Privileged Instruction"},
      {SIGABRT, SI_TKILL, "Crash reason: unknown exception 0xe0000006"},
      {SIGFPE, 99, "Crash reason: unknown exception 0xe0000008"},
      {SIGFPE, FPE_FLTSUB, "Crash reason: unknown exception 0xe0000008"},
      {SIGSYS, 0, "Crash reason: unknown exception 0xe000001f"},
  };
  for (const auto& c : cases) {
    TestReport t;
    crash_capturet cap{};
    cap.signo = c.signo;
    cap.code = c.code;
    ReportCrashData(&t.r, &cap);
    // The reason must appear exactly once as a CR LF line of the report and once as a "W " record
    // ending in a bare line feed.
    EXPECT_EQ(count(t.text(), std::string("\r\n") + c.line + "\r\n"), 1u) << c.line;
    EXPECT_EQ(count(t.records(), std::string("W ") + c.line + "\n"), 1u);
  }
}

TEST(CrashReport, RegistersPrintWithSixteenDigitsAndMmxHighHalfFirst) {
  TestReport t;
  crash_capturet cap{};
  cap.signo = SIGSEGV;
  cap.rax = 0x0123456789abcdefull;
  cap.rip = 0x401000;
  cap.cs = 0x33;
  cap.ds = 0;
  cap.rsi = 0x10;
  cap.r9 = 9;
  cap.rflags = 0x10246;
  // Each MMX value prints as its high 32 bits followed by its low 32 bits in one 16-digit field,
  // so mm0 reads 1122334455667700.
  for (int i = 0; i < 8; i++) cap.mm[i] = 0x1122334455667700ull + i;
  ReportCrashData(&t.r, &cap);
  std::string s = t.text();
  // Segment registers print with four digits before the colon; a blank line precedes the MMX lines
  // and the reason line follows MM7 directly.
  for (const char* line :
       {"RAX = 0123456789abcdef\r\n", "DS:RSI = 0000:0000000000000010\r\n",
        "CS:RIP = 0033:0000000000401000\r\n", "R9  = 0000000000000009\r\n",
        "RFLAGS = 0000000000010246\r\n", "\r\n\r\nMM0 = 1122334455667700\r\n",
        "MM7 = 1122334455667707\r\nCrash reason: Access Violation\r\n"})
    EXPECT_NE(s.find(line), std::string::npos) << line;
  // 20 register lines, a blank and 8 MMX lines; the first record has no line feed before it.
  EXPECT_EQ(count("\n" + t.records(), "\nR "), 29u);
}

// ---- call stack ----------------------------------------------------------------------------

// Executable code and a stack built by the test: calls end at `afterCall` (FF D3, call rbx)
// and `afterE8` (E8 rel32); `afterRet` follows a plain ret.
class CallStack : public ::testing::Test {
 protected:
  void SetUp() override {
    page = sysconf(_SC_PAGESIZE);
    // The code page is filled with int3 except for three patterns: FF D3 at 0x100, a lone C3 at
    // 0x200 and E8 with a zero rel32 at 0x300, so afterE8 is 0x300 + 5.
    code = static_cast<uint8_t*>(
        mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::memset(code, 0xCC, page);
    code[0x100] = 0xFF;
    code[0x101] = 0xD3;
    code[0x200] = 0xC3;
    code[0x300] = 0xE8;
    std::memset(code + 0x301, 0, 4);
    // Read-and-execute protection lets the walk's mapping check treat this page as code.
    mprotect(code, page, PROT_READ | PROT_EXEC);
    afterCall = (uint64_t)(uintptr_t)(code + 0x102);
    afterRet = (uint64_t)(uintptr_t)(code + 0x201);
    afterE8 = (uint64_t)(uintptr_t)(code + 0x305);
    stack = static_cast<uint64_t*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // The second stack page is made inaccessible, so nothing beyond the copied words can be read.
    mprotect(reinterpret_cast<char*>(stack) + page, page, PROT_NONE);
    // A one-routine table of the current build makes InitDBG succeed; a table of another build
    // disables the walk, as a test below shows.
    table = crash_writeSymtab({{0x1000, "somewhere"}}, {{0x1000, 0x10}});
    InitDBG(&symtab, table.data(), table.size(), 0);
    ASSERT_TRUE(crash_readMaps(&maps));
  }
  void TearDown() override {
    munmap(code, page);
    munmap(stack, 2 * page);
  }
  // Runs the walk over the stack's words, starting `offset` words in.
  std::string walk(const std::vector<uint64_t>& words, bool* ok = nullptr) {
    // The words are copied to the top of the first page, so the last word sits just below the
    // inaccessible page.
    size_t at = page / 8 - words.size();  // the words end where the stack's page ends
    std::memcpy(stack + at, words.data(), words.size() * 8);
    crash_capturet cap{};
    // The fault address 0 is not executable, so only the stack words can produce lines.
    cap.faultAddress = 0;  // not executable: not counted
    cap.rsp = (uint64_t)(uintptr_t)(stack + at);
    TestReport t;
    bool result = ReportCrashCallStack(&t.r, &cap, &maps, &symtab);
    if (ok) *ok = result;
    return t.text();
  }
  std::string line(uint64_t a) {
    char s[64];
    // Each counted entry prints its address twice, separated by a colon, as 16-digit hex ending in
    // CR LF.
    std::snprintf(s, sizeof s, "%016lx: %016lx\r\n", (unsigned long)a, (unsigned long)a);
    return s;
  }
  long page;
  uint8_t* code;
  uint64_t* stack;
  uint64_t afterCall, afterRet, afterE8;
  std::vector<uint8_t> table;
  crash_symtabt symtab;
  crash_mapst maps;
};

// Only words that follow a call in executable memory count: afterRet follows a ret, data is not
// executable and 12345 lies in no executable mapping.
TEST_F(CallStack, CountsAddressesAfterACallOnly) {
  EXPECT_TRUE(IsValidCall(afterCall));
  EXPECT_TRUE(IsValidCall(afterE8));
  EXPECT_FALSE(IsValidCall(afterRet));
  uint64_t data = (uint64_t)(uintptr_t)&maps;  // readable but not executable
  bool ok = false;
  std::string s = walk({afterCall, afterRet, data, 12345, afterE8}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(s, line(afterCall) + line(afterE8));
}

TEST_F(CallStack, TheHundredAndFirstAddressIsNotPrinted) {
  std::vector<uint64_t> words(150, afterCall);
  // Counting stops after 100 addresses, so the E8 return at index 100 is left out while the 100
  // words before it all print.
  words[100] = afterE8;  // the 101st counted address
  std::string s = walk(words);
  EXPECT_EQ(count(s, line(afterCall)), 100u);
  EXPECT_EQ(count(s, line(afterE8)), 0u);
}

TEST_F(CallStack, ATableOfAnotherBuildDisablesTheCallStack) {
  // 13719 differs from the expected build, so the walk prints one line naming the table's build
  // and returns false without listing anything.
  table = crash_writeSymtab({{0x1000, "somewhere"}}, {{0x1000, 0x10}}, 13719);
  InitDBG(&symtab, table.data(), table.size(), 0);
  bool ok = true;
  std::string s = walk({afterCall}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(s,
            "Incorrect DBEBUG.DBG file (build 13719) for this version of RuruViru -- call "
            "stack unavailable.\r\n");
}

TEST_F(CallStack, OtherModulesAreNamedByTheirNearestDynamicSymbolLikeDladdr) {
  void* targets[] = {(void*)&std::printf, (void*)&std::strlen, (void*)&std::fclose,
                     (void*)&dlsym, (void*)&getpid};
  for (void* f : targets) {
    // Adding 3 places the address inside the function, so both this lookup and dladdr must search
    // back to the symbol's start.
    uint64_t a = (uint64_t)(uintptr_t)f + 3;
    Dl_info info;
    ASSERT_NE(dladdr((void*)(uintptr_t)a, &info), 0);
    const char* path;
    uint64_t base;
    ASSERT_TRUE(crash_findModule(&maps, a, &path, &base));
    // The module base must equal dladdr's dli_fbase, and a symbol is found exactly when dladdr
    // finds one, with the same name and address.
    EXPECT_EQ(base, (uint64_t)(uintptr_t)info.dli_fbase);
    char name[256];
    uint64_t symbol = 0;
    bool found = crash_nearestDynamicSymbol(base, a, name, sizeof name, &symbol);
    EXPECT_EQ(found, info.dli_sname != nullptr);
    if (found && info.dli_sname) {
      EXPECT_STREQ(name, info.dli_sname);
      EXPECT_EQ(symbol, (uint64_t)(uintptr_t)info.dli_saddr);
    }
  }
}

TEST(CrashReport, CheckpointsPrintFromTheRingPositionOnwardSkippingEmptyOnes) {
  static const char* const NAME = "Checkpoint Thread";
  InitThreadData(NAME);
  // No module records checkpoints; the test writes the ring of its own record directly.
  disasm_forEachThread(
      [](const threadInfot* t, void*) {
        // This is a pointer comparison, not a string one: only the record registered with this
        // very NAME pointer is changed.
        if (t->name != NAME) return;
        threadInfot* mine = const_cast<threadInfot*>(t);
        // With the position at 14, printing starts at slot 14, which is empty and skipped, goes on
        // to 15, wraps to 0 and ends at 13; the empty slots in between print nothing.
        mine->checkpointPos = 14;
        mine->checkpoints[15] = {"first.cpp", 1};
        mine->checkpoints[0] = {"second.cpp", 2};
        mine->checkpoints[13] = {"last.cpp", 3};
      },
      nullptr);
  TestReport t;
  crash_reportThreads(&t.r);
  DeinitThreadData();
  std::string s = t.text();
  size_t at = s.find(" (Checkpoint Thread)\r\n");
  ASSERT_NE(at, std::string::npos) << s;
  // The 69 characters cover the name line (22), the three checkpoint lines (15, 16 and 14) and the
  // closing blank line (2).
  EXPECT_EQ(s.substr(at, 69),
            " (Checkpoint Thread)\r\n\tfirst.cpp(1)\r\n\tsecond.cpp(2)\r\n\tlast.cpp(3)\r\n\r\n");
}

// ---- the whole report ----------------------------------------------------------------------

TEST(CrashReport, TheReportHasItsPartsInOrderWithCrLfLines) {
  InitThreadData(nullptr);  // a thread without a name prints as "unknown"
  std::vector<uint8_t> t = crash_writeSymtab({{0x1000, "routine"}}, {{0x1000, 0x100}});
  crash_symtabt table;
  InitDBG(&table, t.data(), t.size(), 0);
  uint8_t bytes[256];
  std::memset(bytes, 0x90, sizeof bytes);
  // Every other byte is a nop, one byte each.
  bytes[0x90] = 0x0F;  // ud2 at the fault
  bytes[0x91] = 0x0B;
  CodeDisassemblyWindow w;
  // The window starts at 0x1010 rounded down to 32 less 128, that is 0xF80, so the fault is byte
  // 0x90 and, after 144 one-byte nops, instruction 144, the "F 144" record checked below.
  w.setBytes(bytes, 0x1010, false);
  w.parse();
  crash_capturet cap{};
  cap.signo = SIGILL;
  cap.code = ILL_ILLOPN;
  cap.faultAddress = 0x1010;
  cap.rip = 0x1010;
  TestReport rep;
  crash_buildReport(&rep.r, &cap, &w, nullptr, &table);
  DeinitThreadData();
  std::string s = rep.text();
  EXPECT_EQ(s.rfind("RuruViru crash report -- build 13720\r\n"
                    "--------------------------------------\r\n\r\nDisassembly:\r\n", 0), 0u);
  // The routine label line ends in a bare line feed, the single exception counted below.
  EXPECT_NE(s.find("routine: \n0000000000001000: nop\t\r\n"), std::string::npos);
  EXPECT_NE(s.find("\r\n0000000000001010: ud2\t      <-- FAULT\r\n"), std::string::npos);
  EXPECT_NE(s.find("\r\nThread "), std::string::npos);
  EXPECT_NE(s.find(" (unknown)\r\n"), std::string::npos);
  EXPECT_NE(s.find("Crash reason: Illegal instruction\r\n"), std::string::npos);
  // The last 22 characters are two CR LF pairs, "-- End of report" and a final CR LF.
  EXPECT_EQ(s.substr(s.size() - 22), "\r\n\r\n-- End of report\r\n");
  // Every line feed ends a CR LF line except the one after a routine label.
  size_t bare = 0;
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) bare++;
  EXPECT_EQ(bare, 1u);
  // The dialog's records: labelled disassembly, the fault's index, the registers.
  std::string rec = rep.records();
  EXPECT_NE(rec.find("D routine: nop\t\n"), std::string::npos);
  EXPECT_NE(rec.find("D 0000000000001010: ud2\t\n"), std::string::npos);
  EXPECT_NE(rec.find("F 144\n"), std::string::npos);
  EXPECT_NE(rec.find("K 1\n"), std::string::npos);
}

}  // namespace
