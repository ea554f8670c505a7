/*
 * Turns JSON text into a Value in one forward pass. Document skips a byte order mark and calls
 * Any, which picks a method by the next character; arrays and objects call Any again for what they
 * hold. All of them share one cursor, left just past whatever was accepted. After a failure the
 * cursor and the outputs may be half done, so the whole attempt is dropped. The recursion has no
 * depth limit of its own and relies on the caller having bounded the nesting.
 */
#include "platform/base/FastJson.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base/FloatText.h"

namespace engine {

namespace {

// Recursive descent over the text; every method answers false as soon as the text is anything
// but plain well-formed JSON, and the general reader takes over.
class Reader {
 public:
  // Keeps pointers into the text, which must outlive the reader.
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool Document(Value& out) {
    // The library skips a byte order mark, and refuses a broken one.
    if (end_ - p_ >= 3 && Byte(0) == 0xEF && Byte(1) == 0xBB && Byte(2) == 0xBF) p_ += 3;
    SkipSpace();
    if (!Any(out)) return false;
    SkipSpace();
    // Anything left over fails the parse, so "1 2" is not read as 1.
    return p_ == end_;
  }

 private:
  // The cast matters where char is signed: the byte 0xEF would otherwise compare as a negative
  // number. The caller checks that the index is inside the text.
  unsigned char Byte(std::ptrdiff_t i) const { return static_cast<unsigned char>(p_[i]); }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Does not look at what follows the word: "truex" passes here and fails in the caller, which
  // finds the x where a comma, a bracket or the end belongs.
  bool Literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Expects the cursor on the value itself, so callers skip white space first.
  bool Any(Value& out) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{':
        return ObjectValue(out);
      case '[':
        return ArrayValue(out);
      case '"': {
        std::string s;
        if (!String(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 't':
        if (!Literal("true")) return false;
        out = Value(true);
        return true;
      case 'f':
        if (!Literal("false")) return false;
        out = Value(false);
        return true;
      case 'n':
        if (!Literal("null")) return false;
        out = Value();
        return true;
      default:
        // Number also refuses every character that cannot begin a value, such as a stray ']' or a
        // letter.
        return Number(out);
    }
  }

  bool ArrayValue(Value& out) {
    ++p_;  // '['
    Value::Array items;
    SkipSpace();
    // The empty array is settled before the loop, which demands a value after every comma; that is
    // how "[1,]" fails.
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      out = Value(std::move(items));
      return true;
    }
    for (;;) {
      SkipSpace();
      items.emplace_back();
      // The element is parsed in its place in the list. The reference holds meanwhile, since
      // nested arrays fill lists of their own.
      if (!Any(items.back())) return false;
      SkipSpace();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      out = Value(std::move(items));
      return true;
    }
  }

  bool ObjectValue(Value& out) {
    ++p_;  // '{'
    Value::Object members;
    SkipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      out = Value(std::move(members));
      return true;
    }
    for (;;) {
      SkipSpace();
      // Also reached after a comma, so a trailing comma as in {"a":1,} is refused.
      if (p_ >= end_ || *p_ != '"') return false;
      std::string key;
      if (!String(key)) return false;
      SkipSpace();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      SkipSpace();
      Value v;
      if (!Any(v)) return false;
      // A repeated key keeps its first place and takes the last value, as the library's
      // ordered objects do.
      auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
      // Each new key is compared with all members before it, so the time for one object grows with
      // the square of its member count.
      if (same != members.end()) {
        same->second = std::move(v);
      } else {
        members.emplace_back(std::move(key), std::move(v));
      }
      SkipSpace();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      out = Value(std::move(members));
      return true;
    }
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads four hex digits, each worth sixteen times the next: "00e9" gives 14 * 16 + 9 = 233. The
  // cursor moves only on success.
  bool Hex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = Hex(p_[i]);
      if (h < 0) return false;
      out = out * 16 + static_cast<uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // The lead byte tells the length and each further byte carries six bits: 0x20AC becomes E2 82
  // AC. The caller has already joined surrogate pairs, so no half of one arrives here.
  static void AppendUtf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  // The length of the well-formed UTF-8 sequence at p_ (RFC 3629), or 0.
  size_t Utf8Length() const {
    // The caller makes sure that at least one byte is left.
    const unsigned char c = Byte(0);
    // Checks the end before reading the byte. The narrowed ranges for the second byte rule out
    // overlong forms (after E0 and F0), surrogates (after ED) and code points above 0x10FFFF
    // (after F4).
    auto cont = [&](std::ptrdiff_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
      return end_ - p_ > i && Byte(i) >= lo && Byte(i) <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  // Appends to `out`, so callers pass an empty string. The cursor must be on the opening quote.
  bool String(std::string& out) {
    ++p_;  // '"'
    for (;;) {
      // A run of plain characters at once.
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80) {
        ++p_;
      }
      out.append(run, static_cast<size_t>(p_ - run));
      if (p_ >= end_) return false;
      const unsigned char c = Byte(0);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;  // a raw control character
      if (c >= 0x80) {
        const size_t n = Utf8Length();
        if (n == 0) return false;
        out.append(p_, n);
        p_ += n;
        continue;
      }
      // An escape.
      if (end_ - p_ < 2) return false;
      const char e = p_[1];
      // Moves past the backslash and its letter before the switch, so that Hex4 starts at the
      // first digit.
      p_ += 2;
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  // First walks the text by JSON's grammar to find where the number ends, then converts exactly
  // that stretch. After a leading 0 no digit is taken, so "01" stops at the 1 and the caller
  // refuses it.
  bool Number(Value& out) {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      // At least one digit must follow the point: "1." is not JSON.
      if (p_ == digits) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    // Integers go through 64 bits, as the library reads them (so "-0" is 0); others, and
    // integers too large for 64 bits, are read as doubles, correctly rounded.
    if (integer) {
      // The sign picks the type, so positive integers have the full unsigned range up to
      // 18446744073709551615. A conversion that overflows falls through to the double below.
      if (*start == '-') {
        int64_t i;
        const auto r = std::from_chars(start, p_, i);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = Value(static_cast<double>(i));
          return true;
        }
      } else {
        uint64_t u;
        const auto r = std::from_chars(start, p_, u);
        if (r.ec == std::errc() && r.ptr == p_) {
          // Beyond 2^53 a double cannot hold every integer: 9007199254740993 becomes
          // 9007199254740992.
          out = Value(static_cast<double>(u));
          return true;
        }
      }
    }
    double d;
    const auto r = DoubleFromChars(start, p_, d);
    if (r.ec != std::errc() || r.ptr != p_) return false;  // out of range: the library decides
    out = Value(d);
    return true;
  }

  // The next unread byte and the end of the text; p_ never passes end_, and each read is preceded
  // by a check of the room left.
  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<Value> ParseWellFormedJson(std::string_view text) {
  Value v;
  Reader reader(text);
  // A partly filled Value is dropped here, so callers get the whole document or nothing.
  if (!reader.Document(v)) return std::nullopt;
  return v;
}

}  // namespace engine
