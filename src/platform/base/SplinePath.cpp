/*
 * Turns a list of points into a curve walked by distance. Build pads the points with one guard at
 * each end and tabulates the running length. PositionAt, TangentAt and Sample hand a fraction to
 * Locate, which inverts that table into a segment and a parameter, and the cubic or its derivative
 * is evaluated there. Queries on an empty path return zero vectors.
 */
#include "platform/base/SplinePath.h"

#include <algorithm>

namespace engine {

void SplinePath::Build(std::span<const Vector3> points) {
  count_ = points.size();
  controls_.clear();
  samples_.clear();
  closed_ = false;
  if (count_ == 0) return;
  // The shift by one lets segment s read controls_[s] to controls_[s + 3] without bounds checks,
  // the curve running between the middle two.
  controls_.resize(count_ + 2);
  std::copy(points.begin(), points.end(), controls_.begin() + 1);
  if (count_ == 1) {
    controls_.front() = controls_.back() = points[0];
    samples_.push_back(0);
    return;
  }
  // Exact comparison, since Vector3's == would also close a path whose ends merely lie near each
  // other.
  closed_ = count_ >= 3 && points.front().ExactlyEqual(points.back());
  if (closed_) {
    controls_.front() = points[count_ - 2];
    controls_.back() = points[1];
  } else {
    // Points at x = 0 and x = 10 put the guards at -10 and 20.
    controls_.front() = points[0] * 2.0f - points[1];
    controls_.back() = points[count_ - 1] * 2.0f - points[count_ - 2];
  }
  const size_t segments = count_ - 1;
  samples_.reserve(segments * kSamplesPerSegment + 1);
  samples_.push_back(0);
  float length = 0;
  Vector3 prev = points[0];
  for (size_t s = 0; s < segments; ++s) {
    for (int j = 1; j <= kSamplesPerSegment; ++j) {
      // Chords stand in for arc length; three points give 2 * 16 + 1 = 33 samples.
      const Vector3 p = Evaluate(s, static_cast<float>(j) / kSamplesPerSegment);
      length += Distance(prev, p);
      samples_.push_back(length);
      prev = p;
    }
  }
}

// Needs at least two points, or count_ - 1 gives no usable segment; callers check first.
void SplinePath::Locate(float fraction, size_t& segment, float& u) const {
  const size_t segments = count_ - 1;
  const float total = Length();
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  if (total <= 0) {
    segment = 0;
    u = 0;
    return;
  }
  const float d = fraction * total;
  // First sample at or beyond d; the curve parameter lies between it and the one before.
  auto it = std::lower_bound(samples_.begin(), samples_.end(), d);
  size_t k = static_cast<size_t>(it - samples_.begin());
  if (k == 0) {
    segment = 0;
    u = 0;
    return;
  }
  if (k >= samples_.size()) k = samples_.size() - 1;
  const float a = samples_[k - 1];
  const float b = samples_[k];
  const float f = b > a ? (d - a) / (b - a) : 1.0f;
  // Sample indices map back to the curve: k = 20 with f = 0.5 gives 19.5 / 16 = 1.21875, so
  // segment 1, u = 0.21875.
  const float g = (static_cast<float>(k - 1) + f) / kSamplesPerSegment;
  // At the far end g equals the segment count; the cap yields the last segment with u = 1.
  segment = std::min(static_cast<size_t>(g), segments - 1);
  u = std::clamp(g - static_cast<float>(segment), 0.0f, 1.0f);
}

Vector3 SplinePath::PositionAt(float fraction) const {
  if (count_ == 0) return {};
  if (fraction <= 0 || count_ == 1) return Point(0);
  if (fraction >= 1) return Point(count_ - 1);
  size_t segment;
  float u;
  Locate(fraction, segment, u);
  return Evaluate(segment, u);
}

Vector3 SplinePath::TangentAt(float fraction) const {
  if (count_ < 2 || Length() <= 0) return {};
  size_t segment;
  float u;
  Locate(fraction, segment, u);
  return Derivative(segment, u);
}

void SplinePath::Sample(float fraction, Vector3& position, Vector3& tangent) const {
  position = PositionAt(fraction);
  tangent = {};
  if (count_ < 2 || Length() <= 0) return;
  size_t segment;
  float u;
  Locate(fraction, segment, u);
  if (fraction > 0 && fraction < 1) position = Evaluate(segment, u);
  tangent = Derivative(segment, u);
}

// Yields p1 at u = 0 and p2 at u = 1, so neighbouring segments meet.
Vector3 SplinePath::Evaluate(size_t s, float u) const {
  const Vector3& p0 = controls_[s];
  const Vector3& p1 = controls_[s + 1];
  const Vector3& p2 = controls_[s + 2];
  const Vector3& p3 = controls_[s + 3];
  const float u2 = u * u;
  const float u3 = u2 * u;
  return ((p1 * 2.0f) + (p2 - p0) * u + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * u2 +
          (p1 * 3.0f - p0 - p2 * 3.0f + p3) * u3) *
         0.5f;
}

// Gives (p2 - p0) / 2 at u = 0 and (p3 - p1) / 2 at u = 1, which neighbouring segments share at
// their joint.
Vector3 SplinePath::Derivative(size_t s, float u) const {
  const Vector3& p0 = controls_[s];
  const Vector3& p1 = controls_[s + 1];
  const Vector3& p2 = controls_[s + 2];
  const Vector3& p3 = controls_[s + 3];
  return ((p2 - p0) + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * (2.0f * u) +
          (p1 * 3.0f - p0 - p2 * 3.0f + p3) * (3.0f * u * u)) *
         0.5f;
}

}  // namespace engine
