// The C++20 coroutine library under every standard library the guide builds with. libc++ 14
// (Debian's emscripten) still keeps it in <experimental/coroutine>, in std::experimental; there
// its names are brought into std, so engine code writes std::coroutine_handle everywhere.
// Include this instead of <coroutine>.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>

namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
