// Playback: the target and show passes, blending written back into the shown state, the
// catch-up pass, sprite clocks, placement rules for transforms and colours, the end test.
#include <cmath>
#include <cstring>

#include "player_fixture.h"

using namespace playertest;

namespace {

// x of the drawn shape's first corner, in document units.
float docX(const quadt& q) { return q.v[0].x / 1.6f; }

}  // namespace

TEST_F(Player, EachCallBlendsWithTheFractionStoredByTheCallBefore) {
  designt* d = loadPrepared(basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0))},
                                                       {dznw_placeShape(2, 1, translate(10, 0))}})}));
  const float frames[] = {0.0f, 0.5f, 1.0f};
  const float expectedX[] = {0.0f, 0.0f, 5.0f};
  for (int i = 0; i < 3; ++i) {
    std::vector<quadt> q = show(d, frames[i]);
    ASSERT_EQ(q.size(), 1u) << frames[i];
    EXPECT_FLOAT_EQ(docX(q[0]), expectedX[i]) << frames[i];
  }
}

TEST_F(Player, FirstCallAtZeroReadsFrameZeroIntoTheTarget) {
  auto document = [] {
    return basicDocument({movieOf(0, {{dznw_placeShape(2, 5, translate(0, 0), colour(0.5f, 0.25f, 1, 1))},
                                      {dznw_placeShape(2, 6, translate(1, 2))},
                                      {}})});
  };
  struct {
    float first;
    bool frameZeroTraced;
  } cases[] = {{0.0f, true}, {0.5f, false}};
  int n = 0;
  for (auto& c : cases) {
    designt* d = loadPrepared(document(), "first" + std::to_string(n++) + ".dzn");
    show(d, c.first);
    layert* layers = d->movies[0]->layers;
    // Frame 1 is read in both cases.
    EXPECT_EQ(layers[6].nextMatrix.tx, 1.0f);
    EXPECT_EQ(layers[6].nextMatrix.ty, 2.0f);
    EXPECT_EQ(layers[5].nextColor[0], c.frameZeroTraced ? 0.5f : 0.0f) << c.first;
    EXPECT_EQ(layers[5].nextColor[1], c.frameZeroTraced ? 0.25f : 0.0f) << c.first;
    EXPECT_EQ(layers[5].color[0], 0.5f);  // the show pass applied frame 0 either way
  }
}

TEST_F(Player, CatchUpRunsOnlyForALagAboveOneFrame) {
  auto document = [] {
    std::vector<std::vector<dznw_command>> frames;
    for (int k = 0; k < 6; ++k) frames.push_back({dznw_placeShape(2, 1, translate(100.0f * k, 0))});
    return basicDocument({movieOf(0, frames)});
  };
  struct {
    float second;
    float x;  // frame shown by the second call
  } cases[] = {
      {1.0f, 0.0f},    // lag 1.0: no catch-up, frame 0 shown
      {1.5f, 200.0f},  // lag 1.5: two steps apply frames 0 and 1, the call applies frame 2
      {3.0f, 400.0f},  // lag 3.0: four steps apply frames 0 to 3, the call applies frame 4
  };
  int n = 0;
  for (auto& c : cases) {
    designt* d = loadPrepared(document(), "lag" + std::to_string(n++) + ".dzn");
    show(d, 0.0f);
    std::vector<quadt> q = show(d, c.second);
    ASSERT_EQ(q.size(), 1u) << c.second;  // the catch-up draws nothing
    EXPECT_FLOAT_EQ(docX(q[0]), c.x) << c.second;
    EXPECT_FLOAT_EQ(d->movies[0]->framePos, c.second);
  }
}

