// The program's printed timeline: what a user sees and hears in words, the traced details
// only under --verbose, and what went wrong always.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AppHost.h"
#include "Scenario.h"
#include "ScenarioRunner.h"
#include "Timeline.h"
#include "platform/base/Value.h"
#include "support/TestSupport.h"

namespace {

// What a run printed, without and with --verbose (two timelines over the same run).
struct Printed {
  std::string plain, verbose;
};

// An in-memory stream made with open_memstream, which allocates the buffer with malloc and leaves
// freeing it to the caller.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  // Closing comes first because fclose can still flush into the buffer and update data_. A stream
  // that failed to open is skipped, and free accepts null.
  ~Capture() {
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  std::FILE* File() const { return file_; }
  // data_ and size_ are only current after a flush. The returned string is a copy, so it outlives
  // the Capture.
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  // Declared last because members initialise in declaration order: the defaults of data_ and size_
  // must be set before open_memstream receives their addresses.
  std::FILE* file_;
};

// Uses EXPECT, since ASSERT needs a function returning void.
Printed Play(const guide_program::Scenario& sc) {
  guide_program::AppHost host(guide_program::HostOptionsFor(sc));
  auto booted = host.Boot();
  EXPECT_TRUE(booted.ok()) << booted.error();
  Capture plain, verbose;
  {
    // The inner block ends both timelines before Text() is read, while the host and the streams
    // they write to still exist.
    guide_program::Timeline a(host.E(), plain.File(), false), b(host.E(), verbose.File(), true);
    // The result of the run is dropped because the tests judge the printed text, including that of
    // a scenario whose expectation fails.
    guide_program::ScenarioRunner runner(host, sc);
    (void)runner.Run();
  }
  return {plain.Text(), verbose.Text()};
}

// "a\n\nb" gives "a", "" and "b"; a final newline adds no empty line, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    // Without a further newline nl is npos, and substr cuts the oversized length at the end of the
    // text.
    lines.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

const Printed& Demo() {
  // Played once per process and shared by the tests, so a load failure is reported in whichever
  // test asks first; later ones get the same empty texts.
  static const Printed printed = [] {
    auto sc = guide_program::Scenario::Load(testing_support::SourceDir() + "/content/scenarios/demo-scripted.json");
    EXPECT_TRUE(sc) << sc.error();
    return sc ? Play(*sc) : Printed{};
  }();
  return printed;
}

}  // namespace

TEST(Timeline, TheDemoReadsAsWhatAUserSeesAndHears) {
  // The demo's road in words, in order, and nothing of the trace's own vocabulary.
  const std::vector<std::string> lines = Lines(Demo().plain);
  const std::vector<std::string> road = {
      "the home page",
      "the consent panel asks to agree to the user agreement and the privacy policy",
      "a press on 同意",
      "a dialog asks for the camera; the user allows it",
      "the AR view",
      "the start-up picture covers the screen",
      "the start-up picture goes",
      "the camera finds the print of 南宁青秀山旅游风景区",
      "a tap on the plane of 南宁青秀山旅游风景区",
      "the panorama of 南宁青秀山旅游风景区 shows in the web view",
      "the buttons 全景, 简介, 模型, 烟花, 讲解, 关闭, 全屏 appear",
      "the picture of 南宁青秀山旅游风景区 shows",
      "the guide character appears and waves",
      "the narration of 南宁青秀山旅游风景区 plays",
      "the guide character talks",
      "the web page closes",
      "the camera flies to the model of 南宁青秀山旅游风景区",
      "the narration stops",
      "the scenic-spot list opens",
      "the panorama of 龙虎山风景区 shows in the web view",
      "the scenic-spot list closes",
      "the back key",
      "the app quits",
  };
  // Only moves forward, so other lines may stand between steps. It stays on a matched line, so two
  // steps may match the same one.
  size_t at = 0;
  for (const std::string& step : road) {
    while (at < lines.size() && lines[at].find(step) == std::string::npos) ++at;
    EXPECT_LT(at, lines.size()) << "\"" << step << "\" is missing or out of order in:\n" << Demo().plain;
    // Stops at the first missing step, as every later one would fail too with no lines left.
    if (at == lines.size()) break;
  }
  for (const std::string& line : lines) {
    // Names the offending line on failure, which the comparison of offsets below would not show.
    SCOPED_TRACE(line);
    for (const char* technical : {"Canvas/", "_plane", "timeline[", "隐私权限初始化", "found", "http://", "state  "}) {
      EXPECT_EQ(line.find(technical), std::string::npos) << technical;
    }
  }
}

TEST(Timeline, VerboseAddsWhatTheRunTracedUnderTheWords) {
  // Every line of the words is there, and beneath them the objects by path, the app's log,
  // the network and the expectations that held.
  const std::string& v = Demo().verbose;
  for (const std::string& line : Lines(Demo().plain)) EXPECT_NE(v.find(line), std::string::npos) << line;
  // The padding is part of each match, so changing the column widths of the verbose output breaks
  // this test.
  for (const char* detail : {". shows     Canvas/SinglePanel/Fireworks", ". log       隐私权限初始化",
                             ". network   fetch http://", ". ok        timeline[1] (expect)", ". state     "}) {
    EXPECT_NE(v.find(detail), std::string::npos) << detail;
  }
}

TEST(Timeline, WhatWentWrongIsSaidWithoutVerbose) {
  auto doc = engine::Value::ParseJson(R"({"start": "Scene/main_2018", "timeline": [
    {"at": 0.1, "do": "expect", "object": "Canvas/BackButton", "active": true}
  ]})",
                                      "test.json");
  // Must stop here on failure, because doc is dereferenced next.
  ASSERT_TRUE(doc) << doc.error();
  auto sc = guide_program::Scenario::Parse(*doc, "test.json");
  ASSERT_TRUE(sc) << sc.error();
  const Printed p = Play(*sc);
  // The index counts from 0 in the scenario's timeline array, so its only entry is timeline[0].
  EXPECT_NE(p.plain.find("NOT OK: timeline[0] (expect): Canvas/BackButton active"), std::string::npos) << p.plain;
}
