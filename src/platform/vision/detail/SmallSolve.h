// Small dense linear systems (the trackers' 4- and 8-number fits, solved for every tracked
// target every frame): Gaussian elimination with partial pivoting on the stack, no allocation
// (cv::solve's generic path allocates for every call). Header-only helpers of the vision wing.
#pragma once

#include <cmath>
#include <opencv2/core.hpp>
#include <utility>

namespace engine::small {

// Solves a x = b; false when a is singular (or not a number). a and b are overwritten.
template <int N>
bool Solve(cv::Matx<double, N, N>& a, cv::Vec<double, N>& b, cv::Vec<double, N>& x) {
  for (int c = 0; c < N; ++c) {
    int pivot = c;
    for (int r = c + 1; r < N; ++r) {
      if (std::abs(a(r, c)) > std::abs(a(pivot, c))) pivot = r;
    }
    if (!(std::abs(a(pivot, c)) > 1e-300)) return false;
    if (pivot != c) {
      for (int k = 0; k < N; ++k) std::swap(a(c, k), a(pivot, k));
      std::swap(b[c], b[pivot]);
    }
    const double inv = 1 / a(c, c);
    for (int r = c + 1; r < N; ++r) {
      const double f = a(r, c) * inv;
      if (f == 0) continue;
      for (int k = c; k < N; ++k) a(r, k) -= f * a(c, k);
      b[r] -= f * b[c];
    }
  }
  for (int r = N - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < N; ++k) s -= a(r, k) * x[k];
    x[r] = s / a(r, r);
    if (!std::isfinite(x[r])) return false;
  }
  return true;
}

// The inverse of a; false when it is singular.
template <int N>
bool Invert(const cv::Matx<double, N, N>& a, cv::Matx<double, N, N>& inverse) {
  for (int c = 0; c < N; ++c) {
    cv::Matx<double, N, N> m = a;
    cv::Vec<double, N> e = cv::Vec<double, N>::all(0), x;
    e[c] = 1;
    if (!Solve(m, e, x)) return false;
    for (int r = 0; r < N; ++r) inverse(r, c) = x[r];
  }
  return true;
}

}  // namespace engine::small
