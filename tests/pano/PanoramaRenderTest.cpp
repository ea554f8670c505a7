// The demo city's panorama renderer on a small model: the picture closes without a seam where
// its edges meet, stands upright with the model ahead, is the same on every run and with any
// number of threads, differs between spots, and refuses what it cannot draw.
#include <gtest/gtest.h>

#include <cmath>

#include "Panorama.h"

namespace {

using democity::PanoramaImage;
using democity::PanoramaRequest;
using democity::RenderPanorama;

// A plate, a two-level building and a sign board, in the demo city's model layout.
constexpr const char* kModel = R"({"name": "spot", "scale": [0.01, 0.01, 0.01], "children": [
  {"name": "Diban", "position": [0, 0, 0], "components": [{"type": "MeshData", "fields": BOX(420, 6, 420)}]},
  {"name": "Building", "position": [0, 6, 0], "children": [
    {"name": "Level0", "position": [0, 0, 0], "components": [{"type": "MeshData", "fields": BOX(200, 120, 150)}]},
    {"name": "Level1", "position": [0, 120, 0], "components": [{"type": "MeshData", "fields": BOX(156, 120, 117)}]}]},
  {"name": "Sign", "position": [0, 280, 0], "children": [
    {"name": "Board", "position": [0, 0, 0], "components": [{"type": "MeshData", "fields": BOX(200, 60, 4)}]}]}]})";

// The mesh data of a box standing on y = 0.
std::string Box(double w, double h, double d) {
  const double x = w / 2, z = d / 2;
  char v[512];
  std::snprintf(
      v, sizeof v,
      R"({"vertices": [[%g,0,%g],[%g,0,%g],[%g,0,%g],[%g,0,%g],[%g,%g,%g],[%g,%g,%g],[%g,%g,%g],[%g,%g,%g]], )"
      R"("triangles": [0,2,1,0,3,2,4,5,6,4,6,7,0,1,5,0,5,4,1,2,6,1,6,5,2,3,7,2,7,6,3,0,4,3,4,7]})",
      -x, -z, x, -z, x, z, -x, z, -x, h, -z, x, h, -z, x, h, z, -x, h, z);
  return v;
}

std::string Expand(std::string text) {
  for (size_t at; (at = text.find("BOX(")) != std::string::npos;) {
    const size_t end = text.find(')', at);
    double w, h, d;
    std::sscanf(text.c_str() + at, "BOX(%lf, %lf, %lf)", &w, &h, &d);
    text.replace(at, end - at + 1, Box(w, h, d));
  }
  return text;
}

const engine::Value& Model() {
  static const engine::Value model = *engine::Value::ParseJson(Expand(kModel), "model");
  return model;
}

PanoramaImage Render(const std::string& key, int width = 256, int threads = 2, const engine::Value* model = &Model()) {
  PanoramaRequest request;
  request.key = key;
  request.name = "测试景区";
  request.model = model;
  request.width = width;
  request.threads = threads;
  auto image = RenderPanorama(request);
  EXPECT_TRUE(image) << image.error();
  return image ? *image : PanoramaImage{};
}

struct Colour {
  double r = 0, g = 0, b = 0;
};

// Mean colour of a block of pixels; columns wrap around.
Colour Mean(const PanoramaImage& im, int x0, int y0, int w, int h) {
  Colour c;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const uint8_t* p = &im.rgb[(size_t(y) * size_t(im.width) + size_t((x + im.width) % im.width)) * 3];
      c.r += p[0], c.g += p[1], c.b += p[2];
    }
  }
  const double n = double(w) * h;
  return {c.r / n, c.g / n, c.b / n};
}

// Mean absolute difference of the pixels of two columns, over the rows.
double ColumnDifference(const PanoramaImage& im, int a, int b) {
  double d = 0;
  for (int y = 0; y < im.height; ++y) {
    for (int k = 0; k < 3; ++k) {
      d += std::fabs(double(im.rgb[(size_t(y) * size_t(im.width) + size_t(a)) * 3 + size_t(k)]) -
                     im.rgb[(size_t(y) * size_t(im.width) + size_t(b)) * 3 + size_t(k)]);
    }
  }
  return d / (3.0 * im.height);
}

