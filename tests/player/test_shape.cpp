// Shapes: corners from the layer transform mapped to the canvas by 1.6, texture coordinates
// through the inverse fill transform over the picture's recorded size, the tint, and shapes
// that draw nothing.
#include <cmath>
#include <cstring>

#include "player_fixture.h"

using namespace playertest;

namespace {

void expectCorners(const quadt& q, const float (&v)[4][2], const float (&uv)[4][2]) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(q.v[i].x, v[i][0], 1e-4) << "corner " << i;
    EXPECT_NEAR(q.v[i].y, v[i][1], 1e-4) << "corner " << i;
    EXPECT_NEAR(q.uv[i][0], uv[i][0], 1e-6) << "corner " << i;
    EXPECT_NEAR(q.uv[i][1], uv[i][1], 1e-6) << "corner " << i;
  }
}

}  // namespace

TEST_F(Player, CornersAndTextureCoordinatesFollowLayerAndFill) {
  struct {
    dznw_matrix layer;
    float v[4][2];
  } cases[] = {
      {translate(0, 0), {{0, 0}, {160, 0}, {160, 80}, {0, 80}}},
      {translate(10, 20), {{16, 32}, {176, 32}, {176, 112}, {16, 112}}},
  };
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  int n = 0;
  for (auto& c : cases) {
    dznw_document doc;
    doc.bitmaps.push_back(solidBitmap(1, 64, 32));
    doc.shapes.push_back(rectShape(2, 1, 0, 0, 100, 50, matrix(50, 0, 0, 50, 0, 0)));
    doc.movies.push_back(movieOf(0, {{dznw_placeShape(2, 1, c.layer)}}));
    designt* d = loadPrepared(doc, "shape" + std::to_string(n++) + ".dzn");
    std::vector<quadt> q = show(d, 0.0f);
    ASSERT_EQ(q.size(), 1u);
    expectCorners(q[0], c.v, uv);
    EXPECT_EQ(q[0].texture, d->bitmaps[0]->texture);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q[0].color[i], 1.0f);
  }
}

