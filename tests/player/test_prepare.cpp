// Preparation: lookups, layer tables per sprite placement, bitmaps resolved before upload and
// their IDs replaced by texture handles; documents that are damaged or refer to what is not
// there are refused with a message naming the file, the timeline, the frame and the command.
#include <algorithm>
#include <cstring>

#include "format/dzncheck.h"
#include "player_fixture.h"

using namespace playertest;

TEST_F(Player, PreparationResolvesCharactersAndUploadsBitmaps) {
  dznw_document doc = basicDocument({
      movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0)), dznw_placeSprite(7, 3), dznw_placeSprite(8, 4)},
                  {dznw_placeSprite(7, 5)}}),
      movieOf(7, {{dznw_placeShape(2, 0)}}),
      movieOf(8, {{}}),
  });
  doc.bitmaps.push_back(solidBitmap(9, 16, 16));
  doc.shapes.push_back(rectShape(3, 9, 0, 0, 5, 5));
  dznw_layout layout;
  dznw_image img = dznw_build(doc, &layout);
  designt* d = load(dznw_container(img));
  const int freeBefore = mem_freeBytes();
  zintra_prepareDZN(d);

  moviet* main = d->movies[0];
  commandt* c0 = main->frames[0].commands;
  EXPECT_EQ(c0->data.place->object.get(), d->objects[0].get());
  EXPECT_EQ(d->objects[0]->kind, 0);
  spritet* s7 = c0->next->data.sprite;
  EXPECT_EQ(s7->sMovie.get(), d->movies[1].get());
  EXPECT_EQ(c0->next->next->data.sprite->sMovie.get(), d->movies[2].get());
  // Sprite 7 is placed twice: the later placement's table is the one it keeps.
  spritet* s7again = main->frames[1].commands->data.sprite;
  EXPECT_EQ(s7again->sMovie.get(), d->movies[1].get());
  layert* table7 = d->movies[1]->layers;
  ASSERT_NE(table7, nullptr);
  ASSERT_NE(d->movies[2]->layers.get(), nullptr);
  ASSERT_NE(main->layers.get(), nullptr);
  EXPECT_GT(reinterpret_cast<uint8_t*>(table7), reinterpret_cast<uint8_t*>(d->movies[2]->layers.get()));
  // Four layer tables (sprite 7 twice, sprite 8, the main timeline) besides the bitmaps.
  const int tables = 4 * MAX_LAYERS * static_cast<int>(sizeof(layert));
  EXPECT_LE(tables, freeBefore - mem_freeBytes());

  // Shapes point at their bitmaps; bitmaps carry their texture handle as ID.
  EXPECT_EQ(d->objects[0]->bitmap.image.get(), d->bitmaps[0].get());
  EXPECT_EQ(d->objects[1]->bitmap.image.get(), d->bitmaps[1].get());
  for (int i = 0; i < d->numBitmaps; ++i) {
    imaget* b = d->bitmaps[i];
    EXPECT_EQ(b->id, static_cast<int32_t>(b->texture));
    EXPECT_EQ(b->texture, static_cast<uint32_t>(i + 1));  // the recorder's handles in upload order
    EXPECT_EQ(b->flags, 0x100u);
  }
  EXPECT_EQ(d->bitmaps[0]->width, 64);
  EXPECT_EQ(d->bitmaps[0]->height, 32);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "AddTexture 64x32 -> 64x32 mip=0 rgba handle=1");
  EXPECT_EQ(lines[1], "AddTexture 16x16 -> 16x16 mip=0 rgba handle=2");
}

