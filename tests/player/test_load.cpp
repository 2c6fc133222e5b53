// Loading: the container, relocation (first entry never applied, repeated entries applied
// again), the log line, and damaged containers refused with a message naming the file.
#include <cstring>

#include "platform/arena.h"
#include "player_fixture.h"

using namespace playertest;

namespace {

// The smallest playable document, laid out by hand with the writer's payload builder.
dznw_image smallestPayload() {
  dznw_image img;
  img.alloc(24);            // design
  img.putPtr(16, 24);       // movies
  img.put32(20, 1);         // numMovies
  img.alloc(4);             // movies array at 24
  img.putPtr(24, 28);
  img.alloc(20);            // moviet at 28
  img.putPtr(32, 48);       // frames
  img.put32(40, 1);         // numFrames
  img.alloc(8);             // frame entry at 48
  return img;
}

uint32_t wordAt(const void* base, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
  return v;
}

}  // namespace

TEST_F(Player, SmallestDocumentIs84BytesAndPlays) {
  std::vector<uint8_t> bytes = dznw_container(smallestPayload());
  ASSERT_EQ(bytes.size(), 84u);
  const uint8_t expected[84] = {
      'D', 'Z', 'N', '!', 56, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 1, 0, 0, 0,  // design
      28, 0, 0, 0,                                                              // movies[0]
      0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,              // moviet
      0, 0, 0, 0, 0, 0, 0, 0,                                                   // frame 0
      4, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 24, 0, 0, 0, 32, 0, 0, 0};           // N, entries
  EXPECT_EQ(0, std::memcmp(bytes.data(), expected, 84));
  // The document-level writer lays the same document out byte for byte.
  dznw_document doc;
  doc.movies.push_back(movieOf(0, {{}}));
  EXPECT_EQ(dznw_serialize(doc), bytes);

  designt* d = load(bytes);
  zintra_prepareDZN(d);
  ASSERT_NE(d, nullptr);
  moviet* main = d->movies[0];
  EXPECT_EQ(main->framePos, 0.0f);
  ASSERT_NE(main->layers.get(), nullptr);
  for (int i = 0; i < MAX_LAYERS; ++i) EXPECT_EQ(main->layers[i].kind, 0);
  EXPECT_EQ(zintra_showDZN(d, 0.0f), 0);
  EXPECT_EQ(zintra_showDZN(d, 1.0f), 0);
  EXPECT_EQ(zintra_showDZN(d, 1.5f), 1);
}

TEST_F(Player, RelocationAppliesEntriesAfterTheFirst) {
  struct Case {
    const char* what;
    int64_t count;                  // N
    uint32_t firstEntry;
    std::vector<uint32_t> listed;   // entries 2..N
    uint32_t adds[3];               // times the base is added to the words at 16, 24, 32
  } cases[] = {
      {"N = 0 relocates nothing", 0, 16, {}, {0, 0, 0}},
      {"N = 1 relocates nothing", 1, 16, {}, {0, 0, 0}},
      {"the first entry is never applied", 3, 32, {16, 24}, {1, 1, 0}},
      {"a field named twice gets the base twice", 4, 0, {16, 16, 24}, {2, 1, 0}},
      {"all three", 4, 0, {16, 24, 32}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dznw_image img = smallestPayload();
    img.relocs = c.listed;
    dznw_containerOptions o;
    o.count = c.count;
    o.firstEntry = c.firstEntry;
    o.sort = false;
    designt* d = load(dznw_container(img, o));
    const uint32_t base = arena_offset(d);
    const uint32_t fileValue[3] = {24, 28, 48};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(wordAt(d, 16 + 8 * k), fileValue[k] + c.adds[k] * base);
    // Numbers around the pointers are never touched.
    EXPECT_EQ(wordAt(d, 20), 1u);
    EXPECT_EQ(wordAt(d, 40), 1u);
  }
}

TEST_F(Player, LoadingLogsTheNameInAnEightyCharacterLine) {
  LogRecorder log;
  const std::string name(58 - 4, 'n');
  load(dznw_container(smallestPayload()), name + ".dzn");
  const std::string line = "zintra loading DZN: " + name + ".dzn\n";
  ASSERT_EQ(line.size(), 79u);  // with its terminator it fills the buffer exactly
  EXPECT_EQ(log.count(line), 1);
}

TEST_F(Player, DocumentsAreReadFromTheDataDirectoryAndUsedInPlace) {
  // The payload is the block the loader returns: the design record is at its start and the
  // relocation table stays behind it.
  designt* d = load(dznw_container(smallestPayload()));
  EXPECT_EQ(d->numMovies, 1);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(d->movies.get()), reinterpret_cast<uint8_t*>(d) + 24);
  EXPECT_EQ(wordAt(d, 56), 4u);  // N
}

