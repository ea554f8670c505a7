#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/base/FastJson.h"
#include "platform/base/Value.h"

using engine::ParseWellFormedJson;
using engine::Value;

namespace {

// Well-formed text reads as the general reader reads it: members in authored order, a repeated
// key in its first place with its last value, integers through 64 bits, escapes and a byte
// order mark as the library takes them.
TEST(FastJson, ReadsWellFormedTextAsTheLibraryDoes) {
  auto v = ParseWellFormedJson(R"({"b": [true, null, "x"], "a": 1, "b": {"c": 2.5}, "z": -3})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->Size(), 3u);
  EXPECT_EQ(v->AsObject()[0].first, "b");
  EXPECT_EQ(v->AsObject()[0].second.Find("c")->AsNumber(), 2.5);
  EXPECT_EQ(v->AsObject()[1].first, "a");
  EXPECT_EQ(v->AsObject()[2].second.AsNumber(), -3);

  struct Number {
    const char* text;
    double value;
  } numbers[] = {
      {"-0", 0.0},  // an integer: through 64 bits, so no negative zero
      {"-0.0", -0.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"-9223372036854775809", -9223372036854775809.0},
      {"1e-3", 0.001},
      {"4.9e-324", 4.9e-324},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.text);
    auto read = ParseWellFormedJson(n.text);
    ASSERT_TRUE(read && read->IsNumber());
    EXPECT_EQ(read->AsNumber(), n.value);
    EXPECT_EQ(std::signbit(read->AsNumber()), std::signbit(n.value));
  }

  auto s = ParseWellFormedJson(R"("\u00e9\ud83d\ude00\n\/\u0000中")");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->AsString(), std::string("\xc3\xa9\xf0\x9f\x98\x80\n/") + std::string(1, '\0') + "中");
  auto bom = ParseWellFormedJson("\xef\xbb\xbf {} ");
  ASSERT_TRUE(bom);
  EXPECT_TRUE(bom->IsObject());
}

// Whatever is not plainly well formed is left to the general reader, which names the place.
TEST(FastJson, LeavesEverythingElseToTheLibrary) {
  const char* declined[] = {
      "",
      " ",
      "[1,]",
      "{\"a\":1,}",
      "01",
      "1.",
      "-",
      "+1",
      "[1] [2]",
      "nul",
      "\"abc",
      "\"\\x\"",
      "\"\t\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud83dx\"",
      "\"\xff\"",
      "\"\xc0\x80\"",
      "\"\xed\xa0\x80\"",
      "1e400",
      "1e-400",
      "\xef\xbb{}",
  };
  for (const char* text : declined) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseWellFormedJson(text));
  }
  auto broken = Value::ParseJson("{\"a\": [1, 2,]}", "broken.json");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("broken.json: not valid JSON at line 1, column 13"), std::string::npos)
      << broken.error();
}

}  // namespace