TEST_F(Player, LookupsFollowTheirOrder) {
  dznw_document doc = basicDocument({movieOf(0, {{}}), movieOf(2, {{}}), movieOf(5, {{}}), movieOf(5, {{}})});
  doc.shapes.push_back(rectShape(2, 1, 0, 0, 1, 1));  // same ID as the first shape
  doc.bitmaps.push_back(solidBitmap(1, 8, 8));        // same ID as the first bitmap
  designt* d = load(dznw_serialize(doc));
  // Before preparation the records carry the file's IDs.
  EXPECT_EQ(zintra_getObjectByID(d, 2), static_cast<void*>(d->objects[0].get()));  // shapes before sprites
  EXPECT_EQ(zintra_getObjectByID(d, 5), static_cast<void*>(d->movies[2].get()));   // first of two
  EXPECT_EQ(zintra_getObjectByID(d, 0), nullptr);  // the main timeline is never found
  EXPECT_EQ(zintra_getObjectByID(d, 42), nullptr);
  EXPECT_EQ(zintra_getBitmapByID(d, 1), d->bitmaps[0].get());
  EXPECT_EQ(zintra_getBitmapByID(d, 3), nullptr);
  struct {
    const char* name;
    int kind;
  } names[] = {{nullptr, 0}, {"", 0}, {"video(a.dv,128)", 1}, {"scene(a.kyr,cam,0,128)", 2},
               {"effect(x)", 3}, {"video", 0}, {"Scene(x)", 0}, {"my sprite", 0}};
  for (auto& n : names) EXPECT_EQ(zintra_getTypeFromName(n.name), n.kind) << (n.name ? n.name : "null");
}

TEST_F(Player, SpriteUpdatesAndEffectSpritesPrepareLikePlainOnes) {
  dznw_document doc = basicDocument({
      movieOf(0, {{dznw_placeSprite(7, 3, std::string("effect(glow)"))}, {dznw_placeSprite(-1, 3, std::string("x"))}}),
      movieOf(7, {{dznw_placeShape(2, 0)}}),
  });
  designt* d = load(dznw_serialize(doc));
  zintra_prepareDZN(d);
  moviet* main = d->movies[0];
  EXPECT_EQ(main->frames[0].commands->data.sprite->sMovie.get(), d->movies[1].get());
  EXPECT_NE(d->movies[1]->layers.get(), nullptr);
  // ID -1 names nothing: no timeline, no table.
  EXPECT_EQ(main->frames[1].commands->data.sprite->sMovie.get(), nullptr);
}

TEST_F(Player, AShapeGivenByPointerKeepsItsKind) {
  dznw_document doc = basicDocument({movieOf(0, {{}})});
  doc.shapes[0].kind = 7;
  dznw_command place = dznw_placeShape(99, 1, translate(0, 0));
  place.object = 0;  // the file points at shape 0 directly; the ID is not looked up
  doc.movies[0].frames[0].commands.push_back(place);
  designt* d = load(dznw_serialize(doc));
  zintra_prepareDZN(d);
  EXPECT_EQ(d->objects[0]->kind, 7);
  EXPECT_EQ(d->movies[0]->frames[0].commands->data.place->object.get(), d->objects[0].get());
}

// A shape whose bitmap ID matches no bitmap does not stop the show: it gets no picture,
// draws nothing when placed, and preparation says so in the log. Shapes listed twice are
// resolved once (a second look-up would take the null picture for bitmap ID 0).
TEST_F(Player, AShapeWithoutItsBitmapDrawsNothing) {
  dznw_document doc = basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0)),
                                                  dznw_placeShape(3, 2, translate(5, 0))}})});
  doc.shapes.push_back(rectShape(3, 77, 0, 0, 10, 10));  // placed, bitmap 77 missing
  doc.shapes.push_back(rectShape(4, 78, 0, 0, 10, 10));  // never placed, bitmap 78 missing
  doc.shapes.push_back(rectShape(5, 1, 0, 0, 10, 10));
  doc.bitmaps.push_back(solidBitmap(0, 4, 4));
  dznw_layout lay;
  dznw_image img = dznw_build(doc, &lay);
  img.put32(lay.objectArray + 4 * 3, lay.shapes[1]);  // shape 3 listed again instead of shape 5
  LogRecorder log;
  designt* d = load(dznw_container(img));
  zintra_prepareDZN(d);
  EXPECT_EQ(d->objects[1]->bitmap.image.get(), nullptr);
  EXPECT_EQ(d->objects[3].get(), d->objects[1].get());
  EXPECT_EQ(d->objects[2]->bitmap.image.get(), nullptr);
  EXPECT_EQ(log.count("warning: shape 1 (character 3) is filled with bitmap 77, which the document does not hold; it draws nothing\n"), 1);
  EXPECT_EQ(log.count("warning: shape 2 (character 4) is filled with bitmap 78, which the document does not hold; it draws nothing\n"), 1);
  std::vector<quadt> q = show(d, 0.0f);
  ASSERT_EQ(q.size(), 1u);  // shape 2 only
  EXPECT_EQ(q[0].v[0].x, 0.0f);
}