TEST_F(Player, TheEndComesAfterTheLastFrame) {
  designt* d = loadPrepared(basicDocument({movieOf(0, {{}, {}})}));
  int r;
  show(d, 0.0f, &r);
  EXPECT_EQ(r, 0);
  show(d, 1.0f, &r);
  EXPECT_EQ(r, 0);
  show(d, 2.0f, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(d->movies[0]->framePos, 0.0f);
  show(d, 2.25f, &r);
  EXPECT_EQ(r, 1);
}

TEST_F(Player, AnInfiniteFrameIsPastTheEndAtOnce) {
  designt* d = loadPrepared(basicDocument({movieOf(0, {{}, {}})}));
  int r;
  show(d, 0.0f, &r);
  std::vector<quadt> q = show(d, std::numeric_limits<float>::infinity(), &r);
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(q.empty());
}

// The first call past the end still plays (frame numFrames + 1 at the most); a call further
// on returns 1 at once: catching up to it would cost one pass per frame (minutes at 1e9).
TEST_F(Player, AFrameFarPastTheEndReturnsOneWithoutPlaying) {
  struct {
    float frame;
    bool plays;
  } cases[] = {{2.5f, true}, {3.0f, true}, {3.01f, false}, {40.0f, false}, {1e7f, false}, {1e9f, false},
               {3e38f, false}};
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.frame);
    designt* d = loadPrepared(basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0))},
                                                         {dznw_placeShape(2, 1, translate(10, 0))}})}),
                              "end" + std::to_string(n++) + ".dzn");
    int r;
    ASSERT_EQ(show(d, 0.0f, &r).size(), 1u);
    moviet* M = d->movies[0];
    const matrix2dt shown = M->layers[1].matrix;
    std::vector<quadt> q = show(d, c.frame, &r);
    EXPECT_EQ(r, 1);
    if (c.plays) {
      EXPECT_EQ(q.size(), 1u);
      EXPECT_NE(M->framePos, 0.0f);
    } else {
      EXPECT_TRUE(q.empty());
      EXPECT_EQ(M->framePos, 0.0f);  // as the call at 0.0 left it
      EXPECT_EQ(std::memcmp(&M->layers[1].matrix, &shown, sizeof shown), 0);
    }
  }
}

TEST_F(Player, AOneFrameTimelineNeverBlends) {
  designt* d = loadPrepared(basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(10, 0))}})}));
  for (float f : {0.0f, 0.7f, 0.9f, 1.3f, 2.0f}) {
    std::vector<quadt> q = show(d, f);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(docX(q[0]), 10.0f) << f;
  }
}

TEST_F(Player, SpritesRunOnTheDocumentClockModuloTheirLength) {
  // Main timeline: the sprite is removed at frame 36 and placed at frame 37, so the call at
  // 37.4 is the first to show it. Sprite frame k places the shape at x = 10 k.
  std::vector<std::vector<dznw_command>> mainFrames(50);
  mainFrames[36] = {dznw_remove(1)};
  mainFrames[37] = {dznw_placeSprite(7, 1, {}, translate(0, 0))};
  std::vector<std::vector<dznw_command>> spriteFrames;
  for (int k = 0; k < 10; ++k) spriteFrames.push_back({dznw_placeShape(2, 0, translate(10.0f * k, 0))});
  designt* d = loadPrepared(basicDocument({movieOf(0, mainFrames), movieOf(7, spriteFrames)}));
  moviet* sprite = d->movies[1];
  for (int f = 0; f <= 37; ++f) ASSERT_TRUE(show(d, float(f)).empty()) << f;
  EXPECT_EQ(sprite->framePos, 0.0f);

  std::vector<quadt> q = show(d, 37.4f);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(docX(q[0]), 0.0f);  // its frame 0
  EXPECT_NEAR(sprite->framePos, 7.4f, 1e-5);

  q = show(d, 38.0f);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_NEAR(docX(q[0]), 74.0f, 1e-3);  // frame 7 blended 0.4 towards frame 8
  EXPECT_EQ(sprite->framePos, 8.0f);

  // Frames 1 to 6 come only after the position wraps past frame 9.
  for (float f : {39.0f, 40.0f, 41.0f}) show(d, f);
  q = show(d, 42.0f);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_NEAR(docX(q[0]), 10.0f, 1e-3);  // frame 1, applied by the call after position 1.0
}

TEST_F(Player, AnIdentityParentIsNotCopiedIntoALayerWithoutATransform) {
  // Inside the sprite the shape is placed with x = 5, then again without a transform.
  struct {
    dznw_matrix spriteMatrix;
    float x;
  } cases[] = {{translate(0, 0), 5.0f}, {translate(30, 0), 30.0f}};
  int n = 0;
  for (auto& c : cases) {
    designt* d = loadPrepared(basicDocument({movieOf(0, {{dznw_placeSprite(7, 1, {}, c.spriteMatrix)}}),
                                              movieOf(7, {{dznw_placeShape(2, 0, translate(5, 0)), dznw_placeShape(2, 0)}})}),
                              "ident" + std::to_string(n++) + ".dzn");
    std::vector<quadt> q = show(d, 0.0f);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(docX(q[0]), c.x);
  }
}

