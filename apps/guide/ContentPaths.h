// Where the program finds what it ships with: the authored scenes, the bundled scenarios and
// the generated demo city (UI sprites, the server layout, the application package).
//
// Three places, in this order: a folder given on the command line (`--content DIR`, laid out
// as an installed share folder: scenes/, scenarios/, democity/); the installed layout beside
// the executable (bin/../share/guide); the build tree the program was built in (the sources'
// content/ and the build's democity/). Not a search path: the first place that holds the
// content is used whole. A value type; the program and the host make one per run.
#pragma once

#include <string>

#include "platform/base/Result.h"

namespace guide_program {

struct ContentPaths {
  std::string scenes;     // authored scenes: <scenes>/Home.json, <scenes>/Scene/main_2018.json
  std::string scenarios;  // bundled scenarios: <scenarios>/demo.json
  std::string democity;   // generated demo city: ui/, server/, guide-package.zip
  // Where the content was found: "--content", "installed" or "build tree".
  std::string origin;
  // A folder of the build tree where a run may leave its files, "" when installed.
  std::string buildDir;

  // The content under `contentDir` when it is not empty (an error when it does not hold the
  // content), else the installed content beside the executable, else the build tree's.
  static engine::Result<ContentPaths> Find(const std::string& contentDir = {});
  // The content in a share folder of the installed layout; an error names what is missing.
  static engine::Result<ContentPaths> InShareFolder(const std::string& dir);
};

}  // namespace guide_program