TEST(PanoramaRender, TheEdgesMeetLikeAnyTwoNeighbouringColumns) {
  // The last column runs on into the first as smoothly as columns do elsewhere.
  const PanoramaImage im = Render("qingxiushan", 512);
  ASSERT_EQ(im.height, 256);
  double neighbours = 0;
  for (int x = 0; x + 1 < im.width; ++x) neighbours += ColumnDifference(im, x, x + 1);
  neighbours /= im.width - 1;
  EXPECT_LT(ColumnDifference(im, im.width - 1, 0), 2.0 * neighbours + 0.5);
}

TEST(PanoramaRender, UprightWithTheModelAheadAndTheZenithOneColour) {
  // Sky on top, ground at the bottom, the building in the middle column, one colour at each pole.
  const PanoramaImage im = Render("qingxiushan", 512);
  const Colour sky = Mean(im, 0, 20, 512, 10), ground = Mean(im, 0, 220, 512, 20);
  EXPECT_GT(sky.b, sky.r + 20);
  EXPECT_LT(ground.b, std::max(ground.r, ground.g));
  // 15 degrees up: the wall ahead, the sky behind.
  const Colour ahead = Mean(im, 254, 100, 4, 4), behind = Mean(im, 384, 100, 256, 4);
  EXPECT_GT(std::fabs(ahead.b - behind.b) + std::fabs(ahead.r - behind.r), 40);
  const Colour zenithLeft = Mean(im, 0, 0, 8, 1), zenithRight = Mean(im, 256, 0, 8, 1);
  EXPECT_NEAR(zenithLeft.r, zenithRight.r, 3);
  EXPECT_NEAR(zenithLeft.b, zenithRight.b, 3);
}

TEST(PanoramaRender, SameKeySamePictureWithAnyThreadsOtherKeysOtherPictures) {
  // A key always gives the same bytes, on one thread or many; another key gives another scene.
  const PanoramaImage one = Render("huayuhu", 256, 1), many = Render("huayuhu", 256, 5),
                      other = Render("longhushan", 256, 3);
  EXPECT_TRUE(one.rgb == many.rgb);
  double d = 0;
  for (size_t i = 0; i < one.rgb.size(); ++i) d += std::fabs(double(one.rgb[i]) - other.rgb[i]);
  EXPECT_GT(d / double(one.rgb.size()), 8.0);
}

TEST(PanoramaRender, RefusesWhatItCannotDraw) {
  // Bad requests fail with the reason, never crash.
  const engine::Value noMeshes = *engine::Value::ParseJson(R"({"name": "x", "children": [{"name": "y"}]})", "t");
  const engine::Value badIndex = *engine::Value::ParseJson(
      R"({"name": "x", "components": [{"type": "MeshData", "fields": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [0,1,3]}}]})",
      "t");
  const engine::Value badVertex = *engine::Value::ParseJson(
      R"({"name": "x", "components": [{"type": "MeshData", "fields": {"vertices": [[0,0]], "triangles": []}}]})", "t");
  const struct {
    const engine::Value* model;
    int width;
    const char* says;
  } cases[] = {
      {nullptr, 256, "no model"},         {&noMeshes, 256, "no meshes"},         {&badIndex, 256, "index out of range"},
      {&badVertex, 256, "three numbers"}, {&Model(), 255, "not an even number"}, {&Model(), 32, "not an even number"},
  };
  for (const auto& c : cases) {
    PanoramaRequest request;
    request.key = "k";
    request.model = c.model;
    request.width = c.width;
    auto image = RenderPanorama(request);
    ASSERT_FALSE(image) << c.says;
    EXPECT_NE(image.error().find(c.says), std::string::npos) << image.error();
  }
}

}  // namespace
