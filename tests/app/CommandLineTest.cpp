#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"

using testing_support::ProgramRun;
using testing_support::RunProgram;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct CommandCase {
  const char* program;
  std::vector<std::string> args;
  int rc;
  // Text that stdout (for rc 0) or stderr (else) must hold; what the other stream must lack.
  const char* says;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.program;
  for (const std::string& a : c.args) *os << " " << a;
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Every command answers --help with its usage on stdout; a bad number, a missing folder, an
// unknown option or command is refused with exit status 2 and a reason on stderr, before
// anything runs (a port out of range is never bound as some other port).
TEST_P(CommandLine, AnswersHelpAndRefusesBadArguments) {
  const CommandCase& c = GetParam();
  const ProgramRun run = RunProgram(c.program, c.args);
  EXPECT_EQ(run.rc, c.rc) << run.err;
  if (c.rc == 0) {
    EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

const char* const kGuide = "apps/guide/guide";
const char* const kServer = "tools/assetserver/assetserver";
const char* const kPack = "tools/kqpack/kqpack";
const char* const kCity = "tools/democity/democity";

INSTANTIATE_TEST_SUITE_P(
    Programs, CommandLine,
    ::testing::Values(
        // help, on stdout
        CommandCase{kGuide, {"--help"}, 0, "usage: guide <command>"},
        CommandCase{kGuide, {"demo", "--help"}, 0, "usage: guide demo"},
        CommandCase{kGuide, {"run", "--help"}, 0, "usage: guide run SCENARIO.json"},
        CommandCase{kGuide, {"serve", "--help"}, 0, "usage: guide serve"},
        CommandCase{kGuide, {"smoke", "-h"}, 0, "usage: guide smoke"},
        CommandCase{kGuide, {"play", "--help"}, 0, "usage: guide play"},
        CommandCase{kServer, {"--help"}, 0, "usage: assetserver --root DIR"},
        CommandCase{kPack, {"--help"}, 0, "kqpack verify PACK..."},
        CommandCase{kPack, {"verify", "--help"}, 0, "usage: kqpack verify PACK..."},
        CommandCase{kCity, {"--help"}, 0, "usage: democity --spots"},
        // numbers, folders, options and commands that do not fit
        CommandCase{kGuide, {"serve", "--port", "99999"}, 2, "\"99999\" is no port"},
        CommandCase{kGuide, {"serve", "--port", "abc"}, 2, "\"abc\" is no port"},
        CommandCase{kGuide, {"serve", "--port", "80x"}, 2, "\"80x\" is no port"},
        CommandCase{kGuide, {"serve", "--port", "-1"}, 2, "\"-1\" is no port"},
        CommandCase{kGuide, {"serve", "--root", "/no/such/folder"}, 2, "no such folder"},
        CommandCase{kGuide, {"serve", "--port"}, 2, "--port needs a value"},
        CommandCase{kGuide, {"run"}, 2, "run needs SCENARIO.json"},
        CommandCase{kGuide, {"run", "a.json", "--assets", "ftp://x"}, 2, "neither an http(s) URL"},
        CommandCase{kGuide, {"demo", "--fast"}, 2, "unknown option --fast"},
        CommandCase{kGuide, {"fly"}, 2, "unknown command \"fly\""},
        CommandCase{kGuide, {"play", "--seconds", "soon"}, 2, "\"soon\" is no number of seconds"},
        CommandCase{kGuide, {"play", "--camera", "/dev/video0", "--footage", "a.mp4"}, 2, "one camera at a time"},
        // a missing camera says what to use instead (before any window opens)
        CommandCase{
            kGuide, {"play", "--camera", "/dev/video-none"}, 3, "no camera at /dev/video-none. Use --footage FILE"},
        CommandCase{kGuide, {"play", "--footage", "/no/walk.mp4"}, 3, "no footage at /no/walk.mp4"},
        CommandCase{kServer, {"--root", "/no/such/folder"}, 2, "no such folder"},
        CommandCase{kServer, {"--root", ".", "--port", "65536"}, 2, "\"65536\" is no port"},
        CommandCase{kServer, {}, 2, "--root DIR is needed"},
        CommandCase{kPack, {"unpack"}, 2, "unknown command \"unpack\""}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
      // "guide_serve_port_99999": the program and its arguments, letters and digits only
      std::string name = std::string(info.param.program).substr(std::string(info.param.program).rfind('/') + 1);
      for (const std::string& a : info.param.args) name += "_" + a;
      std::string clean;
      for (char ch : name) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
          clean += ch;
        else if (!clean.empty() && clean.back() != '_')
          clean += '_';
      }
      return clean + "_" + std::to_string(info.index);
    });

// The program the tests run is the one of their own build: a sanitized build's tests run the
// sanitized guide, never another build's.
TEST(TheProgram, IsTheOneOfThisBuild) {
  const ProgramRun run = RunProgram(kGuide, {"--version"});
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_EQ(run.out.rfind("guide ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(std::string("(") + GUIDE_BUILD_TYPE + " build"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("AddressSanitizer") != std::string::npos, kSanitized) << run.out;
}

}  // namespace
