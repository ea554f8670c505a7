// Floating-point numbers as text, the same under every standard library the guide builds with.
//
// FloatToChars writes a float as std::to_chars(first, last, value) does: the shortest digits
// that read back as the same float, in fixed or scientific form, whichever is shorter (fixed on
// a tie). DoubleFromChars reads a decimal number (optional '-', digits, optional fraction and
// exponent) as std::from_chars(first, last, value) does: correctly rounded to nearest, ties to
// even; out of range (overflow, or a non-zero number that rounds to zero) leaves the value alone
// and says so.
//
// Both go to the standard library where it has them (libstdc++); under a library without them
// (libc++ 14 of Debian's emscripten) our own conversions serve, which the tests compare with the
// standard library's over many values. No locale is involved either way.
#pragma once

#include <system_error>

namespace engine {

struct CharsResult {
  const char* ptr;  // past the last character read or written
  std::errc ec;     // std::errc() on success
};
struct WriteResult {
  char* ptr;
  std::errc ec;
};

WriteResult FloatToChars(char* first, char* last, float value);
CharsResult DoubleFromChars(const char* first, const char* last, double& value);

namespace detail {
// Our own conversions, used where the standard library lacks them; always built, so that they
// are tested against it.
WriteResult OwnFloatToChars(char* first, char* last, float value);
CharsResult OwnDoubleFromChars(const char* first, const char* last, double& value);
}  // namespace detail

}  // namespace engine