TEST_F(Player, NullDocumentAndSecondPreparationDoNothing) {
  zintra_prepareDZN(nullptr);
  designt* d = loadPrepared(basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0))}})}));
  layert* layers = d->movies[0]->layers;
  const int freeBefore = mem_freeBytes();
  zintra_prepareDZN(d);
  EXPECT_EQ(d->movies[0]->layers.get(), layers);
  EXPECT_EQ(mem_freeBytes(), freeBefore);
  EXPECT_EQ(d->bitmaps[0]->texture, 1u);
}

TEST_F(Player, BitmapsListedTwiceAreDecodedAndUploadedOnce) {
  dznw_document doc = basicDocument({movieOf(0, {{}})});
  dznw_image img = dznw_build(doc);
  // A second bitmap list entry pointing at the same record.
  const uint32_t list = img.alloc(8);
  img.putPtr(list, img.get32(img.get32(0)));
  img.putPtr(list + 4, img.get32(img.get32(0)));
  img.put32(0, list);  // field 0 is listed for relocation already
  img.put32(4, 2);
  img.alloc(0);
  designt* d = load(dznw_container(img));
  zintra_prepareDZN(d);
  EXPECT_EQ(d->bitmaps[0]->width, 64);
  EXPECT_EQ(d->bitmaps[0]->texture, 1u);
  int uploads = 0;
  for (const std::string& l : lines) uploads += l.rfind("AddTexture", 0) == 0;
  EXPECT_EQ(uploads, 1);
}

// ---- refused documents ----------------------------------------------------------------------

using PlayerDeath = Player;

namespace {

struct Refusal {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* message;  // after "Zintra error: doc.dzn: "
};

// A document with a main timeline of two frames and a sprite (ID 7) of one frame.
dznw_document twoTimelines() {
  return basicDocument({
      movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0)), dznw_placeSprite(7, 2)}, {dznw_remove(1)}}),
      movieOf(7, {{dznw_placeShape(2, 0)}}),
  });
}

}  // namespace