// ---- damaged containers ---------------------------------------------------------------------

using PlayerDeath = Player;

TEST_F(PlayerDeath, UnreadableFileIsFatalWithLine413) {
  EXPECT_REFUSED(zintra_loadDZN("missing.dzn"),
                 "\\[fatal error!\\] size = interfaces.file->loadFileToTemp\\(dznfile\\) \\(file "
                 "zintra\\(413\\)\\) returned 0x0\n");
}

TEST_F(PlayerDeath, WrongMagicNamesTheFile) {
  dznw_containerOptions kyr;
  kyr.magic = KYR_MAGIC;
  write("scene.kyr", dznw_container(smallestPayload(), kyr));
  EXPECT_REFUSED(zintra_loadDZN("scene.kyr"), "\\[fatal error!\\] Zintra error: scene.kyr not a DZN file!");
  write("tiny.dzn", {'D', 'Z'});
  EXPECT_REFUSED(zintra_loadDZN("tiny.dzn"), "Zintra error: tiny.dzn not a DZN file!");
}

TEST_F(PlayerDeath, DamagedContainersAreRefusedBeforeRelocation) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<Case> cases;
  const dznw_image img = smallestPayload();
  {
    std::vector<uint8_t> b = {'D', 'Z', 'N', '!', 0, 0, 0, 0};
    cases.push_back({"truncated header", b, "too short for a document"});
  }
  {
    dznw_containerOptions o;
    o.relocOffset = 1000;
    cases.push_back({"R past the end", dznw_container(img, o), "relocation table offset 1000 lies beyond the end"});
  }
  {
    std::vector<uint8_t> b = dznw_container(img);
    b.resize(b.size() - 6);  // the table loses an entry and a half
    cases.push_back({"table cut short", b, "relocation table of 4 entries runs past the end"});
  }
  {
    dznw_containerOptions o;
    o.count = 100;
    cases.push_back({"N too large", dznw_container(img, o), "relocation table of 100 entries runs past"});
  }
  {
    std::vector<uint8_t> b = dznw_container(img);
    const uint32_t minus3 = 0xFFFFFFFDu;
    std::memcpy(b.data() + 8 + 56, &minus3, 4);
    cases.push_back({"N negative", b, "relocation count -3 is negative"});
  }
  {
    dznw_image bad = img;
    bad.relocs = {16, 54};
    dznw_containerOptions o;
    o.sort = false;
    // An entry need not be aligned, but its whole word must lie in the payload.
    cases.push_back({"entry across the table", dznw_container(bad, o), "relocation entry 2 \\(offset 54\\) lies outside the payload \\(56 bytes\\)"});
  }
  {
    dznw_image bad = img;
    bad.relocs = {16, 56};  // the payload is 56 bytes: the word would be N itself
    dznw_containerOptions o;
    o.sort = false;
    cases.push_back({"entry on the table", dznw_container(bad, o), "relocation entry 2 \\(offset 56\\) lies outside the payload"});
  }
  {
    dznw_image bad = img;
    bad.relocs = {0xFFFFFFFCu};
    cases.push_back({"entry far outside", dznw_container(bad), "relocation entry 1 \\(offset 4294967292\\) lies outside"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("bad.dzn", c.bytes);
    EXPECT_REFUSED(zintra_loadDZN("bad.dzn"), std::string("\\[fatal error!\\] Zintra error: bad.dzn: .*") + c.message);
  }
}
