#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "VisionTestSupport.h"
#include "platform/Platform.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/vision/detail/PlanarPose.h"

using engine::CameraSource;
using vision_test::MemoryReader;
using vision_test::VisionScene;

namespace {

std::unique_ptr<CameraSource> Memory(const engine::CameraIntrinsics& k, std::vector<cv::Mat> frames) {
  return std::make_unique<CameraSource>(std::make_unique<MemoryReader>(k, std::move(frames)));
}

std::unique_ptr<CameraSource> Clip() {
  engine::CameraIntrinsics k;
  const auto& frames = vision_test::SequenceFrames("clip", &k);
  return Memory(k, frames);
}

class VisionTracking : public VisionScene {
 protected:
  bool LoggedPart(const std::string& part) const {
    for (const auto& line : engine_->Log().Lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

// A print that enters the view, stays, leaves and comes back (camera frames 20, 60, 90 of
// footage at 30 frames a second, the first at engine frame 1, the engine at 100): each camera
// frame is taken at its own time, so the statuses come at the footage's times in the app's
// time: Detected in the frame a target is found (camera frame 20, 0.67 s), Tracked from the
// next camera frame, ExtendedTracked from the frame it is lost (2.0 s), NoPose half a second
// later, and Detected again when it is back (3.0 s).
TEST_F(VisionTracking, StatusesOfAPrintThatEntersStaysLeavesAndComesBack) {
  SetUpScene(Clip(), {"qingxiushan"});
  E().RunFrames(400);
  EXPECT_EQ(Statuses("qingxiushan"), (std::vector<std::string>{"68:Detected", "71:Tracked", "201:ExtendedTracked",
                                                               "251:NoPose", "301:Detected", "305:Tracked"}));
  EXPECT_EQ(tracker->FramesTracked(), 120);
  EXPECT_FALSE(Logged("camera memory: end of footage"));
  E().RunFrames(2);  // the last camera frame's time is over at 4.0 s
  EXPECT_TRUE(Logged("camera memory: end of footage"));
}

// While the object tracker is off the camera's picture stays as it was and the footage waits:
// tracking back, it goes on from the frame after the one shown, and the print in the picture is
// found again at once.
TEST_F(VisionTracking, AStoppedTrackerFreezesThePictureAndTheFootageWaits) {
  SetUpScene(Clip(), {"qingxiushan"});
  E().RunFrames(98);  // 0.97 s of footage: camera frame 29 (due at 0.967 s) is shown
  ASSERT_EQ(imageTargets[0]->CurrentStatus(), engine::TrackingStatus::Tracked);
  const auto shown = tracker->ShownFrame();
  ASSERT_EQ(shown->index, 29);
  tracker->GetObjectTracker()->Stop();
  E().RunFrames(150);
  EXPECT_EQ(tracker->ShownFrame(), shown);
  ASSERT_TRUE(tracker->GetObjectTracker()->Start());
  E().Step();
  // The frozen picture is tracked again at once (0.98 s of footage: frame 30 is not due yet).
  EXPECT_EQ(Statuses("qingxiushan"), (std::vector<std::string>{"68:Detected", "71:Tracked", "249:Detected"}));
  EXPECT_EQ(tracker->ShownFrame(), shown);
  E().RunFrames(2);  // 1.0 s of footage
  ASSERT_TRUE(tracker->ShownFrame());
  EXPECT_EQ(tracker->ShownFrame()->index, 30);
  EXPECT_EQ(imageTargets[0]->CurrentStatus(), engine::TrackingStatus::Tracked);
}

// The same footage gives the same trace and the same poses, run after run (pictures on disk,
// read by the camera source for a folder).
TEST_F(VisionTracking, TwoRunsOverTheSameFootageGiveTheSameTrace) {
  testing_support::TempDir footage;
  const auto& frames = vision_test::SequenceFrames("clip");
  for (size_t i = 0; i < frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%05zu.png", i);
    ASSERT_TRUE(cv::imwrite(footage.Path() + name, frames[i]));
  }
  engine::CameraIntrinsics::FromFieldOfView(60, 320, 240).Write(footage.File("camera.json"));
  auto run = [&] {
    auto camera = CameraSource::Open(footage.Path());
    EXPECT_TRUE(camera.ok()) << camera.error();
    SetUpScene(std::move(*camera), {"qingxiushan", "longhushan"});
    std::vector<std::string> seen;
    for (int f = 0; f < 400; ++f) {
      E().Step();
      const engine::SceneObject& o = imageTargets[0]->Object();
      seen.push_back(o.Position().ToString() + " " + o.EulerAngles().ToString());
    }
    for (const auto& e : T().Events()) {
      if (e.kind.rfind("tracker.", 0) == 0 || e.kind == engine::kinds::kLog) seen.push_back(e.ToJson());
    }
    return seen;
  };
  const std::vector<std::string> first = run();
  Restart();
  imageTargets.clear();
  const std::vector<std::string> second = run();
  EXPECT_EQ(first, second);
  EXPECT_NE(std::find_if(first.begin(), first.end(),
                         [](const std::string& s) { return s.find("\"status\":\"Tracked\"") != std::string::npos; }),
            first.end());
}

// The print of the scripted demo, seen by the camera at the scripted pose, comes out with the
// scripted pose; and the target's plane lies on the print in the picture as the app's camera
// projects it on the screen.
TEST_F(VisionTracking, APrintSeenGivesTheScriptedPoseAndItsPlaneLiesOnIt) {
  const engine::CameraIntrinsics k = engine::CameraIntrinsics::FromFieldOfView(60, 1280, 720);
  const engine::TargetPose scripted{{0, -250, 600}, {315, 0, 0}};
  std::vector<cv::Mat> frames;
  std::vector<footage::Frame> rendered;
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    rendered.push_back(vision_test::RenderFrame(k, {{"qingxiushan", scripted}}, seed));
    frames.push_back(rendered.back().bgr);
  }
  SetUpScene(Memory(k, frames), {"qingxiushan"});
  E().RunFrames(12);  // the fourth frame at 30 a second is due at 0.1 s
  const engine::SceneObject& o = imageTargets[0]->Object();
  ASSERT_EQ(imageTargets[0]->CurrentStatus(), engine::TrackingStatus::Tracked);
  testing_support::ExpectNear(o.Position(), scripted.position, 3.0f);
  const engine::Quaternion seen = o.Rotation(), want = engine::Quaternion::Euler(scripted.eulerAngles);
  EXPECT_LT(engine::Angle(seen, want), 0.5f);

  const engine::Camera* camera = engine::Camera::Main();
  ASSERT_TRUE(camera && camera->Intrinsics());
  const engine::TargetGeometry g{640, 480, 250};
  const engine::Corners picture = engine::PictureCorners(g);
  const cv::Matx33d toLocal = engine::PictureToLocal(g);
  for (size_t c = 0; c < 4; ++c) {
    const cv::Point2d l = engine::ApplyHomography(toLocal, picture[c]);
    const engine::Vector3 world =
        o.Position() + o.Rotation() * engine::Vector3(static_cast<float>(l.x), 0, static_cast<float>(l.y));
    const engine::Vector3 onScreen = camera->WorldToScreenPoint(world);
    const cv::Point2d truth = rendered.back().truth[0].corners[c];
    const engine::Vector2 want2 = k.PictureToScreen({static_cast<float>(truth.x), static_cast<float>(truth.y)},
                                                    E().ScreenWidth(), E().ScreenHeight());
    EXPECT_NEAR(onScreen.x, want2.x, 2.0) << "corner " << c;
    EXPECT_NEAR(onScreen.y, want2.y, 2.0) << "corner " << c;
  }
}

// An image target the database does not know is reported when the tracker starts.
TEST_F(VisionTracking, ATargetWithoutAnEntryIsReportedAtStart) {
  SetUpScene(Clip(), {"qingxiushan", "nowhere"});
  E().RunFrames(2);
  EXPECT_TRUE(LoggedPart("image target \"nowhere\" (ImageTarget/nowhere) has no entry in the target database"));
  EXPECT_FALSE(LoggedPart("image target \"qingxiushan\""));
  const engine::TraceEvent* start = T().Last(engine::kinds::kTrackerCamera);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->Get("unknownTargets"), "1");
}

// A print photographed twice has two entries, "key" and "key@2": either photo seen finds the
// one image target of the key, and no target is missing an entry.
TEST_F(VisionTracking, AnyPhotoOfAPrintFindsItsOneTarget) {
  const engine::TargetDatabase* demo = vision_test::DemoDatabase();
  ASSERT_TRUE(demo);
  engine::TargetDatabase two;
  engine::TargetEntry first = demo->Entry(static_cast<size_t>(demo->Find("longhushan")));
  engine::TargetEntry second = demo->Entry(static_cast<size_t>(demo->Find("qingxiushan")));
  first.name = "spot";
  second.name = "spot@2";
  ASSERT_TRUE(two.Add(std::move(first)));
  ASSERT_TRUE(two.Add(std::move(second)));
  testing_support::TempDir dir;
  ASSERT_TRUE(two.Save(dir.File("two.kqtdb")));
  SetUpScene(Clip(), {"spot"}, dir.File("two.kqtdb"));  // the clip shows the print of qingxiushan
  E().RunFrames(80);
  EXPECT_EQ(Statuses("spot"), (std::vector<std::string>{"68:Detected", "71:Tracked"}));
  EXPECT_EQ(T().Last(engine::kinds::kTrackerCamera)->Get("unknownTargets"), "0");
}

// A frame of another size than the camera's is a clear error in the log; tracking goes on.
TEST_F(VisionTracking, AFrameOfAnotherSizeIsAnErrorAndTrackingGoesOn) {
  engine::CameraIntrinsics k;
  std::vector<cv::Mat> frames = vision_test::SequenceFrames("clip", &k);
  frames.resize(50);
  cv::resize(frames[30], frames[30], cv::Size(160, 120));
  SetUpScene(Memory(k, frames), {"qingxiushan"});
  E().RunFrames(166);  // the last frame, 49, is due at 1.633 s
  EXPECT_TRUE(Logged("camera memory: frame 30 is 160x120, the camera's pictures are 320x240"));
  EXPECT_EQ(imageTargets[0]->CurrentStatus(), engine::TrackingStatus::Tracked);
  E().RunFrames(2);  // past the end of the footage (1.667 s): nothing is in view any more
  EXPECT_TRUE(Logged("camera memory: end of footage"));
  EXPECT_EQ(imageTargets[0]->CurrentStatus(), engine::TrackingStatus::NoPose);
}

// Footage that is not there, not footage, or a camera that does not exist: clear errors.
TEST(CameraSourceInput, BadInputIsAnErrorThatSaysWhy) {
  testing_support::TempDir dir;
  std::ofstream(dir.File("notes.mp4")) << "not a video";
  std::filesystem::create_directories(dir.File("empty"));
  std::ofstream(dir.File("empty/readme.txt")) << "no pictures";
  engine::CameraIntrinsics::FromFieldOfView(60, 400, 200).Write(dir.File("wide.json"));
  std::filesystem::create_directories(dir.File("pics"));
  cv::imwrite(dir.File("pics/frame_001.png"), cv::Mat(240, 320, CV_8UC3, cv::Scalar(1, 2, 3)));
  struct Case {
    std::string what;
    engine::CameraOptions options;
    std::string says;
  };
  engine::CameraOptions otherAspect;
  otherAspect.calibration = dir.File("wide.json");
  engine::CameraOptions missingCalibration;
  missingCalibration.calibration = dir.File("none.json");
  const Case cases[] = {
      {dir.File("missing.mp4"), {}, "missing.mp4: no such file"},
      {dir.File("notes.mp4"), {}, "notes.mp4: cannot be read as video"},
      {dir.File("empty"), {}, "no numbered pictures"},
      {"/dev/video97", {}, "camera /dev/video97: no such device"},
      {"/dev/videoX", {}, "not a V4L2 device name"},
      {dir.File("pics"), missingCalibration, "none.json: no such file"},
      {dir.File("pics"), otherAspect, "calibrated for 400x200 pictures, the camera gives 320x240"},
  };
  for (const Case& c : cases) {
    auto source = CameraSource::Open(c.what, c.options);
    ASSERT_FALSE(source.ok()) << c.what;
    EXPECT_NE(source.error().find(c.says), std::string::npos) << c.what << ": " << source.error();
  }
}

// A video file is read frame by frame, with the calibration found beside it.
TEST(CameraSourceInput, AVideoFileGivesItsFramesAndTheCalibrationBesideIt) {
  testing_support::TempDir dir;
  cv::VideoWriter w(dir.File("clip.mp4"), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 25,
                    cv::Size(320, 240));
  ASSERT_TRUE(w.isOpened());
  for (int i = 0; i < 8; ++i) w.write(cv::Mat(240, 320, CV_8UC3, cv::Scalar(20 * i, 100, 200)));
  w.release();
  engine::CameraIntrinsics k = engine::CameraIntrinsics::FromFieldOfView(45, 640, 480);
  ASSERT_TRUE(k.Write(dir.File("camera.json")).ok());
  auto source = CameraSource::Open(dir.File("clip.mp4"));
  ASSERT_TRUE(source.ok()) << source.error();
  EXPECT_STREQ((*source)->Kind(), "video");
  EXPECT_NE((*source)->IntrinsicsOrigin().find("camera.json (rescaled)"), std::string::npos);
  EXPECT_NEAR((*source)->Intrinsics().VerticalFieldOfView(), 45, 1e-6);
  EXPECT_EQ((*source)->Intrinsics().width, 320);
  int read = 0;
  while (true) {
    auto f = (*source)->Read();
    if (!f) break;
    EXPECT_EQ(f->index, read);
    EXPECT_NEAR(f->time, read / 25.0, 1e-9);
    ++read;
  }
  EXPECT_EQ(read, 8);
  EXPECT_TRUE((*source)->AtEnd());
}

// On the real-time clock capture and tracking run on threads of their own and the results reach
// the targets at the CameraFrame stage.
TEST(VisionRealTime, ResultsArriveWhileTheFrameLoopRuns) {
  testing_support::TempDir data;
  engine::EngineSettings settings = testing_support::TestSettings(data.Path());
  settings.realTime = true;
  auto e = engine::MakeEngine(settings);
  engine::VisionSettings vs;
  vs.database = vision_test::DatabasePath();
  auto made = engine::VisionArTracker::Create(*e, vs);
  ASSERT_TRUE(made.ok()) << made.error();
  engine::VisionArTracker* tracker = made->get();
  e->Provide<engine::ArTracker>(std::move(*made));
  engine::CameraIntrinsics k;
  const auto& frames = vision_test::SequenceFrames("clip", &k);
  e->Provide<CameraSource>(Memory(k, std::vector<cv::Mat>(frames.begin() + 20, frames.begin() + 60)));
  auto* target = e->CreateObject("qingxiushan")->AddComponent<engine::ImageTarget>();
  target->trackerName = "qingxiushan";
  ASSERT_TRUE(tracker->Initialize().ok());
  ASSERT_TRUE(tracker->Start().ok());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!engine::IsFoundStatus(target->CurrentStatus()) && std::chrono::steady_clock::now() < give_up) e->Step();
  EXPECT_TRUE(engine::IsFoundStatus(target->CurrentStatus()));
  EXPECT_GT(tracker->FramesTracked(), 0);
  ASSERT_TRUE(tracker->ShownFrame());

