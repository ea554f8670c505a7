/*
 * Computes spark positions and colours from the time passed in and the creation time stored by
 * OnCreate. Nothing changes between calls, so the same time and settings give the same sparks.
 */
#include "platform/draw/SparkBurst.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/Engine.h"
#include "platform/scene/SceneObject.h"

namespace engine {

void SparkBurst::OnCreate() { start_ = GetEngine().Time(); }

void SparkBurst::Sparks(float time, std::vector<Spark>& out) const {
  const SceneObject& o = Object();
  const float age = time - start_;
  const Vector3 centre = o.Position();
  for (size_t i = 0; i < o.ChildCount(); ++i) {
    const SceneObject* shower = o.Child(i);
    if (!shower->ActiveInHierarchy()) continue;
    // The shower's progress, from 0 up to 1, then starting again. For child 0 at age 0.8 with the
    // defaults it is 0.5: the sparks have flown 420 * 0.75 = 315, dropped 200 * 0.25 = 50 and
    // faded to alpha 0.5.
    const float phase = std::fmod(age + static_cast<float>(i) * stagger, period) / period;
    const float flown = reach * (1 - (1 - phase) * (1 - phase));
    const float fade = 1 - phase;
    const float hue = static_cast<float>(i) / static_cast<float>(std::max<size_t>(1, o.ChildCount()));
    const Color c{0.6f + 0.4f * std::sin(hue * 6.283f), 0.6f + 0.4f * std::sin(hue * 6.283f + 2.1f),
                  0.6f + 0.4f * std::sin(hue * 6.283f + 4.2f), fade};
    for (int j = 0; j < sparksPerShower; ++j) {
      const float a = static_cast<float>(j) / static_cast<float>(sparksPerShower) * 6.283f;
      const Vector3 local = Vector3(std::cos(a) * 0.5f, std::sin(a) * 0.8f - 0.2f, 1.0f).Normalized();
      Vector3 p = centre + shower->Rotation() * local * flown;
      p.y -= fall * phase * phase;
      out.push_back({p, c});
    }
  }
}

}  // namespace engine
