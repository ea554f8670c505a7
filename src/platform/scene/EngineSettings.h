// The settings an engine is made with: folders, screen, clock. Plain data with sane defaults.
#pragma once

#include <string>

namespace engine {

struct EngineSettings {
  // Folder for everything the app stores (preferences, asset cache). Created when missing.
  std::string persistentDataPath = "guide-data";
  // The application package: a zip file whose entries "jar:file://" URLs name.
  std::string packagePath;
  // Folder of the authored scene files; scene "Scene/main_2018" is <folder>/Scene/main_2018.json.
  std::string sceneFolder = "content/scenes";

  // Screen size in pixels.
  int screenWidth = 1920;
  int screenHeight = 1080;

  // Simulated clock: every frame advances game time by frameStep seconds. With realTime the
  // clock follows the wall clock instead, paced by the target frame rate.
  float frameStep = 0.01f;
  bool realTime = false;
  // Duration of one physics step in seconds.
  float fixedStep = 0.02f;

  // Copy every engine log line to standard error.
  bool echoLog = false;
};

}  // namespace engine
