// One verdict for every reader of a document: the same damaged documents go to the inspector
// (the shared checker, as dznc's self-check uses it) and to the engine (dzntrace loads and
// prepares them through the player). The engine must refuse each with the message of the
// inspector's first fault, place names included; a sound document passes both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "common/file.h"
#include "dznreader.h"
#include "dznwriter.h"
#include "format/dzncheck.h"
#include "support/command.h"
#include "support/testsupport.h"

namespace {

dznw_bitmap bitmap(int32_t id) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 200);
  return dznw_bitmap{id, BITMAP_LOSSLESS, dznw_losslessRaw(LOSSLESS_ARGB32, 4, 4, 0, dznw_encodeARGB32(rgba.data(), 4, 4))};
}

dznw_shape square(int32_t id, int32_t bitmapId) {
  dznw_shape s;
  s.id = id;
  s.bitmap = bitmapId;
  s.xMax = s.yMax = 10;
  s.points = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
  return s;
}

// Bitmap 1, shape 2, the main timeline placing shape 2 at depth 1 and sprite 7 at depth 2
// over two frames, sprite 7 placing shape 2.
dznw_document sound() {
  dznw_document doc;
  doc.bitmaps = {bitmap(1)};
  doc.shapes = {square(2, 1)};
  dznw_movie main, sprite;
  main.frames.resize(2);
  main.frames[0].commands = {dznw_placeShape(2, 1), dznw_placeSprite(7, 2, std::string("spinner"))};
  main.frames[1].commands = {dznw_placeSprite(-1, 2, {}, dznw_matrix{1, 0, 0, 1, 5, 0})};
  sprite.id = 7;
  sprite.frames.resize(1);
  sprite.frames[0].commands = {dznw_placeShape(2, 0)};
  doc.movies = {main, sprite};
  return doc;
}

std::vector<uint8_t> withDocument(const std::function<void(dznw_document&)>& change) {
  dznw_document doc = sound();
  change(doc);
  return dznw_serialize(doc);
}

std::vector<uint8_t> withImage(const std::function<void(dznw_image&, const dznw_layout&)>& change) {
  dznw_layout lay;
  dznw_image img = dznw_build(sound(), &lay);
  change(img, lay);
  return dznw_container(img);
}

// Sprites placing sprites at every depth, three levels deep: a million visits a frame.
std::vector<uint8_t> tooManyVisits() {
  dznw_document doc = sound();
  doc.movies.resize(1);
  doc.movies[0].frames.resize(1);
  doc.movies[0].frames[0].commands.clear();
  for (int level = 0; level < 3; ++level) {
    dznw_movie m;
    m.id = 100 + level;
    m.frames.resize(1);
    doc.movies.push_back(m);
  }
  for (int level = 0; level < 3; ++level)
    for (int depth = 0; depth < MAX_LAYERS; ++depth)
      doc.movies[size_t(level)].frames[0].commands.push_back(dznw_placeSprite(100 + level, depth));
  doc.movies[3].frames[0].commands = {dznw_placeShape(2, 0)};
  return dznw_serialize(doc);
}

struct caset {
  const char* name;
  std::vector<uint8_t> file;
  const char* about;  // a part of the fault both must name
};

