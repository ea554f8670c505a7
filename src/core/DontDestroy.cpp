/*
 * Asks the engine once, at start, to keep this object.
 */
#include "core/DontDestroy.h"

#include "platform/scene/Engine.h"

namespace guide {

void DontDestroy::OnStart() { GetEngine().KeepAcrossLoads(&Object()); }

}  // namespace guide
