#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "platform/base/Files.h"
#include "platform/record/PngFile.h"
#include "support/TestSupport.h"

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
  // Text that neither stream may hold (another program's words, a phrase said twice).
  const char* never = nullptr;
};

// The files some command lines name, made once for the binary under "$T" (the arguments and
// the texts of a case may name $T, $S the sources, $B the build):
//   share/            a share folder of content whose demo.json is not JSON
//   truncated.mp4     the head of an MP4 file and nothing more (no "moov" box)
//   truth-*/          ground truths of footage that are none a camera could take
//   truth-short/      a truth of one frame beside footage of two
const std::string& Fixtures() {
  static const testing_support::TempDir dir;
  static const bool made = [] {
    const std::string t = dir.Path();
    for (const char* sub : {"share/scenes", "share/scenarios", "share/democity"}) {
      engine::files::CreateDirectories(t + "/" + sub);
    }
    std::ofstream(t + "/share/scenarios/demo.json") << "{\n";
    const char head[] =
        "\x00\x00\x00\x18"
        "ftypisom\x00\x00\x02\x00isomiso2";
    std::ofstream(t + "/truncated.mp4", std::ios::binary).write(head, sizeof head - 1);
    const std::string camera =
        R"("camera": {"format": "guide-camera", "version": 1, "width": 64, "height": 48, "fx": 60, "fy": 60,)"
        R"( "cx": 31.5, "cy": 23.5})";
    const std::string frame = R"({"still": false, "targets": []})";
    auto truth = [&](const std::string& name, const std::string& head, const std::string& frames) {
      engine::files::CreateDirectories(t + "/truth-" + name);
      std::ofstream(t + "/truth-" + name + "/truth.json")
          << "{\"format\": \"guide-footage\", " << head << ", \"name\": \"" << name << "\", \"video\": \"\", " << camera
          << ", \"truth\": [" << frames << "]}\n";
    };
    const std::string pngs = R"("frames": "frame_%05d.png")";
    truth("noversion", R"("fps": 30, )" + pngs, frame);
    truth("fps0", R"("version": 1, "fps": 0, )" + pngs, frame);
    truth("fpsneg", R"("version": 1, "fps": -1, )" + pngs, frame);
    truth("corners", R"("version": 1, "fps": 30, )" + pngs,
          R"({"still": false, "targets": [{"name": "qingxiushan", "corners": [[1e308, 0], [9, 0], [9, 9], [0, 9]],)"
          R"( "visible": 1, "area": 0.1}]})");
    truth("pattern", R"("version": 1, "fps": 30, "frames": "%s%s%n.png")", frame);
    truth("short", R"("version": 1, "fps": 30, )" + pngs, frame);
    engine::FrameImage grey;
    grey.width = 64;
    grey.height = 48;
    grey.rgba.assign(size_t{64} * 48 * 4, 128);
    for (const char* f : {"frame_00000.png", "frame_00001.png"}) {
      EXPECT_TRUE(engine::WritePng(t + "/truth-short/" + f, grey).ok());
    }
    return true;
  }();
  (void)made;
  return dir.Path();
}

// `text` with $T, $S and $B filled in.
std::string Filled(std::string text) {
  const std::pair<const char*, std::string> names[] = {
      {"$T", Fixtures()}, {"$S", testing_support::SourceDir()}, {"$B", testing_support::BinaryDir()}};
  for (const auto& [name, value] : names) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, 2, value);
    }
  }
  return text;
}

