#include "platform/PlatformComponents.h"

#include "platform/AudioSource.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Collider.h"
#include "platform/ComponentRegistry.h"
#include "platform/Text.h"
#include "platform/Toggle.h"
#include "platform/WebView.h"

namespace engine {

void RegisterPlatformComponents(ComponentRegistry& registry) {
  registry.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane);
  registry.Register<Button>("Button").Field("onClick", &Button::onClick).Field("interactable", &Button::interactable);
  registry.Register<Toggle>("Toggle")
      .Field("group", &Toggle::group)
      .Field("onValueChanged", &Toggle::onValueChanged)
      .Field("interactable", &Toggle::interactable)
      .Setter<bool>("isOn", [](Toggle& t, bool on) { t.SetIsOnWithoutNotify(on); });
  registry.Register<AudioSource>("AudioSource")
      .Field("clip", &AudioSource::clip)
      .Field("loop", &AudioSource::loop)
      .Field("volume", &AudioSource::volume)
      .Field("playOnAwake", &AudioSource::playOnAwake);
  registry.Register<WebView>("WebView");
  registry.Register<BoxCollider>("BoxCollider").Field("center", &BoxCollider::center).Field("size", &BoxCollider::size);
  registry.Register<SphereCollider>("SphereCollider")
      .Field("center", &SphereCollider::center)
      .Field("radius", &SphereCollider::radius);
  registry.Register<PlaneCollider>("PlaneCollider").Field("size", &PlaneCollider::size);
  registry.Register<Text>("Text")
      .Field("fontSize", &Text::fontSize)
      .Field("color", &Text::color)
      .Setter<std::string>("text", [](Text& t, std::string s) { t.SetTextWithoutNotify(std::move(s)); });
  registry.Register<ToggleGroup>("ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
}

}  // namespace engine
