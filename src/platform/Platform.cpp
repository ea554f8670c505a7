/*
 * Assembles an engine: binds the names used in scene files to component types, members and
 * setters, then hands the engine its services. MakeEngine constructs the engine and passes it
 * through InstallPlatform, which registers the component types before it provides the services.
 * The headless web view backend and audio output are not part of that path; a caller that wants
 * them makes a separate call on the engine.
 */
#include "platform/Platform.h"

#include <memory>

#include "platform/ar/ArCamera.h"
#include "platform/ar/ImageTarget.h"
#include "platform/audio/AudioSource.h"
#include "platform/device/WebView.h"
#include "platform/draw/MeshData.h"
#include "platform/draw/SparkBurst.h"
#include "platform/draw/SpritePlane.h"
#include "platform/input/GestureRecognizer.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Camera.h"
#include "platform/scene/ComponentRegistry.h"
#include "platform/scene/Engine.h"
#include "platform/scene/MeshGeometry.h"
#include "platform/scene/Renderer.h"
#include "platform/tween/TweenEngine.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Gui.h"
#include "platform/ui/LayoutRect.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/UIEventSystem.h"
#include "platform/ui/UIImage.h"

namespace engine {

void RegisterPlatformComponents(ComponentRegistry& registry) {
  // The quoted names are the ones scene files use, and the member pointers tie them to the C++
  // fields. A member can be renamed freely as long as its string stays; changing a string breaks
  // the scenes that use it.
  registry.Register<Camera>("Camera")
      .Field("fieldOfView", &Camera::fieldOfView)
      .Field("nearClipPlane", &Camera::nearClipPlane)
      .Field("farClipPlane", &Camera::farClipPlane);
  registry.Register<Button>("Button").Field("onClick", &Button::onClick).Field("interactable", &Button::interactable);
  // isOn goes through SetIsOnWithoutNotify instead of a field, so that setting the authored state
  // does not count as a user's change and run onValueChanged.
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
  // Registered by name alone: a scene file can place the component but has no fields to set on it.
  registry.Register<WebView>("WebView");
  registry.Register<BoxCollider>("BoxCollider").Field("center", &BoxCollider::center).Field("size", &BoxCollider::size);
  registry.Register<SphereCollider>("SphereCollider")
      .Field("center", &SphereCollider::center)
      .Field("radius", &SphereCollider::radius);
  registry.Register<PlaneCollider>("PlaneCollider").Field("size", &PlaneCollider::size);
  // The text too is set through the variant without notification; the setter takes its string by
  // value and moves it on, which saves a second copy.
  registry.Register<Text>("Text")
      .Field("fontSize", &Text::fontSize)
      .Field("color", &Text::color)
      .Setter<std::string>("text", [](Text& t, std::string s) { t.SetTextWithoutNotify(std::move(s)); });
  registry.Register<ToggleGroup>("ToggleGroup").Field("allowSwitchOff", &ToggleGroup::allowSwitchOff);
  registry.Register<ImageTarget>("ImageTarget").Field("trackerName", &ImageTarget::trackerName);
  registry.Register<ArCamera>("ArCamera");
  registry.Register<LayoutRect>("LayoutRect")
      .Field("anchorMin", &LayoutRect::anchorMin)
      .Field("anchorMax", &LayoutRect::anchorMax)
      .Field("pivot", &LayoutRect::pivot)
      .Field("sizeDelta", &LayoutRect::sizeDelta)
      .Setter<Vector2>("anchoredPosition", [](LayoutRect& r, Vector2 p) { r.SetAuthoredAnchoredPosition(p); });
  registry.Register<Canvas>("Canvas").Field("sortingOrder", &Canvas::sortingOrder);
  // A pointer to a member inherited from a base class has the base's type, so the casts state
  // UIImage as the owner of color and raycastTarget, matching the type being registered.
  // SetNativeSize is bound as an operation, a method reached by name, not as a value to store.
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
  registry.Register<MeshData>("MeshData")
      .Field("vertices", &MeshData::vertices)
      .Field("normals", &MeshData::normals)
      .Field("uv", &MeshData::uv)
      .Field("triangles", &MeshData::triangles)
      .Field("color", &MeshData::color)
      .Field("baseColorTexture", &MeshData::baseColorTexture)
      .Field("metallic", &MeshData::metallic)
      .Field("roughness", &MeshData::roughness)
      .Setter<MeshGeometryPtr>("geometry", [](MeshData& m, MeshGeometryPtr g) {
        // A null geometry leaves the mesh data as it is, so the arrays set through the other
        // fields stay in force.
        if (g) m.SetGeometry(*g);
      });
  registry.Register<SpritePlane>("SpritePlane")
      .Field("sprite", &SpritePlane::sprite)
      .Field("center", &SpritePlane::center)
      .Field("size", &SpritePlane::size)
      .Field("color", &SpritePlane::color);
  registry.Register<SparkBurst>("SparkBurst")
      .Field("period", &SparkBurst::period)
      .Field("reach", &SparkBurst::reach)
      .Field("fall", &SparkBurst::fall)
      .Field("stagger", &SparkBurst::stagger)
      .Field("sparkSize", &SparkBurst::sparkSize)
      .Field("sparksPerShower", &SparkBurst::sparksPerShower);
}

// Most of these services receive a reference to the engine, so the engine must stay at the same
// address for as long as they live.
void InstallPlatform(Engine& engine) {
  RegisterPlatformComponents(engine.Registry());
  // Each hooks its own frame stage (Engine.h) while it lives.
  engine.Provide<Input>(std::make_unique<Input>(engine));
  engine.Provide<Gui>(std::make_unique<Gui>(engine));
  engine.Provide<PhysicsWorld>(std::make_unique<PhysicsWorld>());
  engine.Provide<GestureRecognizer>(std::make_unique<GestureRecognizer>(engine));
  engine.Provide<TweenEngine>(std::make_unique<TweenEngine>(engine));
}

// Both are provided under their interface types, WebViewBackend and AudioOutput, so code that asks
// for the interface gets the headless version without naming it.
void ProvideHeadlessDevices(Engine& engine) {
  engine.Provide<WebViewBackend>(std::make_unique<HeadlessWebViewBackend>());
  engine.Provide<AudioOutput>(std::make_unique<HeadlessAudioOutput>());
}

std::unique_ptr<Engine> MakeEngine(EngineSettings settings) {
  // The engine is made on the heap before the platform is installed: returning the pointer moves
  // only the pointer, and the references held by the services stay valid.
  auto engine = std::make_unique<Engine>(std::move(settings));
  InstallPlatform(*engine);
  return engine;
}

}  // namespace engine
