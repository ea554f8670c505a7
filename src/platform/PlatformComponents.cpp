/*
 * Makes the engine's built-in component types known to a registry by name. Each statement
 * registers one type and chains the members that can be set or called by name on it. Plain values
 * are bound as fields, values that need handling pass through a setter lambda, and a few methods
 * are exposed as operations. Nothing is kept between calls; the result lives in the registry
 * passed in.
 */
#include "platform/PlatformComponents.h"

#include "platform/AudioSource.h"
#include "platform/ArCamera.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Canvas.h"
#include "platform/Collider.h"
#include "platform/ComponentRegistry.h"
#include "platform/ImageTarget.h"
#include "platform/LayoutRect.h"
#include "platform/Renderer.h"
#include "platform/ScrollView.h"
#include "platform/MeshData.h"
#include "platform/Text.h"
#include "platform/Toggle.h"
#include "platform/UIEventSystem.h"
#include "platform/UIImage.h"
#include "platform/WebView.h"

namespace engine {

// To expose another member, add it to the chain of its type; a member left out here cannot be
// reached by name through this registration.
void RegisterPlatformComponents(ComponentRegistry& registry) {
  registry.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane);
  // The click event itself is bound as a field, next to the flag interactable, so both are reached
  // in the same way.
  registry.Register<Button>("Button").Field("onClick", &Button::onClick).Field("interactable", &Button::interactable);
  // A loaded isOn value uses the setter without notification, because setting up a scene is not a
  // user's change.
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
  // Registered by name alone, with no members to set; ArCamera below is treated the same way.
  registry.Register<WebView>("WebView");
  registry.Register<BoxCollider>("BoxCollider").Field("center", &BoxCollider::center).Field("size", &BoxCollider::size);
  registry.Register<SphereCollider>("SphereCollider")
      .Field("center", &SphereCollider::center)
      .Field("radius", &SphereCollider::radius);
  registry.Register<PlaneCollider>("PlaneCollider").Field("size", &PlaneCollider::size);
  // The text content takes the non-notifying path too, while size and colour are plain writes.
  registry.Register<Text>("Text")
      .Field("fontSize", &Text::fontSize)
      .Field("color", &Text::color)
      .Setter<std::string>("text", [](Text& t, std::string s) { t.SetTextWithoutNotify(std::move(s)); });
  registry.Register<ToggleGroup>("ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
  registry.Register<ImageTarget>("ImageTarget").Field("trackerName", &ImageTarget::trackerName);
  registry.Register<ArCamera>("ArCamera");
  // Only anchoredPosition needs a call, SetAuthoredAnchoredPosition, which marks the value as
  // coming from the scene and not from running code.
  registry.Register<LayoutRect>("LayoutRect")
      .Field("anchorMin", &LayoutRect::anchorMin)
      .Field("anchorMax", &LayoutRect::anchorMax)
      .Field("pivot", &LayoutRect::pivot)
      .Field("sizeDelta", &LayoutRect::sizeDelta)
      .Setter<Vector2>("anchoredPosition", [](LayoutRect& r, Vector2 p) { r.SetAuthoredAnchoredPosition(p); });
  registry.Register<Canvas>("Canvas").Field("sortingOrder", &Canvas::sortingOrder);
  // Field is given pointers typed as members of UIImage; without the casts, inherited members
  // would carry their base class's type.
  registry.Register<UIImage>("UIImage")
      .Field("sprite", &UIImage::sprite)
      .Field("color", static_cast<Color UIImage::*>(&UIImage::color))
      .Field("raycastTarget", static_cast<bool UIImage::*>(&UIImage::raycastTarget))
      .Operation("SetNativeSize", &UIImage::SetNativeSize);
  registry.Register<UIEventSystem>("UIEventSystem").Field("dragThreshold", &UIEventSystem::dragThreshold);
  registry.Register<ScrollView>("ScrollView")
      .Field("content", &ScrollView::content)
      .Field("horizontal", &ScrollView::horizontal)
      .Field("vertical", &ScrollView::vertical)
      .Operation("SetNormalizedPosition", &ScrollView::SetNormalizedPosition);
  registry.Register<Renderer>("Renderer").Field("sharedMaterial", &Renderer::sharedMaterial);
  // The four mesh arrays are bound separately, so this registration does not check that their
  // lengths agree.
  registry.Register<MeshData>("MeshData")
      .Field("vertices", &MeshData::vertices)
      .Field("normals", &MeshData::normals)
      .Field("uv", &MeshData::uv)
      .Field("triangles", &MeshData::triangles);
}

}  // namespace engine
