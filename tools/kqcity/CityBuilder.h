// Builds everything the guide serves and reads from a city folder (City.h): the asset packs in
// the server layout with the tour pages and their viewer, the application package, the target
// database, the AR scene with its catalogue, the app's look, and a report (text and HTML).
//
// Incremental: every step keeps the hash of what it was made from (the files' bytes and the
// settings that shape its output) in OUT/.kqcity/state.json, and is done again only when that
// changed or one of its outputs is gone. Spots are built side by side on `jobs` threads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "City.h"

namespace kqcity {

struct BuildOptions {
  std::string cityDir;
  std::string out;
  std::string three;        // three.min.js of the panorama viewer
  std::string viewer;       // the folder of pano.js, pano.css, warm.html
  std::string sceneScript;  // tools/authoring/make_ar_scene.py
  std::string appScenes;    // the app's own authored scenes (Home.json ...), copied beside the AR scene
  std::string ui;           // the app's look when the city has none of its own; "" for none
  std::string espeak;       // espeak-ng, for spots without a recording; "" for none
  std::string python = "python3";
  int minScore = 75;
  int jobs = 1;
  int panoramaWidth = 4096;  // the widest panorama a phone's viewer gets
  int pictureSide = 2048;    // the longest side of a spot's picture
};

struct SpotReport {
  std::string key;
  std::string name;
  int score = -1;  // the lowest score of its target photos, -1 when none was rated
  std::vector<std::string> reasons;
  std::map<std::string, size_t> bytes;  // per pack kind ("image", "text", "audio", "mould") and "panorama"
  double narrationSeconds = 0;
  bool spoken = false;
  size_t triangles = 0;
  int pictureWidth = 0, pictureHeight = 0;
  int panoramaWidth = 0, panoramaHeight = 0;
  std::vector<std::string> warnings;
};

struct BuildReport {
  std::string city;
  std::vector<SpotReport> spots;
  Problems problems;
  size_t stepsDone = 0;  // done again in this build
  size_t stepsKept = 0;  // up to date from an earlier build
  double seconds = 0;
};

BuildReport BuildCity(const BuildOptions& options);

// The report as text (what `kqcity build` prints) and as OUT/report.html with thumbnails.
std::string ReportText(const BuildReport& report);
std::string ReportHtml(const BuildReport& report);

}  // namespace kqcity