TEST_F(Player, AnInheritedColourReplacesTheOwnAndNoColourMeansWhite) {
  designt* d = loadPrepared(basicDocument({
      movieOf(0, {{dznw_placeSprite(7, 1, {}, translate(0, 0), colour(0.2f, 0.4f, 0.6f, 0.8f)),
                   dznw_placeShape(2, 2, translate(0, 0), colour(0.1f, 0.1f, 0.1f, 0.1f)),
                   dznw_placeShape(2, 2, translate(50, 0))}}),
      movieOf(7, {{dznw_placeShape(2, 0, translate(0, 0), colour(1, 0, 0, 1))}}),
  }));
  std::vector<quadt> q = show(d, 0.0f);
  ASSERT_EQ(q.size(), 2u);
  const float sprite[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(q[0].color[i], sprite[i]);
  // Depth 2 holds a colour in its record from the first placement, but no LAYER_COLOR.
  EXPECT_EQ(d->movies[0]->layers[2].color[0], 0.1f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q[1].color[i], 1.0f);
}

TEST_F(Player, AllZeroTransformsAreNotBlendedButColoursAre) {
  designt* d = loadPrepared(basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(4, 0), colour(0, 0, 0, 1))},
                                                       {dznw_placeShape(2, 1, matrix(0, 0, 0, 0, 0, 0), colour(1, 1, 1, 1))},
                                                       {}})}));
  show(d, 0.0f);
  show(d, 0.5f);
  std::vector<quadt> q = show(d, 1.0f);  // frame 0 with t = 0.5 towards a null transform
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(docX(q[0]), 4.0f);
  EXPECT_FLOAT_EQ(q[0].color[0], 0.5f);
  EXPECT_FLOAT_EQ(q[0].color[3], 1.0f);

  // The interpolation itself.
  const matrix2dt zero = {0, 0, 0, 0, 0, 0}, a = {1, 0, 0, 1, 0, 0}, b = {3, 0, 0, 3, 10, 20};
  const matrix2dt negZero = {-0.0f, 0, 0, 0, 0, 0};
  struct {
    matrix2dt cur, next;
    float t;
    float xx, tx;
  } cases[] = {{a, b, 0.5f, 2, 5}, {a, b, 0.0f, 1, 0}, {zero, b, 0.5f, 0, 0}, {a, zero, 0.5f, 1, 0},
               {negZero, b, 0.5f, 1.5f, 5}};
  for (auto& c : cases) {
    matrix2dt m = c.cur;
    zintra_matrixInterpolate(&m, &c.next, c.t);
    EXPECT_FLOAT_EQ(m.xx, c.xx);
    EXPECT_FLOAT_EQ(m.tx, c.tx);
  }
  EXPECT_TRUE(is_null(&zero));
  EXPECT_FALSE(is_null(&negZero));
  EXPECT_TRUE(is_ident(&a));
  EXPECT_FALSE(is_ident(&b));
  float colour4[4] = {0, 1, 0.5f, 0};
  const float target[4] = {1, 0, 0.5f, 1};
  zintra_colorInterpolate(colour4, target, 0.25f);
  EXPECT_FLOAT_EQ(colour4[0], 0.25f);
  EXPECT_FLOAT_EQ(colour4[1], 0.75f);
  EXPECT_FLOAT_EQ(colour4[3], 0.25f);
}

TEST_F(Player, ColourTransformsAreClampedToOne) {
  struct {
    float mul;
    int32_t add;
    float expected;
  } cases[] = {{0.5f, 255, 1.0f}, {0.0f, -10, 0.0f}, {0.25f, 51, 0.45f}, {1.0f, 0, 1.0f}, {2.0f, -300, 0.8235294f}};
  for (auto& c : cases) {
    for (int channel = 0; channel < 4; ++channel) {
      cxformt cx = {1, 0, 1, 0, 1, 0, 1, 0};
      float cxformt::*mul[4] = {&cxformt::rMul, &cxformt::gMul, &cxformt::bMul, &cxformt::aMul};
      int32_t cxformt::*add[4] = {&cxformt::rAdd, &cxformt::gAdd, &cxformt::bAdd, &cxformt::aAdd};
      cx.*mul[channel] = c.mul;
      cx.*add[channel] = c.add;
      float out[4];
      zintra_getColor(out, &cx);
      EXPECT_NEAR(out[channel], c.expected, 1e-6) << c.mul << " " << c.add << " channel " << channel;
    }
  }
}

TEST_F(Player, ALayerWhoseKindRunsAheadOfItsObjectIsNotDrawn) {
  // Frame 2 replaces the sprite at depth 1 by a shape. The call at 2.0 reads frame 2 into
  // the target (kind 1) while the shown object is still the sprite's timeline: that layer
  // draws nothing until frame 2 is applied.
  designt* d = loadPrepared(basicDocument({
      movieOf(0, {{dznw_placeSprite(7, 1, {}, translate(0, 0))}, {}, {dznw_placeShape(2, 1, translate(40, 0))}}),
      movieOf(7, {{dznw_placeShape(2, 0, translate(20, 0))}}),
  }));
  std::vector<quadt> q = show(d, 0.0f);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(docX(q[0]), 20.0f);
  EXPECT_EQ(show(d, 1.0f).size(), 1u);
  EXPECT_TRUE(show(d, 2.0f).empty());
  q = show(d, 3.0f);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(docX(q[0]), 40.0f);
}