TEST_F(PlayerDeath, ReferencesThatDoNotResolveAreRefused) {
  std::vector<Refusal> cases;
  auto with = [](std::vector<dznw_command> frame1) {
    dznw_document doc = twoTimelines();
    doc.movies[0].frames[1].commands = std::move(frame1);
    return dznw_serialize(doc);
  };
  cases.push_back({"unknown shape", with({dznw_remove(1), dznw_placeShape(44, 1)}),
                   "main timeline, frame 1, command 1: the shape placement names character 44, which the document does not hold"});
  cases.push_back({"shape placement naming a sprite", with({dznw_placeShape(7, 1)}),
                   "main timeline, frame 1, command 0: the shape placement names character 7, which is a sprite"});
  cases.push_back({"sprite placement naming a shape", with({dznw_placeSprite(2, 4)}),
                   "main timeline, frame 1, command 0: the sprite placement names character 2, which is a shape"});
  cases.push_back({"unknown sprite", with({dznw_placeSprite(45, 4)}),
                   "main timeline, frame 1, command 0: the sprite placement names character 45, which the document"});
  cases.push_back({"depth 100", with({dznw_placeShape(2, 100)}),
                   "main timeline, frame 1, command 0: the shape placement names depth 100; depths run from 0 to 99"});
  cases.push_back({"negative removal depth", with({dznw_remove(-1)}),
                   "main timeline, frame 1, command 0: the removal names depth -1"});
  cases.push_back({"sprite depth 250", with({dznw_placeSprite(7, 250)}),
                   "frame 1, command 0: the sprite placement names depth 250"});
  cases.push_back({"sprite update where no sprite stands", with({dznw_placeSprite(-1, 1)}),
                   "main timeline, frame 1, command 0: the sprite update at depth 1 finds no sprite standing there"});
  cases.push_back({"video name without its speed", with({dznw_placeSprite(7, 4, std::string("video(clip.dv)"))}),
                   "main timeline, frame 1, command 0: the sprite instance \"video\\(clip.dv\\)\": the file argument has no comma"});
  {
    dznw_document doc = twoTimelines();
    doc.movies[1].frames[0].commands.push_back(dznw_placeSprite(7, 5));
    cases.push_back({"sprite that contains itself", dznw_serialize(doc), "timeline 1 \\(sprite 7\\): the sprite contains itself"});
  }
  {
    dznw_document doc = twoTimelines();
    doc.movies[1].frames[0].commands.push_back(dznw_placeSprite(8, 5));
    doc.movies.push_back(movieOf(8, {{dznw_placeSprite(7, 1)}}));
    cases.push_back({"two sprites that contain each other", dznw_serialize(doc), "the sprite contains itself"});
  }
  {
    dznw_document doc = twoTimelines();
    for (int i = 0; i < DZN_MAX_NESTING + 1; ++i)
      doc.movies.push_back(movieOf(100 + i, {{dznw_placeSprite(101 + i, 0)}}));
    doc.movies.back().frames[0].commands.clear();
    doc.movies[0].frames[1].commands.push_back(dznw_placeSprite(100, 9));
    cases.push_back({"nesting too deep", dznw_serialize(doc), "sprites are nested more than 64 deep"});
  }
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    write("doc.dzn", c.bytes);
    EXPECT_REFUSED(zintra_prepareDZN(zintra_loadDZN("doc.dzn")),
                   std::string("\\[fatal error!\\] Zintra error: doc.dzn: .*") + c.message);
  }
}

TEST_F(PlayerDeath, SurfaceSpriteWithoutAShapeFirstIsTheOldFault) {
  dznw_document doc = twoTimelines();
  doc.movies[1].frames[0].commands = {dznw_remove(0), dznw_placeShape(2, 0)};
  doc.movies[0].frames[1].commands = {dznw_placeSprite(7, 4, std::string("video(clip.dv,128)"))};
  write("doc.dzn", dznw_serialize(doc));
  EXPECT_REFUSED(zintra_prepareDZN(zintra_loadDZN("doc.dzn")), "\\[fatal error!\\] fuck up!");
}

