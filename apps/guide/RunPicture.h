// The picture of a run, as the renderer is told it (RenderOptions): the demo city's printed
// target pictures and what the device's camera sees. With a camera (the vision tracker) the
// frame the tracker saw, handed over as the camera gave it (BGR; the renderer puts the colours
// in order on the GPU, once per frame); before its first frame, and in a run whose tracker is
// scripted, the printed targets the tracker found, at their poses. The pages of web views are
// the recording's to add (Recording.h): a window shows its own.
#pragma once

#include "AppHost.h"
#include "platform/render/SceneRenderer.h"

namespace guide_program {

// The renderer's options for a run of `host`.
engine::RenderOptions RenderOptionsFor(const AppHost& host);

// The camera of a scripted run: the printed targets of the engine that are found, at their
// poses, over the backdrop.
engine::CameraViewSource PrintedTargetsCamera();

}  // namespace guide_program
