/*
 * Ties the text names used in scene files to C++ types, members and methods. Each Register call
 * starts a chain, and the Field and Operation calls after it belong to that type. The strings are
 * separate from the C++ identifiers: a member can be renamed in C++ alone, but a changed string no
 * longer matches the scenes that use it.
 */
#include "core/Registration.h"

#include "core/BackgroundControl.h"
#include "core/CalAngle.h"
#include "core/DebugTools.h"
#include "core/DontDestroy.h"
#include "core/InitShader.h"
#include "core/NegativeGrayscaleEffect.h"
#include "core/PreloadShaders.h"
#include "core/PrivacyControl.h"
#include "core/TIPControl.h"
#include "platform/scene/ComponentRegistry.h"

namespace guide {

void RegisterCoreComponents(engine::ComponentRegistry& registry) {
  registry.Register<DebugTools>("DebugTools");
  // The public member image has no entry because TIPControl looks it up on its own object in
  // OnStart.
  registry.Register<TIPControl>("TIPControl").Field("ScannerGO", &TIPControl::ScannerGO);
  registry.Register<DontDestroy>("DontDestroy");
  registry.Register<InitShader>("InitShader").Field("shaderName", &InitShader::shaderName);
  registry.Register<PreloadShaders>("PreloadShaders").Field("shaders", &PreloadShaders::shaders);
  registry.Register<NegativeGrayscaleEffect>("NegativeGrayscaleEffect");
  registry.Register<CalAngle>("CalAngle")
      .Field("A", &CalAngle::A)
      .Field("B", &CalAngle::B)
      .Field("threshold", &CalAngle::threshold);
  // SetXieyiAndZhengceBtnVisible takes a bool, hence Operation<bool>; the other operations take no
  // argument. The tasks and PermissionSteps are private and are reached only through these
  // operations or the component's own start.
  registry.Register<PrivacyControl>("PrivacyControl")
      .Field("backgroundControl", &PrivacyControl::backgroundControl)
      .Field("bg", &PrivacyControl::bg)
      .Field("content", &PrivacyControl::content)
      .Field("detail", &PrivacyControl::detail)
      .Field("rightBottomBtn", &PrivacyControl::rightBottomBtn)
      .Field("noPermission", &PrivacyControl::noPermission)
      .Operation<bool>("SetXieyiAndZhengceBtnVisible", &PrivacyControl::SetXieyiAndZhengceBtnVisible)
      .Operation("HandleConfirm", &PrivacyControl::HandleConfirm)
      .Operation("HandleCancel", &PrivacyControl::HandleCancel)
      .Operation("HandleClickXieyiAndZhengce", &PrivacyControl::HandleClickXieyiAndZhengce)
      .Operation("HandleBack", &PrivacyControl::HandleBack)
      .Operation("GetAndroidPermission", &PrivacyControl::GetAndroidPermission)
      .Operation("FastAndroidPermission", &PrivacyControl::FastAndroidPermission);
  registry.Register<BackgroundControl>("BackgroundControl");
}

}  // namespace guide