std::vector<caset> damagedDocuments() {
  return {
      {"command cycle",
       withImage([](dznw_image& img, const dznw_layout& lay) { img.putPtr(lay.commands[0][0][1] + 8, lay.commands[0][0][0]); }),
       "main timeline, frame 0, command 2: the command list runs in a cycle"},
      {"removal at depth 100", withDocument([](dznw_document& d) { d.movies[0].frames[1].commands.push_back(dznw_remove(100)); }),
       "main timeline, frame 1, command 1: the removal names depth 100"},
      {"frame list on the design",
       withImage([](dznw_image& img, const dznw_layout& lay) { img.putPtr(lay.movies[1] + 4, 0); }),
       "timeline 1 (sprite 7): the frame list overlaps another record"},
      {"pointer without its relocation entry",
       withImage([](dznw_image& img, const dznw_layout& lay) {
         img.relocs.erase(std::find(img.relocs.begin(), img.relocs.end(), lay.movies[1] + 4));
       }),
       "timeline 1 (sprite 7): the frame list (8 bytes) lies outside the document"},
      {"negative bitmap size", withImage([](dznw_image& img, const dznw_layout& lay) { img.put32(lay.bitmaps[0] + 20, 0xFFFFFFF0u); }),
       "bitmap 0: the bitmap's data size -16 is negative"},
      {"unknown shape", withDocument([](dznw_document& d) { d.movies[0].frames[0].commands[0].id = 9; }),
       "main timeline, frame 0, command 0: the shape placement names character 9, which the document does not hold"},
      {"shape placement of a sprite", withDocument([](dznw_document& d) { d.movies[0].frames[0].commands[0].id = 7; }),
       "which is a sprite"},
      {"sprite placement of a shape", withDocument([](dznw_document& d) { d.movies[0].frames[0].commands[1].id = 2; }),
       "main timeline, frame 0, command 1: the sprite placement names character 2, which is a shape"},
      {"sprite that contains itself",
       withDocument([](dznw_document& d) { d.movies[1].frames[0].commands.push_back(dznw_placeSprite(7, 1)); }),
       "timeline 1 (sprite 7): the sprite contains itself"},
      {"update where no sprite stands",
       withDocument([](dznw_document& d) { d.movies[0].frames[1].commands[0].depth = 5; }),
       "main timeline, frame 1, command 0: the sprite update at depth 5 finds no sprite standing there"},
      {"malformed video surface name",
       withDocument([](dznw_document& d) { d.movies[0].frames[0].commands[1].name = std::string("video(a.dv,64"); }),
       "the sprite instance \"video(a.dv,64\": the speed argument has no closing parenthesis"},
      {"too many visits", tooManyVisits(), "main timeline: one frame would visit timelines more than 100000 times"},
      {"relocation table past the end", withImage([](dznw_image&, const dznw_layout&) {}), "runs past the end of the file"},
  };
}

// The inspector's first "error: " line, without the prefix.
std::string inspectorVerdict(const std::string& path, int* status) {
  std::string out;
  *status = testsupport::runCommand(std::string(DZNINSPECT_PATH) + " --brief '" + path + "' 2>/dev/null", out);
  size_t at = out.find("\nerror: ");
  if (at == std::string::npos) return "";
  at += 8;
  return out.substr(at, out.find('\n', at) - at);
}

// What the engine said on standard error when it loaded and prepared the document.
std::string engineVerdict(const std::string& path, int* status) {
  std::string out;
  *status = testsupport::runCommand(std::string(DZNTRACE_PATH) + " '" + path + "' 0 2>&1 >/dev/null", out);
  return out;
}

}  // namespace

TEST(DznVerdict, InspectorAndEngineRefuseTheSameDocumentsWithTheSameMessage) {
  testsupport::TempDataDir dir;
  const std::string path = dir.data("doc.dzn");
  ASSERT_TRUE(tools::writeFile(path, dznw_serialize(sound())));
  int inspected = -1, played = -1;
  EXPECT_EQ(inspectorVerdict(path, &inspected), "");
  EXPECT_EQ(inspected, 0);
  EXPECT_EQ(engineVerdict(path, &played), "");
  EXPECT_EQ(played, 0);

  for (caset k : damagedDocuments()) {
    SCOPED_TRACE(k.name);
    if (std::string(k.name) == "relocation table past the end") k.file.resize(k.file.size() - 4);
    ASSERT_TRUE(tools::writeFile(path, k.file));
    std::vector<dzn_fault> faults;
    EXPECT_FALSE(dzn_checkFile(k.file.data(), k.file.size(), &faults));
    const std::string verdict = inspectorVerdict(path, &inspected);
    EXPECT_EQ(inspected, 1);
    EXPECT_NE(verdict.find(k.about), std::string::npos) << verdict;
    ASSERT_FALSE(faults.empty());
    EXPECT_EQ(verdict, dzn_faultText(faults[0]));
    const std::string engine = engineVerdict(path, &played);
    EXPECT_EQ(played, 255) << engine;
    EXPECT_NE(engine.find("fatal error! Zintra error: doc.dzn: " + verdict + "\n"), std::string::npos)
        << "engine: " << engine << "inspector: " << verdict;
  }
}