TEST_F(PlayerDeath, PointersOutsideTheDocumentAreRefused) {
  std::vector<Refusal> cases;
  dznw_layout lay;
  const dznw_image good = dznw_build(twoTimelines(), &lay);
  const uint32_t payload = static_cast<uint32_t>(good.bytes.size());
  // pointer: the field is listed for relocation exactly when value is not 0 (a payload
  // offset, inside or past the payload); otherwise a plain number.
  auto patched = [&](uint32_t at, uint32_t value, bool pointer) {
    dznw_image img = good;
    if (pointer) {
      img.relocs.erase(std::remove(img.relocs.begin(), img.relocs.end(), at), img.relocs.end());
      img.putPtr(at, value);
    } else {
      img.put32(at, value);
    }
    return dznw_container(img);
  };
  const uint32_t cmd0 = lay.commands[0][0][0], cmd1 = lay.commands[0][0][1];
  const uint32_t place0 = lay.commandData[0][0][0], sprite1 = lay.commandData[0][0][1];
  const uint32_t shape0 = lay.shapes[0], bitmap0 = lay.bitmaps[0], movie1 = lay.movies[1];

  cases.push_back({"movie list past the payload", patched(16, payload - 4, true), "the timeline list \\(8 bytes\\) lies outside the document"});
  cases.push_back({"too many timelines", patched(20, 1000000, false), "the timeline list \\(4000000 bytes\\) lies outside"});
  cases.push_back({"no timeline", patched(20, 0, false), "the timeline count 0 is below 1"});
  cases.push_back({"negative shape count", patched(12, 0xFFFFFFFF, false), "the shape count -1 is negative"});
  cases.push_back({"frames past the payload", patched(movie1 + 12, 100000, false),
                   "timeline 1 \\(sprite 7\\): the frame list \\(800000 bytes\\) lies outside"});
  cases.push_back({"no frames", patched(movie1 + 12, 0, false), "timeline 1 \\(sprite 7\\): the frame count 0 is below 1"});
  {
    // A pointer the writer did not list for relocation: it still holds a payload offset.
    dznw_image img = good;
    img.relocs.erase(std::find(img.relocs.begin(), img.relocs.end(), cmd0 + 4));
    cases.push_back({"unrelocated pointer", dznw_container(img),
                     "main timeline, frame 0, command 0: the shape placement \\(28 bytes\\) lies outside the document"});
  }
  cases.push_back({"transform past the end", patched(place0 + 20, payload - 8, true),
                   "frame 0, command 0: the transform \\(24 bytes\\) lies outside the document"});
  cases.push_back({"colour transform past the end", patched(sprite1 + 28, payload - 4, true),
                   "frame 0, command 1: the colour transform \\(32 bytes\\) lies outside"});
  cases.push_back({"command list in a cycle", patched(cmd1 + 8, cmd0, true),
                   "main timeline, frame 0, command 2: the command list runs in a cycle"});
  cases.push_back({"command pointing at itself", patched(cmd1 + 8, cmd1, true), "frame 0, command 2: the command list runs in a cycle"});
  cases.push_back({"records overlapping", patched(lay.movieArray + 4, cmd0, true),
                   "main timeline, frame 0, command 0: the command record overlaps another record of the document"});
  cases.push_back({"bitmap data over the commands", patched(bitmap0 + 24, cmd0, true),
                   "main timeline, frame 0, command 0: the command record overlaps another record of the document"});
  cases.push_back({"placement pointing into a command", patched(place0 + 16, cmd1, true),
                   "frame 0, command 0: the shape placement points at a shape that is not in the document's shape list"});
  cases.push_back({"points past the end", patched(shape0 + 28, 1000000, false), "shape 0 \\(character 2\\): the point list \\(8000000 bytes\\)"});
  cases.push_back({"drawable shape without points", patched(shape0 + 24, 0, true), "shape 0 \\(character 2\\): the shape has 5 points but no point list"});
  cases.push_back({"surface kind in the file", patched(shape0 + 4, 0x2000, false), "the shape's kind 0x2000 marks a video or scene surface"});
  cases.push_back({"bitmap data past the end", patched(bitmap0 + 20, 0x7FFFFFFF, false), "bitmap 0: the bitmap data \\(2147483647 bytes\\)"});
  cases.push_back({"negative bitmap size", patched(bitmap0 + 20, 0xFFFFFFF0, false), "bitmap 0: the bitmap's data size -16 is negative"});
  cases.push_back({"null bitmap entry", patched(lay.bitmapArray, 0, true), "bitmap 0: the bitmap list holds a null entry"});
  {
    // A name whose bytes run to the end of the payload without a terminator.
    dznw_image img = good;
    const uint32_t at = img.addBytes("abcd", 4);
    img.putPtr(sprite1 + 16, at);
    cases.push_back({"unterminated name", dznw_container(img),
                     "frame 0, command 1: the sprite instance name does not end inside the document"});
  }
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    write("doc.dzn", c.bytes);
    EXPECT_REFUSED(zintra_prepareDZN(zintra_loadDZN("doc.dzn")),
                   std::string("\\[fatal error!\\] Zintra error: doc.dzn: .*") + c.message);
  }
}

