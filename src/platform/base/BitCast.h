// std::bit_cast under every standard library the guide builds with: libc++ 14 (Debian's
// emscripten) lacks it, and the compiler's builtin, which the library's own is made of, serves
// there. Include this instead of <bit> where bit_cast is used.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
#include <type_traits>

namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>) constexpr To
    bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