void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.program;
  for (const std::string& a : c.args) *os << " " << a;
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Every command answers --help with its usage on stdout; a bad number, a missing folder, an
// unknown option or command is refused with exit status 2 and a reason on stderr, before
// anything runs (a port out of range is never bound as some other port); what the guide needs
// to start and cannot have (a camera, footage) exits 3; input a tool cannot use is refused with
// the reason, not measured or written.
TEST_P(CommandLine, AnswersHelpAndRefusesBadArguments) {
  const CommandCase& c = GetParam();
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Filled(a));
  const ProgramRun run = RunProgram(c.program, args);
  const std::string says = Filled(c.says);
  EXPECT_EQ(run.rc, c.rc) << run.err;
  if (c.rc == 0) {
    EXPECT_NE(run.out.find(says), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  if (c.never) {
    EXPECT_EQ((run.out + run.err).find(c.never), std::string::npos) << run.out << run.err;
  }
}

const char* const kGuide = "apps/guide/guide";
const char* const kServer = "tools/assetserver/assetserver";
const char* const kPack = "tools/kqpack/kqpack";
const char* const kCity = "tools/democity/democity";
const char* const kCalib = "tools/kqcalib/kqcalib";
const char* const kEval = "tools/trackeval/trackeval";
const char* const kPython = "/usr/bin/python3";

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
        CommandCase{kPython, {"$S/tools/authoring/make_ar_scene.py", "--help"}, 0, "usage: make_ar_scene.py"},
        CommandCase{kGuide, {"--version", "--content", "$T/share"}, 0, "content: $T/share (--content)"},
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
        CommandCase{kGuide, {}, 2, "usage: guide <command>"},
        CommandCase{kGuide, {"run", "a.json", "--size", "big"}, 2, "--size needs WIDTHxHEIGHT", "--size: --size"},
        CommandCase{kGuide, {"--version", "--content", "$T"}, 2, "holds no guide content"},
        // files that are not there or are no scenario, folders that are files
        CommandCase{kGuide, {"run", "/nonexistent.json"}, 2, "/nonexistent.json: no such file"},
        CommandCase{kGuide, {"run", "content"}, 2, "content: is a folder, not a file"},
        CommandCase{
            kGuide, {"run", "demo.json", "--content", "$T/share"}, 2, "$T/share/scenarios/demo.json: not valid JSON"},
        // a demo that cannot run names no video or trace it did not write (nothing on stdout)
        CommandCase{kGuide, {"demo", "--content", "$T/share"}, 2, "$T/share/scenarios/demo.json: not valid JSON"},
        CommandCase{kGuide,
                    {"run", "content/scenarios/demo.json", "--data", "README.md"},
                    2,
                    "README.md is a file, not a folder"},
        CommandCase{kGuide,
                    {"run", "content/scenarios/demo.json", "--data", "$T/no/such/dir"},
                    2,
                    "$T/no/such/dir: no such folder"},
        CommandCase{kGuide, {"serve", "--root", "README.md"}, 2, "README.md is a file, not a folder"},
        CommandCase{kGuide, {"play", "--seconds", "soon"}, 2, "\"soon\" is no number of seconds"},
        CommandCase{kGuide, {"play", "--camera", "/dev/video0", "--footage", "a.mp4"}, 2, "one camera at a time"},
        // a missing camera says what to use instead (before any window opens)
        CommandCase{
            kGuide, {"play", "--camera", "/dev/video-none"}, 3, "no camera at /dev/video-none. Use --footage FILE"},
        CommandCase{kGuide, {"play", "--footage", "/no/walk.mp4"}, 3, "no footage at /no/walk.mp4"},
        // a camera or footage that is there but gives no pictures: the guide cannot start, in
        // our words (FFmpeg's own lines stay off the terminal)
        CommandCase{kGuide,
                    {"play", "--footage", "$T/truncated.mp4"},
                    3,
                    "cannot be read as video (moov atom not found)",
                    "@ 0x"},
        CommandCase{kGuide,
                    {"run", "content/scenarios/demo.json", "--assets", "none", "--camera", "$T/truncated.mp4"},
                    3,
                    "cannot be read as video (moov atom not found)",
                    "@ 0x"},
        CommandCase{kGuide,
                    {"run", "content/scenarios/demo.json", "--assets", "none", "--camera", "/dev/null"},
                    3,
                    "camera /dev/null: neither a video file, a folder of pictures nor a camera",
                    "no such file"},
        // the tools: input they cannot use
        CommandCase{kCalib,
                    {"--board", "99999x99999", "--out", "$T/camera.json", "$T"},
                    2,
                    "--board \"99999x99999\": COLSxROWS counts the inner corners, each from 2 to 100"},
        CommandCase{kCalib, {"--board", "9x6x", "--out", "$T/camera.json", "$T"}, 2, "COLSxROWS counts"},
        CommandCase{kCalib,
                    {"--board", "9x6", "--square", "-1", "--out", "$T/camera.json", "$T"},
                    2,
                    "a square's side is a positive number"},
        CommandCase{
            kEval, {"--db", "$B/democity/targets.kqtdb", "$T/truth-noversion"}, 1, "truth.json: no \"version\""},
        CommandCase{kEval, {"--db", "$B/democity/targets.kqtdb", "$T/truth-fps0"}, 1, "needs \"fps\""},
        CommandCase{kEval, {"--db", "$B/democity/targets.kqtdb", "$T/truth-fpsneg"}, 1, "needs \"fps\""},
        CommandCase{kEval,
                    {"--db", "$B/democity/targets.kqtdb", "$T/truth-corners"},
                    1,
                    "target \"qingxiushan\" has a corner far outside the picture"},
        CommandCase{kEval,
                    {"--db", "$B/democity/targets.kqtdb", "$T/truth-pattern"},
                    1,
                    "\"frames\" must name the numbered pictures with one %d"},
        CommandCase{kEval,
                    {"--db", "$B/democity/targets.kqtdb", "$T/truth-short"},
                    1,
                    "the footage has more frames than its truth's 1"},
        CommandCase{kPython, {"$S/tools/authoring/make_ar_scene.py", "--bogus"}, 2, "unrecognized arguments"},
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

// A damaged preference file is moved aside and the store starts empty (the consent is asked
// again): the terminal says so and where the file went, and so does the trace, although the
// engine found it before the trace file was opened.
TEST(TheProgram, TellsOfADamagedPreferenceFileOnTheTerminalAndInTheTrace) {
  testing_support::TempDir dir;
  const std::string data = dir.File("data"), prefs = data + "/preferences.json", trace = dir.File("trace.jsonl");
  ASSERT_TRUE(engine::files::CreateDirectories(data));
  std::ofstream(prefs) << "{\"format\": \"guide-preferences\", \"version\": 1, \"entr";
  std::ofstream(dir.File("brief.json"))
      << R"({"format": "guide-scenario", "version": 1, "name": "brief", "assets": "none",)"
      << R"( "timeline": [{"at": 0.1, "do": "note", "text": "started"}]})";
  const ProgramRun run = RunProgram(kGuide, {"run", dir.File("brief.json"), "--data", data, "--trace", trace});
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_NE(run.err.find("guide: preferences: " + prefs + " is damaged ("), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the store starts empty, the file is kept as " + prefs + ".corrupt"), std::string::npos)
      << run.err;
  auto lines = engine::files::ReadText(trace);
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_NE(lines->find(std::string(R"("kind":")") + engine::kinds::kPrefsCorrupt + R"(","file":")" + prefs +
                        R"(","reason":")"),
            std::string::npos)
      << *lines;
  EXPECT_NE(lines->find(R"("movedTo":")" + prefs + R"(.corrupt")"), std::string::npos) << *lines;
  auto aside = engine::files::ReadText(prefs + ".corrupt");
  ASSERT_TRUE(aside.ok());
  EXPECT_EQ(*aside, "{\"format\": \"guide-preferences\", \"version\": 1, \"entr");
}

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
