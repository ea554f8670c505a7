/*
 * Spawns a program with stdout and stderr redirected to files in a temporary folder, waits for it
 * to end, then reads both files into the result.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/TestSupport.h"

extern char** environ;

namespace testing_support {

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string BinaryDir() {
  const char* dir = std::getenv("GUIDE_BINARY_DIR");
  EXPECT_NE(dir, nullptr) << "GUIDE_BINARY_DIR is not set: run the tests through ctest";
  // EXPECT_NE records a failure but does not return, so a null `dir` still gets here and must not
  // be made into a string.
  return dir ? dir : "GUIDE_BINARY_DIR-not-set";
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  TempDir dir;
  std::vector<std::string> all{program.rfind('/', 0) == 0 ? program : BinaryDir() + "/" + program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of `all`, which must stay unchanged until the spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir.File("out"), err = dir.File("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files, not pipes, so the child cannot block on a full pipe while the parent
  // sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (rc != 0) return run;
  int status = 0;
  // A child ended by a signal fails WIFEXITED: rc stays -1, but its output is still read.
  if (waitpid(pid, &status, 0) >= 0 && WIFEXITED(status)) run.rc = WEXITSTATUS(status);
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

}  // namespace testing_support
