// A smooth curve through a list of points, walked at constant speed.
//
// The curve is a uniform Catmull-Rom spline: it passes through every given point, in order,
// with a continuous tangent. At an open end the missing neighbour is mirrored from the next
// point; a path whose last point equals its first is closed, and its tangent is continuous
// there too. Positions are looked up by the fraction of the curve's length travelled, through
// a table of sampled lengths, so that a tween along the path moves at even speed whatever the
// spacing of the points. Plain value, owned by whoever builds it (the TweenEngine keeps one per
// path tween and rebuilds it in place, reusing its storage).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/base/Vector.h"

namespace engine {

class SplinePath {
 public:
  static constexpr int kSamplesPerSegment = 16;

  // Replaces the curve; storage already grown is reused.
  void Build(std::span<const Vector3> points);

  size_t PointCount() const { return count_; }
  bool Closed() const { return closed_; }
  float Length() const { return samples_.empty() ? 0.0f : samples_.back(); }
  // The given point i (0 <= i < PointCount()).
  Vector3 Point(size_t i) const { return controls_[i + 1]; }

  // The position after travelling `fraction` (clamped to [0, 1]) of the length; 0 gives the
  // first point and 1 the last, exactly.
  Vector3 PositionAt(float fraction) const;
  // The direction of travel there (not normalised; zero on a path without length).
  Vector3 TangentAt(float fraction) const;
  // Both at once (one lookup).
  void Sample(float fraction, Vector3& position, Vector3& tangent) const;

 private:
  // The curve parameter (segment index + position within it) at a fraction of the length.
  void Locate(float fraction, size_t& segment, float& u) const;
  Vector3 Evaluate(size_t segment, float u) const;
  Vector3 Derivative(size_t segment, float u) const;

  std::vector<Vector3> controls_;  // the points with one guard before and one after
  std::vector<float> samples_;     // cumulative length at every sample, samples_[0] = 0
  size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace engine