// The target pass sets a shape depth's kind a frame before the show pass sets its object.
// The show pass blends that layer all the same (transform, then colour), and a placement
// without its own transform or colour keeps the blended state; only the drawing waits for
// the object. A sprite depth whose timeline was never set is skipped whole, blend included.
TEST_F(Player, ALayerIsBlendedBeforeItsObjectIsPlaced) {
  designt* d = loadPrepared(basicDocument({movieOf(0, {{}, {dznw_placeShape(2, 1)}, {}})}));
  EXPECT_TRUE(show(d, 0.0f).empty());  // frames 0 and 1 into the target, frame 0 shown
  moviet* M = d->movies[0];
  layert& shape = M->layers[1];
  ASSERT_EQ(shape.kind, LAYER_SHAPE);
  ASSERT_EQ(shape.object.get(), nullptr);
  // Shown and target states that differ, as a depth keeps them after content placed under a
  // moving sprite was removed.
  shape.matrix = {1, 0, 0, 1, 0, 0};
  shape.nextMatrix = {1, 0, 0, 1, 10, 20};
  const float from[4] = {0, 0, 0, 0}, to[4] = {1, 0.5f, 0.25f, 1};
  std::memcpy(shape.color, from, sizeof from);
  std::memcpy(shape.nextColor, to, sizeof to);
  layert& sprite = M->layers[2];
  sprite.kind = LAYER_SPRITE;
  sprite.matrix = shape.matrix;
  sprite.nextMatrix = shape.nextMatrix;
  std::memcpy(sprite.nextColor, to, sizeof to);

  EXPECT_TRUE(show(d, 0.5f).empty());  // blend fraction 0 (the position stored at 0.0)
  EXPECT_TRUE(show(d, 1.0f).empty());  // frame 0 shown with fraction 0.5; nothing placed yet
  EXPECT_FLOAT_EQ(shape.matrix.tx, 5.0f);
  EXPECT_FLOAT_EQ(shape.matrix.ty, 10.0f);
  const float half[4] = {0.5f, 0.25f, 0.125f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(shape.color[i], half[i]) << i;
  EXPECT_EQ(sprite.matrix.tx, 0.0f);
  EXPECT_EQ(sprite.color[0], 0.0f);

  // Frame 1 places the shape with no transform of its own under the identity: it keeps the
  // blended transform.
  std::vector<quadt> q = show(d, 1.5f);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_FLOAT_EQ(q[0].v[0].x, 5.0f * 1.6f);
  EXPECT_FLOAT_EQ(q[0].v[0].y, 10.0f * 1.6f);
}

TEST_F(Player, UnpreparedOrOddCallsDrawNothingAndDoNotCrash) {
  EXPECT_EQ(zintra_showDZN(nullptr, 0.0f), 1);
  designt* d = load(dznw_serialize(basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0))}})})));
  EXPECT_EQ(zintra_showDZN(d, 0.0f), 1);  // loaded, not prepared
  zintra_prepareDZN(d);
  EXPECT_EQ(show(d, NAN).size(), 1u);     // a non-number is the start
  EXPECT_EQ(show(d, -5.0f).size(), 1u);
  EXPECT_EQ(zintra_getInterface()->showDZN, &zintra_showDZN);
  EXPECT_EQ(zintra_getInterface()->prepareDZN, &zintra_prepareDZN);
  EXPECT_EQ(zintra_getInterface()->loadDZN, &zintra_loadDZN);
  EXPECT_EQ(interfaces.zintra, zintra_getInterface());
}

TEST_F(Player, CatchUpPastTheEndDoesNothingAndLeavesDrawingOn) {
  designt* d = loadPrepared(basicDocument({movieOf(0, {{dznw_placeShape(2, 1, translate(0, 0))},
                                                       {dznw_placeShape(2, 1, translate(100, 0))}})}));
  // A frame of another document first, as in a running show: drawing is on.
  show(loadPrepared(basicDocument({movieOf(0, {{}})}), "other.dzn"), 0.0f);
  moviet* M = d->movies[0];
  M->framePos = 2.0f;  // floor(framePos + 1) = 3 > numFrames
  zintra_rewindMovie(M, 5.0f);
  EXPECT_EQ(M->layers[1].kind, 0);  // no frame was applied
  EXPECT_EQ(M->framePos, 2.0f);
  M->framePos = 0.0f;
  const matrix2dt identity = {1, 0, 0, 1, 0, 0};
  quads.clear();
  zintra_showMovieFrame(M, &identity, nullptr);
  EXPECT_EQ(quads.size(), 1u);  // still drawing
}
