// Our own float printer and double parser, which the WebAssembly build uses in place of the
// standard library's, give the very text and the very bits that libstdc++'s std::to_chars and
// std::from_chars give: traces and scene files must read the same on every platform.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/base/FloatText.h"

namespace engine {
namespace {

std::string StdText(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string OwnText(float v) {
  char buf[64];
  const auto r = detail::OwnFloatToChars(buf, buf + sizeof buf, v);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buf, r.ptr);
}

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint64_t BitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Compares every part of the two parsers' answers: what was read, the error, the value's bits.
void ExpectSameParse(const std::string& text) {
  double mine = -12345.0, theirs = -12345.0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto a = detail::OwnDoubleFromChars(first, last, mine);
  const auto b = std::from_chars(first, last, theirs);
  EXPECT_EQ(a.ptr - first, b.ptr - first) << text;
  EXPECT_EQ(a.ec, b.ec) << text;
  EXPECT_EQ(BitsOf(mine), BitsOf(theirs)) << text << ": " << mine << " vs " << theirs;
}

TEST(FloatText, PrintsAsTheStandardLibraryForChosenFloats) {
  // The forms that the choice between fixed and scientific, rounding and the ends of the range
  // meet: whole numbers beyond 2^24 (printed exactly, not as the shortest digits padded),
  // powers of two (whose lower neighbour is nearer), subnormals, ties of the last digit.
  const float cases[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         0.1f,
                         0.3f,
                         812.5f,
                         1000.0f,
                         1e4f,
                         1e5f,
                         123456.0f,
                         1234567.0f,
                         12345678.0f,
                         123456792.0f,
                         1e9f,
                         1e10f,
                         16777216.0f,
                         16777217.0f,
                         33554436.0f,
                         1e-5f,
                         1e-4f,
                         0.001f,
                         1.5e-3f,
                         3.4028235e38f,
                         1.17549435e-38f,
                         1.4e-45f,
                         2.8e-45f,
                         9.999999e-39f,
                         7.038531e-26f,
                         2.0f / 3.0f,
                         8388607.5f,
                         4194303.75f,
                         0.00048828125f,
                         1e38f,
                         1.0e-38f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
  for (float v : cases) EXPECT_EQ(OwnText(v), StdText(v)) << "bits " << std::hex << *reinterpret_cast<uint32_t*>(&v);
  EXPECT_EQ(OwnText(std::nanf("")), StdText(std::nanf("")));
}

TEST(FloatText, PrintsAsTheStandardLibraryOverManyFloats) {
  // Random bit patterns cover every exponent; each power of two and its neighbours, the whole
  // numbers around 2^24 and a run of small fractions cover the boundaries densely.
  std::vector<uint32_t> patterns;
  std::mt19937 rng(20261231);
  for (int i = 0; i < 150000; ++i) patterns.push_back(static_cast<uint32_t>(rng()));
  for (uint32_t e = 0; e < 255; ++e) {
    for (uint32_t f : {0u, 1u, 2u, 0x7ffffeu, 0x7fffffu}) patterns.push_back((e << 23) | f);
  }
  const uint32_t around24 = 0x4b800000u;  // 2^24
  for (uint32_t i = 0; i < 20000; ++i) patterns.push_back(around24 - 10000 + i);
  const uint32_t tenth = 0x3dcccccdu;  // 0.1f
  for (uint32_t i = 0; i < 20000; ++i) patterns.push_back(tenth - 10000 + i);
  int mismatches = 0;
  for (uint32_t bits : patterns) {
    const float v = FromBits(bits);
    if (std::isnan(v)) continue;
    const std::string own = OwnText(v), theirs = StdText(v);
    if (own != theirs && ++mismatches <= 10)
      ADD_FAILURE() << "bits " << std::hex << bits << ": " << own << " vs " << theirs;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FloatText, ReportsAFullBuffer) {
  char buf[5];
  EXPECT_EQ(detail::OwnFloatToChars(buf, buf + sizeof buf, 812.5f).ec, std::errc());
  EXPECT_EQ(detail::OwnFloatToChars(buf, buf + sizeof buf, 0.0625f).ec, std::errc::value_too_large);
}

TEST(FloatText, ParsesAsTheStandardLibraryForChosenTexts) {
  // Halfway cases at 2^53 and at the subnormal edge, the classic hard ones, ranges exceeded
  // either way, digits beyond what a double can hold, and texts that end early or badly.
  const std::string long1(900, '1');
  const char* cases[] = {"0",
                         "-0",
                         "1",
                         "-1",
                         "0.1",
                         "812.5",
                         "1e23",
                         "8.98846567431158e307",
                         "9007199254740993",
                         "9007199254740992.5",
                         "9007199254740993.0000000000000000001",
                         "2.2250738585072011e-308",
                         "2.2250738585072012e-308",
                         "4.9406564584124654e-324",
                         "2.4703282292062327e-324",
                         "2.4703282292062328e-324",
                         "3e-324",
                         "2e-324",
                         "1e-400",
                         "-1e-400",
                         "1e309",
                         "-1e309",
                         "1.7976931348623157e308",
                         "1.7976931348623158e308",
                         "1.7976931348623159e308",
                         "0.000000000000000000000000000000000000000000001",
                         "123456789012345678901234567890",
                         "1e",
                         "1e+",
                         "1e-",
                         "1.",
                         "5.",
                         ".5",
                         "-.5",
                         "-",
                         ".",
                         "",
                         "abc",
                         "00012.50e01",
                         "1E5",
                         "1e0000000000000000000000000000010",
                         "0e99999999999",
                         "1e-99999999999",
                         "1e99999999999",
                         "7.2057594037927933e16",
                         "3.0000000000000004",
                         "0.30000000000000004441",
                         "12x",
                         "1.2.3"};
  for (const char* t : cases) ExpectSameParse(t);
  ExpectSameParse(long1);
  ExpectSameParse("0." + long1 + "e-300");
  ExpectSameParse(long1 + "e-600");
  ExpectSameParse("1" + std::string(790, '0') + "5" + std::string(40, '0') + "1e-800");
}

TEST(FloatText, ParsesAsTheStandardLibraryOverManyTexts) {
  // Random doubles written with every precision (so most texts are near, not at, a double),
  // and random digit strings with random exponents.
  std::mt19937_64 rng(31122026);
  std::uniform_int_distribution<int> precision(1, 19), exponent(-330, 310), length(1, 40);
  char buf[64];
  for (int i = 0; i < 100000; ++i) {
    double d;
    do {
      const uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d));
    std::snprintf(buf, sizeof buf, "%.*g", precision(rng), d);
    ExpectSameParse(buf);
  }
  for (int i = 0; i < 50000; ++i) {
    std::string t;
    const int n = length(rng);
    for (int j = 0; j < n; ++j) t.push_back(static_cast<char>('0' + rng() % 10));
    if (rng() % 2) t.insert(rng() % t.size(), ".");
    t += "e" + std::to_string(exponent(rng));
    ExpectSameParse(t);
  }
}

}  // namespace
}  // namespace engine
