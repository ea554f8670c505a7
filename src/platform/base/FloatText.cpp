#include "platform/base/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/BitCast.h"

namespace engine {

WriteResult FloatToChars(char* first, char* last, float value) {
#if defined(__cpp_lib_to_chars)
  const auto r = std::to_chars(first, last, value);
  return {r.ptr, r.ec};
#else
  return detail::OwnFloatToChars(first, last, value);
#endif
}

CharsResult DoubleFromChars(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
  const auto r = std::from_chars(first, last, value);
  return {r.ptr, r.ec};
#else
  return detail::OwnDoubleFromChars(first, last, value);
#endif
}

namespace detail {

namespace {

// Unsigned integers of any size, just what exact decimal-binary conversion needs: both
// directions reduce to comparing and dividing d·10^a·2^b by such numbers. Slow and exact; the
// common cases never come here.
class Big {
 public:
  explicit Big(uint64_t v = 0) {
    while (v) {
      w_.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
  }
  void MulSmall(uint32_t m) {
    uint64_t carry = 0;
    for (uint32_t& x : w_) {
      const uint64_t t = static_cast<uint64_t>(x) * m + carry;
      x = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) w_.push_back(static_cast<uint32_t>(carry));
  }
  void AddSmall(uint32_t a) {
    uint64_t carry = a;
    for (size_t i = 0; carry && i < w_.size(); ++i) {
      const uint64_t t = static_cast<uint64_t>(w_[i]) + carry;
      w_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) w_.push_back(static_cast<uint32_t>(carry));
  }
  void MulPow10(int n) {
    for (; n >= 9; n -= 9) MulSmall(1000000000u);
    static constexpr uint32_t kSmall[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (n > 0) MulSmall(kSmall[n]);
  }
  void ShiftLeft(int bits) {
    if (w_.empty() || bits == 0) return;
    const int words = bits / 32, rest = bits % 32;
    if (rest) {
      uint32_t carry = 0;
      for (uint32_t& x : w_) {
        const uint32_t next = x >> (32 - rest);
        x = (x << rest) | carry;
        carry = next;
      }
      if (carry) w_.push_back(carry);
    }
    w_.insert(w_.begin(), static_cast<size_t>(words), 0u);
  }
  void ShiftRight1() {
    for (size_t i = 0; i < w_.size(); ++i) {
      w_[i] = (w_[i] >> 1) | (i + 1 < w_.size() ? (w_[i + 1] << 31) : 0u);
    }
    Trim();
  }
  // *this -= o; o <= *this.
  void Sub(const Big& o) {
    int64_t borrow = 0;
    for (size_t i = 0; i < w_.size(); ++i) {
      int64_t t = static_cast<int64_t>(w_[i]) - borrow - (i < o.w_.size() ? static_cast<int64_t>(o.w_[i]) : 0);
      borrow = t < 0;
      if (t < 0) t += int64_t{1} << 32;
      w_[i] = static_cast<uint32_t>(t);
    }
    Trim();
  }
  int BitLength() const {
    if (w_.empty()) return 0;
    int top = 32;
    while (!(w_.back() >> (top - 1))) --top;
    return static_cast<int>(w_.size() - 1) * 32 + top;
  }
  bool IsZero() const { return w_.empty(); }
  friend int Compare(const Big& a, const Big& b) {
    if (a.w_.size() != b.w_.size()) return a.w_.size() < b.w_.size() ? -1 : 1;
    for (size_t i = a.w_.size(); i-- > 0;) {
      if (a.w_[i] != b.w_[i]) return a.w_[i] < b.w_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Trim() {
    while (!w_.empty() && w_.back() == 0) w_.pop_back();
  }
  std::vector<uint32_t> w_;  // little-endian 32-bit words, no leading zero word
};

// x·10^p10·2^p2 as a Big, for p10, p2 >= 0.
Big Scaled(const Big& x, int p10, int p2) {
  Big r = x;
  r.MulPow10(p10);
  r.ShiftLeft(p2);
  return r;
}

// n / d where the quotient is below 2^(bits): the quotient, n left as the remainder.
uint64_t Divide(Big& n, const Big& d, int bits) {
  Big t = d;
  t.ShiftLeft(bits - 1);
  uint64_t q = 0;
  for (int b = bits - 1; b >= 0; --b) {
    if (Compare(n, t) >= 0) {
      n.Sub(t);
      q |= uint64_t{1} << b;
    }
    t.ShiftRight1();
  }
  return q;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits beyond this many cannot change the rounding of a double (a halfway point between two
// doubles has at most 767 significant digits); the rest only says whether it was exact.
constexpr size_t kMaxDigits = 800;

}  // namespace

CharsResult OwnDoubleFromChars(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = p < last && *p == '-';
  if (negative) ++p;
  std::string digits;    // significant digits, no leading zero
  int64_t exponent = 0;  // value = digits · 10^exponent
  bool any = false;
  bool dropped = false;  // a non-zero digit past kMaxDigits
  auto take = [&](char c, bool fraction) {
    any = true;
    if (fraction) --exponent;
    if (digits.empty() && c == '0') return;
    if (digits.size() < kMaxDigits) {
      digits.push_back(c);
    } else {
      ++exponent;
      dropped |= c != '0';
    }
  };
  while (p < last && IsDigit(*p)) take(*p++, false);
  if (p < last && *p == '.') {
    const char* q = p + 1;
    if (q < last && IsDigit(*q)) {
      p = q;
      while (p < last && IsDigit(*p)) take(*p++, true);
    } else if (any) {
      p = q;  // "5." reads as 5
    }
  }
  if (!any) return {first, std::errc::invalid_argument};
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool minus = false;
    if (q < last && (*q == '+' || *q == '-')) minus = *q++ == '-';
    if (q < last && IsDigit(*q)) {
      int64_t e = 0;
      while (q < last && IsDigit(*q)) {
        if (e < 100000000) e = e * 10 + (*q - '0');
        ++q;
      }
      exponent += minus ? -e : e;
      p = q;
    }
  }
  if (dropped) {  // stands for the dropped digits: above the kept ones, below the next step
    digits.push_back('1');
    --exponent;
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (digits.empty()) {
    value = negative ? -0.0 : 0.0;
    return {p, std::errc()};
  }
  const int64_t n = static_cast<int64_t>(digits.size());
  if (n + exponent - 1 > 309) return {p, std::errc::result_out_of_range};
  if (n + exponent < -324) return {p, std::errc::result_out_of_range};

  double result;
  if (n <= 15 && exponent >= -22 && exponent <= 22) {
    // Both the digits and the power of ten are exact doubles: one rounding.
    uint64_t d = 0;
    for (char c : digits) d = d * 10 + static_cast<uint64_t>(c - '0');
    result = static_cast<double>(d);
    result = exponent >= 0 ? result * kExactPow10[exponent] : result / kExactPow10[-exponent];
  } else {
    Big mantissa;
    for (char c : digits) {
      mantissa.MulSmall(10);
      mantissa.AddSmall(static_cast<uint32_t>(c - '0'));
    }
    const int e10 = static_cast<int>(exponent);
    Big num = Scaled(mantissa, e10 > 0 ? e10 : 0, 0);
    Big den = Scaled(Big(1), e10 < 0 ? -e10 : 0, 0);
    // q = num / den / 2^e2 with 2^52 <= q < 2^53, or the smallest exponent for subnormals.
    int e2 = num.BitLength() - den.BitLength() - 53;
    auto scaledPair = [&](int e, Big& n2, Big& d2) {
      n2 = Scaled(num, 0, e < 0 ? -e : 0);
      d2 = Scaled(den, 0, e > 0 ? e : 0);
    };
    Big n2, d2;
    scaledPair(e2, n2, d2);
    if (Compare(n2, Scaled(d2, 0, 53)) >= 0) scaledPair(++e2, n2, d2);
    if (e2 < -1074) scaledPair(e2 = -1074, n2, d2);
    uint64_t q = Divide(n2, d2, 54);
    n2.ShiftLeft(1);
    const int half = Compare(n2, d2);
    if (half > 0 || (half == 0 && (q & 1))) ++q;
    if (q == (uint64_t{1} << 53)) {
      q >>= 1;
      ++e2;
    }
    if (q == 0) return {p, std::errc::result_out_of_range};
    if (e2 > 971) return {p, std::errc::result_out_of_range};
    result = std::ldexp(static_cast<double>(q), e2);
  }
  if (std::isinf(result)) return {p, std::errc::result_out_of_range};
  value = negative ? -result : result;
  return {p, std::errc()};
}

WriteResult OwnFloatToChars(char* first, char* last, float value) {
  char buf[64];
  size_t len = 0;
  auto put = [&](char c) { buf[len++] = c; };
  auto puts = [&](const char* s) {
    while (*s) put(*s++);
  };
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool negative = bits >> 31;
  const uint32_t biased = (bits >> 23) & 0xff;
  const uint32_t fraction = bits & 0x7fffff;
  if (negative) put('-');
  if (biased == 0xff) {
    puts(fraction ? "nan" : "inf");
  } else if (biased == 0 && fraction == 0) {
    put('0');
  } else {
    // value = m·2^e exactly; it reads back from any decimal strictly inside (lo, hi), or on
    // their ends too when m is even, where lo, hi = (m4 - down, m4 + 2)·2^(e-2).
    const uint64_t m = biased ? (fraction | (1u << 23)) : fraction;
    const int e = biased ? static_cast<int>(biased) - 150 : -149;
    const uint64_t m4 = 4 * m;
    const uint64_t lo4 = (fraction == 0 && biased > 1) ? m4 - 1 : m4 - 2;
    const uint64_t hi4 = m4 + 2;
    const bool inclusive = (m % 2) == 0;
    const int up2 = e - 2 > 0 ? e - 2 : 0, down2 = e - 2 < 0 ? 2 - e : 0;
    // x·2^(e-2) against d·10^k, both scaled to integers.
    auto binary = [&](uint64_t x, int k) { return Scaled(Big(x), k < 0 ? -k : 0, up2); };
    auto decimal = [&](uint64_t d, int k) { return Scaled(Big(d), k > 0 ? k : 0, down2); };
    // The decimal exponent of the leading digit: 10^k10 <= value < 10^(k10+1).
    int k10 = static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(value)))));
    while (Compare(decimal(1, k10), binary(m4, k10)) > 0) --k10;
    while (Compare(decimal(1, k10 + 1), binary(m4, k10 + 1)) <= 0) ++k10;
    uint64_t digits = 0;
    int k = 0;
    for (int precision = 1; precision <= 9; ++precision) {
      k = k10 - precision + 1;
      Big rest = binary(m4, k);
      const Big unit = decimal(1, k);
      const uint64_t below = Divide(rest, unit, 34);
      if (rest.IsZero()) {  // value is below·10^k exactly
        digits = below;
        break;
      }
      auto inside = [&](uint64_t d) {
        const Big x = decimal(d, k);
        const int cl = Compare(binary(lo4, k), x), ch = Compare(x, binary(hi4, k));
        return inclusive ? (cl <= 0 && ch <= 0) : (cl < 0 && ch < 0);
      };
      const bool lowIn = inside(below), highIn = inside(below + 1);
      if (!lowIn && !highIn) continue;
      if (lowIn && highIn) {
        rest.ShiftLeft(1);
        const int c = Compare(rest, unit);
        digits = (c < 0 || (c == 0 && below % 2 == 0)) ? below : below + 1;
      } else {
        digits = lowIn ? below : below + 1;
      }
      break;
    }
    while (digits % 10 == 0) {
      digits /= 10;
      ++k;
    }
    char d[24];
    int n = 0;
    for (uint64_t t = digits; t; t /= 10) d[n++] = static_cast<char>('0' + t % 10);
    for (int i = 0; i < n / 2; ++i) std::swap(d[i], d[n - 1 - i]);
    const int x = k + n - 1;  // the scientific exponent
    const int ax = x < 0 ? -x : x;
    const int sciLength = n + (n > 1 ? 1 : 0) + 2 + (ax >= 100 ? 3 : 2);
    const int fixedLength = k >= 0 ? n + k : (x >= 0 ? n + 1 : n + 1 - x);
    if (fixedLength <= sciLength) {
      if (k >= 0) {
        // A whole number is written exactly as printf's %f writes it: all of its digits, not
        // the shortest ones padded with zeros.
        const uint64_t whole = e >= 0 ? (m << e) : (m >> -e);
        char w[24];
        int wn = 0;
        for (uint64_t t = whole; t; t /= 10) w[wn++] = static_cast<char>('0' + t % 10);
        while (wn) put(w[--wn]);
      } else if (x >= 0) {
        for (int i = 0; i < n; ++i) {
          if (i == x + 1) put('.');
          put(d[i]);
        }
      } else {
        puts("0.");
        for (int i = 0; i < -x - 1; ++i) put('0');
        for (int i = 0; i < n; ++i) put(d[i]);
      }
    } else {
      put(d[0]);
      if (n > 1) put('.');
      for (int i = 1; i < n; ++i) put(d[i]);
      put('e');
      put(x < 0 ? '-' : '+');
      if (ax >= 100) put(static_cast<char>('0' + ax / 100));
      put(static_cast<char>('0' + ax / 10 % 10));
      put(static_cast<char>('0' + ax % 10));
    }
  }
  if (static_cast<size_t>(last - first) < len) return {last, std::errc::value_too_large};
  std::memcpy(first, buf, len);
  return {first + len, std::errc()};
}

}  // namespace detail

}  // namespace engine
