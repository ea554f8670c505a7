// Marks the ground plate of a model template; ModelAppear shows it at the hand-off. No fields
// and no behaviour. Part of the model templates.
#pragma once

#include "platform/scene/Component.h"

namespace guide {

class Diban : public engine::Component {};

}  // namespace guide
