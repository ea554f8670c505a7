// The top assembly of the engine layer: what every engine of the guide is made with.
//
// InstallPlatform registers the engine's own component types (cameras, colliders, UI controls,
// audio sources, image targets, web views, ...) so that scene files can name them, and provides
// the standard services, each of which hooks its own stage of the frame (Engine.h's
// FrameStage): Input (sampled at the start of a frame), Gui (around the OnGui calls),
// PhysicsWorld, GestureRecognizer (before Update, so handlers see this frame's touches) and
// TweenEngine (after Update, before the timed tasks). Call it once, right after making the
// engine. The program or the test that makes the engine calls it; the scene wing below knows
// nothing of these services.
//
// The other services (the AR tracker, the downloader, the camera, the permission service, the
// web view backend, the audio output) are the program's or the test's to provide: a component
// that needs one that is missing says so in the log and the trace and goes on without it.
// ProvideHeadlessDevices provides the headless web view backend and audio output, which record
// what a user would see and hear (tests, tools).
#pragma once

#include <memory>

#include "platform/scene/EngineSettings.h"

namespace engine {

class ComponentRegistry;
class Engine;

void RegisterPlatformComponents(ComponentRegistry& registry);
void InstallPlatform(Engine& engine);
void ProvideHeadlessDevices(Engine& engine);
// A new engine with the platform installed.
std::unique_ptr<Engine> MakeEngine(EngineSettings settings = {});

}  // namespace engine