// Nothing in the format asks for 4-byte alignment: records, transforms, point lists, bitmap
// records and the relocation table at any byte offset play exactly like aligned ones (and,
// in the sanitizer build, without a misaligned access).
TEST_F(Player, UnalignedRecordsPlayLikeAlignedOnes) {
  dznw_document doc = basicDocument({
      movieOf(0, {{dznw_placeShape(2, 1, translate(3, 4), colour(1, 0.5f, 0.25f, 1)),
                   dznw_placeSprite(7, 2, std::string("ship"), matrix(0.5f, 0.25f, -0.25f, 0.5f, 30, 40))},
                  {dznw_placeSprite(-1, 2, {}, translate(50, 40), colour(1, 1, 1, 0.5f))},
                  {dznw_remove(1), dznw_placeShape(4, 3, matrix(2, 0, 0, 2, 5, 5))}}),
      movieOf(7, {{dznw_placeShape(2, 0, translate(1, 1))}, {dznw_placeShape(4, 0, translate(2, 2))}}),
  });
  std::vector<uint8_t> alpha(8 * 4);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(8 * i);
  std::vector<uint8_t> rgba(8 * 4 * 4, 200);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(dznw_encodeJPEG(rgba.data(), 8, 4, 90, jpeg));
  dznw_bitmap withAlpha;
  withAlpha.id = 3;
  withAlpha.kind = BITMAP_JPEG_ALPHA;
  withAlpha.data = dznw_encodeJpegAlpha(jpeg, alpha.data(), 8, 4);
  doc.bitmaps.push_back(withAlpha);
  doc.shapes.push_back(rectShape(4, 3, 0, 0, 8, 4, matrix(32, 0, 0, 32, 0, 0)));

  const dznw_image aligned = dznw_build(doc);
  const float frames[] = {0.0f, 0.5f, 1.25f, 2.0f, 2.5f, 3.5f};
  auto play = [&](const dznw_image& img, const std::string& name) {
    designt* d = load(dznw_container(img), name);
    zintra_prepareDZN(d);
    std::vector<std::vector<quadt>> out;
    for (float f : frames) out.push_back(show(d, f));
    return out;
  };
  const auto expected = play(aligned, "aligned.dzn");
  ASSERT_EQ(expected[0].size(), 2u);
  for (uint32_t by : {1u, 2u, 3u}) {
    SCOPED_TRACE(by);
    // Behind the design record: every other record, and the relocation table, moves.
    const auto got = play(dznw_shifted(aligned, sizeof(designt), by), "shifted" + std::to_string(by) + ".dzn");
    ASSERT_EQ(got.size(), expected.size());
    for (size_t f = 0; f < got.size(); ++f) {
      ASSERT_EQ(got[f].size(), expected[f].size()) << "frame " << frames[f];
      for (size_t q = 0; q < got[f].size(); ++q) {
        const quadt& a = got[f][q];
        const quadt& b = expected[f][q];
        for (int i = 0; i < 4; ++i) {
          EXPECT_EQ(a.v[i].x, b.v[i].x);
          EXPECT_EQ(a.v[i].y, b.v[i].y);
          EXPECT_EQ(a.uv[i][0], b.uv[i][0]);
          EXPECT_EQ(a.uv[i][1], b.uv[i][1]);
          EXPECT_EQ(a.color[i], b.color[i]);
        }
      }
    }
  }
}

