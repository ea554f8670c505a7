// The start-up picture of the AR scene: 2 seconds after it first runs (its start, which for a
// component that begins disabled is its first enabling) it destroys its own object.
// PrivacyControl enables it once consent is settled. Made by the scene file.
#pragma once

#include "platform/scene/Component.h"
#include "platform/scene/Task.h"

namespace guide {

class BackgroundControl : public engine::Component {
 protected:
  void OnStart() override;

 private:
  engine::Task RemoveLater();
};

}  // namespace guide
