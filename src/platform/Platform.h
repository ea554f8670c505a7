// The top assembly of the engine layer: what every engine of the guide is made with.
//
// InstallPlatform registers the engine's own component types (cameras, colliders, UI controls,
// audio sources, image targets, web views, ...) so that scene files can name them, and provides
// the standard services with their frame hooks: Input (sampled at the start of a frame), Gui
// (around the OnGui calls), PhysicsWorld, GestureRecognizer (before Update, so handlers see
// this frame's touches) and TweenEngine (after Update, before the timed tasks). Call it once,
// right after making the engine and before providing any other service, so that these hooks
// run first at their points. The program or the test that makes the engine calls it; the
// scene wing below knows nothing of these services.
#pragma once

#include <memory>

#include "platform/scene/EngineSettings.h"

namespace engine {

class ComponentRegistry;
class Engine;

void RegisterPlatformComponents(ComponentRegistry& registry);
void InstallPlatform(Engine& engine);
// A new engine with the platform installed.
std::unique_ptr<Engine> MakeEngine(EngineSettings settings = {});

}  // namespace engine