// The inspector lists every fault, in the order the player would meet them; the player stops
// at the first. Three independent faults of the structure:
TEST(DznVerdict, EveryFaultIsListedInThePlayersOrder) {
  dznw_document doc = sound();
  doc.movies[0].frames[1].commands.push_back(dznw_remove(-1));
  doc.movies[1].frames[0].commands.push_back(dznw_remove(100));
  dznw_layout lay;
  dznw_image img = dznw_build(doc, &lay);
  img.put32(lay.bitmaps[0] + 20, 0xFFFFFFFFu);  // bitmap data size -1
  const std::vector<uint8_t> file = dznw_container(img);
  std::vector<dzn_fault> faults;
  EXPECT_FALSE(dzn_checkFile(file.data(), file.size(), &faults));
  const std::vector<std::string> expected = {
      "bitmap 0: the bitmap's data size -1 is negative",
      "main timeline, frame 1, command 1: the removal names depth -1; depths run from 0 to 99",
      "timeline 1 (sprite 7), frame 0, command 1: the removal names depth 100; depths run from 0 to 99"};
  ASSERT_EQ(faults.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(dzn_faultText(faults[i]), expected[i]);
  faults.clear();
  EXPECT_FALSE(dzn_checkFile(file.data(), file.size(), &faults, 1));
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].place, "bitmap 0");

  // The same document relocated anywhere gets the same verdict from the payload check alone.
  std::vector<uint8_t> copy = file;
  uint32_t payloadSize = 0;
  ASSERT_TRUE(container_relocate(copy.data(), uint32_t(copy.size()), 0x123457u, &payloadSize, nullptr, 0));
  std::vector<dzn_fault> again = dzn_checkDocument(copy.data() + CONTAINER_PAYLOAD, payloadSize, 0x123457u);
  ASSERT_EQ(again.size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) EXPECT_EQ(dzn_faultText(again[i]), expected[i]);
}

// A message with every number made "#": a relocation entry that lists a number field (a
// count) adds the load address to it, so the count the message names depends on where the
// document was loaded, while the fault and its place do not.
std::string withoutNumbers(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (out.empty() || out.back() != '#') out += '#';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Random damage: whenever the engine refuses a document, the inspector refuses it with the
// same first fault at the same place; whenever the inspector takes one, so does the engine.
// (The inspector may refuse more: a document whose verdict would depend on where the engine
// loads it.)
TEST(DznVerdict, RandomDamageGetsOneVerdict) {
  testsupport::TempDataDir dir;
  const std::string path = dir.data("doc.dzn");
  const std::vector<uint8_t> good = dznw_serialize(sound());
  uint32_t seed = 20261215;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int refusedByBoth = 0, takenByBoth = 0;
  for (int round = 0; round < 100; ++round) {
    std::vector<uint8_t> file = good;
    const int changes = 1 + int(next() >> 30);
    for (int k = 0; k < changes; ++k) file[(next() >> 8) % file.size()] = uint8_t(next() >> 24);
    SCOPED_TRACE(round);
    ASSERT_TRUE(tools::writeFile(path, file));
    int inspected = -1, played = -1;
    const std::string verdict = inspectorVerdict(path, &inspected);
    const std::string engine = engineVerdict(path, &played);
    if (played == 255) {
      EXPECT_EQ(inspected, 1) << engine;
      EXPECT_FALSE(verdict.empty());
      EXPECT_NE(withoutNumbers(engine).find(withoutNumbers(verdict)), std::string::npos)
          << "engine: " << engine << "inspector: " << verdict;
      ++refusedByBoth;
    } else {
      EXPECT_EQ(played, 0) << engine;
      if (inspected == 0) ++takenByBoth;
    }
  }
  // The sweep met both kinds of document.
  EXPECT_GT(refusedByBoth, 50) << takenByBoth;
  EXPECT_GT(takenByBoth, 15) << refusedByBoth;
}
