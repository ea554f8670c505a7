#include <gtest/gtest.h>

#include "core/API.h"
#include "core/Catalogue.h"
#include "platform/Platform.h"
#include "platform/scene/Resources.h"
#include "platform/scene/TextAsset.h"
#include "support/TestSupport.h"

using guide::API;

namespace {

class Catalogue : public testing_support::EngineTest {
 protected:
  Catalogue() { API::ResetState(); }
  ~Catalogue() override { API::ResetState(); }
  void Provide(const std::string& text) {
    E().GetResources().Add<engine::TextAsset>(
        guide::kCatalogueResource, std::make_shared<const engine::TextAsset>(engine::TextAsset{"catalogue", text}));
  }
};

// The spots come from the content: a catalogue the platform put among the resources is the
// table, in its order, whatever the scene folder's file says.
TEST_F(Catalogue, TheResourceIsTheTableInItsOrder) {
  Provide(R"({"format": "guide-catalogue", "version": 1, "city": "试验城",
              "spots": [{"key": "west", "name": "西门"}, {"key": "east", "name": "东门"}]})");
  const guide::NameTable& table = API::LoadModel_NameDic();
  ASSERT_EQ(table.Size(), 2u);
  EXPECT_EQ(table.Entries()[0], (guide::NameTable::Entry{"west", "西门"}));
  EXPECT_EQ(*table.Find("east"), "东门");
}

// A catalogue that cannot serve is said in the log with what is wrong, and the table stays
// empty (no half of it).
TEST_F(Catalogue, ABrokenCatalogueIsSaidAndFillsNothing) {
  const struct {
    const char* text;
    const char* said;
  } cases[] = {
      {"{\"spots\": [", "catalogue"},
      {R"({"format": "guide-scene", "version": 1, "spots": []})", "not a scenic-spot catalogue"},
      {R"({"format": "guide-catalogue", "version": 2, "spots": []})", "catalogue version 2 is not supported"},
      {R"({"format": "guide-catalogue", "version": 1, "spots": [{"name": "东门"}]})", "spots[0]: no \"key\""},
      {R"({"format": "guide-catalogue", "version": 1,
           "spots": [{"key": "east", "name": "东门"}, {"key": "east", "name": "又一个"}]})",
       "the key \"east\" is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    API::ResetState();
    Restart();
    Provide(c.text);
    EXPECT_TRUE(API::LoadModel_NameDic().Empty());
    bool said = false;
    for (const auto& line : E().Log().Lines()) {
      said = said || (line.find("the scenic-spot catalogue cannot be read") != std::string::npos &&
                      line.find(c.said) != std::string::npos);
    }
    EXPECT_TRUE(said);
  }
}

// Without a catalogue of the platform's, the one beside the authored scenes serves; without
// that either, the log says so.
TEST_F(Catalogue, TheSceneFoldersFileServesAndItsAbsenceIsSaid) {
  EXPECT_EQ(API::LoadModel_NameDic().Size(), 43u);
  API::ResetState();
  testing_support::TempDir empty;
  engine::EngineSettings s = testing_support::TestSettings(data_.Path());
  s.sceneFolder = empty.Path();
  engine_.reset();
  engine_ = engine::MakeEngine(s);
  EXPECT_TRUE(API::LoadModel_NameDic().Empty());
  bool said = false;
  for (const auto& line : E().Log().Lines()) {
    said = said || line.find("no scenic-spot catalogue: " + empty.Path() + "/catalogue.json") != std::string::npos;
  }
  EXPECT_TRUE(said);
}

}  // namespace