  // Stopped, the picture stays as it was; started again, it moves on.
  tracker->GetObjectTracker()->Stop();
  const auto shown = tracker->ShownFrame();
  const auto still_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < still_until) e->Step();
  EXPECT_EQ(tracker->ShownFrame(), shown);
  ASSERT_TRUE(tracker->GetObjectTracker()->Start());
  const auto moving_until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (tracker->ShownFrame() == shown && std::chrono::steady_clock::now() < moving_until) e->Step();
  EXPECT_NE(tracker->ShownFrame(), shown);
}

// Captured footage that is paused waits where it is: no frame comes while it is paused but the
// one already on its way, and frames come again when it is resumed.
TEST(VisionRealTime, PausedFootageWaitsWhereItIs) {
  const engine::CameraIntrinsics k = engine::CameraIntrinsics::FromFieldOfView(60, 32, 24);
  CameraSource source(
      std::make_unique<MemoryReader>(k, std::vector<cv::Mat>(100, cv::Mat(24, 32, CV_8UC3, cv::Scalar(1, 2, 3))), 20));
  auto feed = source.StartCapture();
  ASSERT_TRUE(feed->WaitNewer(1, std::chrono::seconds(10)));
  source.PauseCapture(true);
  const auto atPause = feed->WaitNewer(-1, std::chrono::milliseconds(0));
  ASSERT_TRUE(atPause);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // twelve frames' time
  const auto held = feed->WaitNewer(-1, std::chrono::milliseconds(0));
  ASSERT_TRUE(held);
  EXPECT_LE(held->index, atPause->index + 1);
  source.PauseCapture(false);
  EXPECT_TRUE(feed->WaitNewer(held->index, std::chrono::seconds(10)));
}
