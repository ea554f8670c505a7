// Runs one of the build's programs (the guide, the asset server, kqpack) as a user would, for
// the tests of the program as a whole: its exit status and what it wrote to stdout and stderr.
// The programs are the ones of the build that the tests belong to: GUIDE_BINARY_DIR (set by
// the build for every test) names it, so a sanitized build's tests run its sanitized programs.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
  int rc = -1;  // the exit status; -1 when the program could not start or did not exit
  std::string out, err;
};

// The build folder of these tests (GUIDE_BINARY_DIR); fails the test when it is not set.
std::string BinaryDir();
// Runs BinaryDir()/<program> (or `program` itself when it is an absolute path: an
// interpreter) with the arguments and waits for it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace testing_support
