// `kqtarget detect`: what the tracker finds in single pictures, cold (as in the first frame it
// sees of each): per picture the targets found, their corners in the picture's pixels, their
// status and inliers, and the time it took; as text, or JSON with --json; with --draw, a copy
// of each picture with the targets outlined and named.
//
// Runs the tracker of detail/PlanarTracker.h as the evaluation tool does (the vision wing has no
// public tracker interface yet), one per picture size, forgetting everything between pictures.
#pragma once

#include <string>
#include <vector>

namespace kqtarget {

// The arguments after "detect"; returns the exit code (1 when a picture or the database cannot
// be read, 2 for bad arguments).
int Detect(const std::vector<std::string>& args);

}  // namespace kqtarget