namespace {

// Sprites that place sprites: sprite `id` places, in its one frame, each listed sprite at
// `depths` consecutive depths (from `from` on). The main timeline is sprite 0 here.
struct nestingt {
  int32_t id;
  std::vector<std::pair<int32_t, int>> places;  // (sprite, depths)
};

dznw_document nestedSprites(const std::vector<nestingt>& sprites) {
  std::vector<dznw_movie> movies;
  for (const nestingt& s : sprites) {
    std::vector<dznw_command> frame;
    int depth = 0;
    for (const auto& p : s.places)
      for (int k = 0; k < p.second; ++k) frame.push_back(dznw_placeSprite(p.first, depth++));
    movies.push_back(movieOf(s.id, {frame}));
  }
  return basicDocument(std::move(movies));
}

}  // namespace

// One pass over a timeline visits every sprite standing at one of its depths, so sprites
// placing each other at many depths multiply. The bound is counted per depth: a depth adds
// the dearest sprite ever placed there, since it holds one at a time.
TEST_F(PlayerDeath, FramesThatWouldVisitTooManyTimelinesAreRefused) {
  // Costs: E 1, D 1 + 10 * 1 = 11, C 1 + 10 * 11 = 111, B 1 + 9 * 111 = 1000,
  // F 1 + 8 * 111 + 10 * 11 = 999, F' = F + 1 more depth of E = 1000.
  const std::vector<nestingt> parts = {
      {10, {}}, {11, {{10, 10}}}, {12, {{11, 10}}}, {13, {{12, 9}}},
      {14, {{12, 8}, {11, 10}}}, {15, {{12, 8}, {11, 10}, {10, 1}}},
  };
  auto with = [&](std::vector<std::pair<int32_t, int>> main) {
    std::vector<nestingt> all = {{0, std::move(main)}};
    all.insert(all.end(), parts.begin(), parts.end());
    return nestedSprites(all);
  };
  {
    // 1 + 99 * 1000 + 999 = 100000 visits: at the bound, prepared and played.
    designt* d = loadPrepared(with({{13, 99}, {14, 1}}), "bound.dzn");
    EXPECT_EQ(zintra_showDZN(d, 0.0f), 0);
  }
  {
    // Twenty sprites of 10101 visits each replace each other at depth 0: 10102, not 202021.
    std::vector<dznw_movie> movies = {movieOf(0, {})};
    movies.push_back(movieOf(10, {{}}));
    std::vector<dznw_command> c100;
    for (int k = 0; k < 100; ++k) c100.push_back(dznw_placeSprite(10, k));
    movies.push_back(movieOf(11, {c100}));  // 101
    for (int i = 0; i < 20; ++i) {
      std::vector<dznw_command> b;
      for (int k = 0; k < 100; ++k) b.push_back(dznw_placeSprite(11, k));
      movies.push_back(movieOf(20 + i, {b}));  // 1 + 100 * 101 = 10101
      movies[0].frames.push_back(dznw_frame{{dznw_placeSprite(20 + i, 0)}});
    }
    designt* d = loadPrepared(basicDocument(movies), "replaced.dzn");
    EXPECT_EQ(zintra_showDZN(d, 0.0f), 0);
  }
  struct Refusal {
    const char* what;
    dznw_document doc;
  } cases[] = {
      {"one visit past the bound", with({{13, 99}, {15, 1}})},
      {"three levels at every depth", nestedSprites({{0, {{31, 100}}}, {31, {{32, 100}}}, {32, {{33, 100}}}, {33, {}}})},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    write("doc.dzn", dznw_serialize(c.doc));
    EXPECT_REFUSED(zintra_prepareDZN(zintra_loadDZN("doc.dzn")),
                   "\\[fatal error!\\] Zintra error: doc.dzn: main timeline: one frame would visit timelines more "
                   "than 100000 times");
  }
}
