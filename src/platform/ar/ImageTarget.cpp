#include "platform/ar/ImageTarget.h"

#include <algorithm>

#include "platform/scene/Engine.h"

namespace engine {

namespace {
// A disabled target leaves a null behind, so that disabling is constant time however many
// targets there are (a scene's end disables them all); the nulls go when the list is asked for.
struct EnabledList {
  std::vector<ImageTarget*> targets;
  size_t holes = 0;
};
EnabledList& EnabledTargets() {
  static EnabledList list;
  return list;
}
}  // namespace

const std::vector<ImageTarget*>& ImageTarget::Enabled() {
  EnabledList& list = EnabledTargets();
  if (list.holes > 0) {
    std::erase(list.targets, nullptr);
    for (size_t i = 0; i < list.targets.size(); ++i) list.targets[i]->enabledIndex_ = i;
    list.holes = 0;
  }
  return list.targets;
}

void ImageTarget::OnEnable() {
  EnabledList& list = EnabledTargets();
  enabledIndex_ = list.targets.size();
  list.targets.push_back(this);
}

void ImageTarget::OnDisable() {
  EnabledList& list = EnabledTargets();
  if (enabledIndex_ < list.targets.size() && list.targets[enabledIndex_] == this) {
    list.targets[enabledIndex_] = nullptr;
    ++list.holes;
  }
}

void ImageTarget::RegisterTrackableEventHandler(TrackableEventHandler& handler, const Component& owner) {
  handlers_.push_back({&handler, Ref<Component>(const_cast<Component*>(&owner))});
}

void ImageTarget::UnregisterTrackableEventHandler(TrackableEventHandler& handler) {
  for (auto& e : handlers_) {
    if (e.handler == &handler) {
      e.handler = nullptr;
      dirty_ = true;
    }
  }
  if (delivering_ == 0 && dirty_) {
    std::erase_if(handlers_, [](const Entry& e) { return e.handler == nullptr; });
    dirty_ = false;
  }
}

size_t ImageTarget::HandlerCount() const {
  return static_cast<size_t>(
      std::count_if(handlers_.begin(), handlers_.end(), [](const Entry& e) { return e.handler && e.owner; }));
}

void ImageTarget::SetStatus(TrackingStatus status) {
  if (status == status_) return;
  const TrackingStatus previous = status_;
  status_ = status;
  GetEngine().GetTrace().Emit(kinds::kTrackerStatus,
                              {TraceField(keys::kTarget, trackerName), TraceField("object", Object().Path()),
                               TraceField(keys::kStatus, engine::ToString(status))});
  // By index, with the size taken now: a handler registered meanwhile hears the next change.
  ++delivering_;
  const size_t n = handlers_.size();
  for (size_t i = 0; i < n; ++i) {
    TrackableEventHandler* h = handlers_[i].handler;
    if (h && handlers_[i].owner) h->OnTrackableStateChanged(previous, status);
  }
  if (--delivering_ == 0 && dirty_) {
    std::erase_if(handlers_, [](const Entry& e) { return e.handler == nullptr; });
    dirty_ = false;
  }
}

}  // namespace engine