// Worked by hand. Sheared layer (x, y) -> (x + 0.5y + 10, y + 20) over a fill turned a
// quarter (u, v) -> (100 - 50v, 50u): corners (10, 20), (110, 20), (135, 70), (35, 70) in
// the document; the fill moves with the layer, so a corner's texture point is the inverse
// fill of the shape's own corner: u = y / 50, v = (100 - x) / 50, over 64 x 32 pixels (2 x 1
// units). Turned layer (x, y) -> (200 - y, x) over the plain fill. An exchange of xy and yx
// anywhere (transform, product, inverse) moves a corner or a texture point.
TEST_F(Player, TurnedAndShearedLayersOverATurnedFill) {
  struct {
    const char* what;
    dznw_matrix layer, fill;
    float v[4][2];
    float uv[4][2];
  } cases[] = {
      {"sheared layer, turned fill", matrix(1, 0.5f, 0, 1, 10, 20), matrix(0, -50, 50, 0, 100, 0),
       {{16, 32}, {176, 32}, {216, 112}, {56, 112}},
       {{0, 2}, {0, 0}, {0.5f, 0}, {0.5f, 2}}},
      {"turned layer, plain fill", matrix(0, -1, 1, 0, 200, 0), matrix(50, 0, 0, 50, 0, 0),
       {{320, 0}, {320, 160}, {240, 160}, {240, 0}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"turned layer, turned fill", matrix(0, -1, 1, 0, 200, 0), matrix(0, -50, 50, 0, 100, 0),
       {{320, 0}, {320, 160}, {240, 160}, {240, 0}},
       {{0, 2}, {0, 0}, {0.5f, 0}, {0.5f, 2}}},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    dznw_document doc;
    doc.bitmaps.push_back(solidBitmap(1, 64, 32));
    doc.shapes.push_back(rectShape(2, 1, 0, 0, 100, 50, c.fill));
    doc.movies.push_back(movieOf(0, {{dznw_placeShape(2, 1, c.layer)}}));
    designt* d = loadPrepared(doc, "turned" + std::to_string(n++) + ".dzn");
    std::vector<quadt> q = show(d, 0.0f);
    ASSERT_EQ(q.size(), 1u);
    expectCorners(q[0], c.v, c.uv);
  }
}

// Shapes drawn straight from a layer record, for the cases that need odd records.
class ShapeLayer : public Player {
 public:
  shapet* shape;
  imaget* picture;
  layert* layer;

 protected:
  void SetUp() override {
    Player::SetUp();
    shape = static_cast<shapet*>(interfaces.mem->malloc(sizeof(shapet)));
    picture = static_cast<imaget*>(interfaces.mem->malloc(sizeof(imaget)));
    layer = static_cast<layert*>(interfaces.mem->malloc(sizeof(layert)));
    float* points = static_cast<float*>(interfaces.mem->malloc(6 * 2 * sizeof(float)));
    const float corners[12] = {0, 0, 100, 0, 100, 50, 0, 50, 0, 0, 7, 7};
    std::memcpy(points, corners, sizeof corners);
    shape->points = points;
    shape->numPoints = 5;
    shape->bitmap.image = picture;
    shape->fillMatrix = {50, 0, 0, 50, 0, 0};
    picture->width = 64;
    picture->height = 32;
    picture->texture = 9;
    layer->kind = LAYER_SHAPE;
    layer->object = shape;
    layer->objectKind = LAYER_SHAPE;
    layer->matrix = {1, 0, 0, 1, 0, 0};
  }

 public:
  std::vector<quadt> draw() {
    quads.clear();
    zintra_showShape(layer);
    return quads;
  }
};

TEST_F(ShapeLayer, TheTintIsTheLayerColourOnlyWithLayerColor) {
  const float colour[4] = {0.25f, 0.5f, 0.75f, 0.5f};
  std::memcpy(layer->color, colour, sizeof colour);
  struct {
    uint32_t flags;
    float tint[4];
  } cases[] = {{0, {1, 1, 1, 1}}, {LAYER_COLOR, {0.25f, 0.5f, 0.75f, 0.5f}}};
  for (auto& c : cases) {
    layer->flags = c.flags;
    std::vector<quadt> q = draw();
    ASSERT_EQ(q.size(), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(q[0].color[i], c.tint[i]);
    EXPECT_EQ(q[0].texture, 9u);
  }
}

TEST_F(ShapeLayer, ShapesThatDrawNothing) {
  struct Case {
    const char* what;
    void (*spoil)(ShapeLayer*);
  } cases[] = {
      {"four points", [](ShapeLayer* t) { t->shape->numPoints = 4; }},
      {"six points", [](ShapeLayer* t) { t->shape->numPoints = 6; }},
      {"no picture", [](ShapeLayer* t) { t->shape->bitmap.image = nullptr; }},
      {"no shape", [](ShapeLayer* t) { t->layer->object = nullptr; }},
      {"all-zero layer transform", [](ShapeLayer* t) { t->layer->matrix = {0, 0, 0, 0, 0, 0}; }},
      {"all-zero fill transform", [](ShapeLayer* t) { t->shape->fillMatrix = {0, 0, 0, 0, 0, 0}; }},
      {"fill without area", [](ShapeLayer* t) { t->shape->fillMatrix = {1, 2, 2, 4, 0, 0}; }},
      {"non-finite transform", [](ShapeLayer* t) { t->layer->matrix.tx = INFINITY; }},
      {"not-a-number fill", [](ShapeLayer* t) { t->shape->fillMatrix.xx = NAN; }},
      // Surfaces whose video or scene was not loaded.
      {"video surface without a video",
       [](ShapeLayer* t) {
         t->shape->kind = SHAPE_VIDEO;
         t->shape->bitmap.surface = nullptr;
       }},
      {"scene surface without a scene",
       [](ShapeLayer* t) {
         t->shape->kind = SHAPE_SCENE;
         t->shape->bitmap.surface = nullptr;
       }},
  };
  ASSERT_EQ(draw().size(), 1u);  // the unspoilt shape draws
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.spoil(this);
    EXPECT_TRUE(draw().empty());
  }
}

TEST(PlayerMath, InverseAndComposition) {
  matrix2dt m = {2, 1, 1, 3, 10, -4};
  matrix2dt inv = m;
  zintra_matrixInvert(&inv);
  matrix2dt id;
  zintra_matrixMul(&m, &inv, &id);
  const float expected[6] = {1, 0, 0, 1, 0, 0};
  float got[6];
  std::memcpy(got, &id, sizeof got);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], expected[i], 1e-5) << i;
  // Composition applies b first, then a.
  const matrix2dt a = {1, 0, 0, 1, 5, 0}, b = {2, 0, 0, 2, 0, 0};
  matrix2dt ab;
  zintra_matrixMul(&a, &b, &ab);
  const float p[2] = {3, 4};
  EXPECT_FLOAT_EQ(zintra_getX(&ab, p), 11.0f);
  EXPECT_FLOAT_EQ(zintra_getY(&ab, p), 8.0f);
}
