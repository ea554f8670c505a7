#include "platform/vision/VisionArTracker.h"

#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/ar/ImageTarget.h"
#include "platform/scene/Camera.h"
#include "platform/scene/SceneObject.h"
#include "platform/vision/detail/PlanarTracker.h"

namespace engine {

namespace {

struct Report {
  TrackingStatus status = TrackingStatus::NoPose;
  Vector3 position;
  Vector3 euler;
};

void Collect(const PlanarTracker& tracker, std::vector<Report>& out) {
  out.resize(tracker.TargetCount());
  for (size_t i = 0; i < out.size(); ++i) {
    const TargetState& s = tracker.State(static_cast<int>(i));
    out[i].status = s.status;
    if (s.hasPose) {
      out[i].position = s.pose.position;
      out[i].euler = s.pose.eulerAngles;
    }
  }
}

bool SameIntrinsics(const CameraIntrinsics& a, const CameraIntrinsics& b) {
  return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.width == b.width && a.height == b.height;
}

PlanarTrackerOptions TrackerOptions(const VisionSettings& settings) {
  PlanarTrackerOptions options;
  options.detector.index = settings.lshIndex ? IndexKind::Lsh : IndexKind::VocabularyTree;
  options.extendedHold = settings.extendedHold;
  return options;
}

}  // namespace

struct VisionArTracker::Impl {
  VisionSettings settings;
  TargetDatabase db;
  // The tracker for the camera there when this was made, built on a worker from then on (its
  // index of the database's features takes a while): the camera's start takes it when it is
  // for the same camera.
  std::future<std::unique_ptr<PlanarTracker>> made;
  const CameraSource* madeCamera = nullptr;
  CameraIntrinsics madeFor;
  // The database entries of each tracker name: an entry "key" and the further photos of the
  // same print, "key@2", "key@3" ... (a board photographed anew, a second printing).
  std::unordered_map<std::string, std::vector<int>> byName;
  std::unique_ptr<PlanarTracker> tracker;
  CameraSource* camera = nullptr;
  CameraIntrinsics intrinsics;
  bool running = false;
  bool realTime = false;
  bool endReported = false;
  int badFrames = 0;
  // The footage's clock on the simulated clock: how much of it has played (microseconds), which
  // the engine's time moves on while the object tracker runs; the frame read and not yet due;
  // the footage time of the first frame, and when the last one taken is over.
  int64_t played = 0;
  int64_t lastStep = 0;
  std::optional<CameraFrame> pending;
  std::optional<double> firstTime;
  int64_t takenUntil = 0;
  // Stopped (the object tracker off): the picture stays as it was, the footage waits.
  bool frozen = false;
  std::vector<Report> reports;
  std::vector<uint8_t> wanted;
  cv::Mat grey;

  // The real-time clock's tracking thread and what it shares with the frame loop.
  std::shared_ptr<CameraFeed> feed;
  std::thread worker;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  struct Shared {
    std::vector<Report> reports;
    bool fresh = false;
    std::vector<uint8_t> wanted;
    bool wantedChanged = false;
    bool active = true;
    std::shared_ptr<const CameraFrame> frame;
    int64_t tracked = 0;
    bool ended = false;
    std::vector<std::string> warnings;
  } shared;

  Status Track(const CameraFrame& f) {
    const cv::Mat bgr(f.height, f.width, CV_8UC3, const_cast<uint8_t*>(f.bgr->data()));
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return tracker->Process(grey, f.time);
  }

  void Work() {
    int64_t last = -1;
    std::vector<Report> fresh;
    std::vector<uint8_t> wantedNow;
    while (!stop) {
      auto f = feed->WaitNewer(last, std::chrono::milliseconds(50));
      if (!f) {
        if (feed->Ended()) {
          std::lock_guard lock(mutex);
          if (!shared.ended) {
            shared.ended = true;
            tracker->Reset();
            Collect(*tracker, shared.reports);
            shared.fresh = true;
          }
        }
        continue;
      }
      last = f->index;
      bool active = true;
      {
        std::lock_guard lock(mutex);
        active = shared.active;
        if (shared.wantedChanged) {
          wantedNow = shared.wanted;
          shared.wantedChanged = false;
          tracker->SetWanted(wantedNow);
        }
      }
      Status st = Status::Ok();
      if (active) {
        st = Track(*f);
      } else {
        tracker->Reset();
      }
      Collect(*tracker, fresh);
      auto frame = std::make_shared<const CameraFrame>(std::move(*f));
      std::lock_guard lock(mutex);
      if (!st) shared.warnings.push_back(st.error());
      // A Detected not yet taken by the frame loop stays Detected: every find is reported.
      for (size_t i = 0; i < fresh.size(); ++i) {
        const bool keepDetected = shared.fresh && i < shared.reports.size() &&
                                  shared.reports[i].status == TrackingStatus::Detected &&
                                  fresh[i].status == TrackingStatus::Tracked;
        const TrackingStatus s = keepDetected ? TrackingStatus::Detected : fresh[i].status;
        if (i < shared.reports.size()) {
          shared.reports[i] = fresh[i];
          shared.reports[i].status = s;
        } else {
          shared.reports.push_back(fresh[i]);
        }
      }
      shared.fresh = true;
      shared.frame = std::move(frame);
      if (active) ++shared.tracked;
    }
  }

  void StopWorker() {
    if (!worker.joinable()) return;
    stop = true;
    worker.join();
    stop = false;
  }
};

Result<std::unique_ptr<VisionArTracker>> VisionArTracker::Create(Engine& engine, VisionSettings settings) {
  auto db = TargetDatabase::Load(TargetDatabase::Paths(settings.database));
  if (!db) return Error{db.error()};
  cv::setNumThreads(std::max(1, settings.threads));
  auto impl = std::make_unique<Impl>();
  impl->settings = std::move(settings);
  impl->db = std::move(*db);
  for (size_t i = 0; i < impl->db.Size(); ++i) {
    const std::string& name = impl->db.Targets()[i].name;
    impl->byName[name.substr(0, name.find('@'))].push_back(static_cast<int>(i));
  }
  impl->reports.resize(impl->db.Size());
  std::unique_ptr<VisionArTracker> tracker(new VisionArTracker(engine, std::move(impl)));
  tracker->Prepare();
  return tracker;
}

void VisionArTracker::Prepare() {
  Impl& m = *impl_;
  const CameraSource* camera = GetEngine().Get<CameraSource>();
  if (!camera || (m.made.valid() && m.madeCamera == camera)) return;
  if (m.made.valid()) m.made.wait();
  m.madeCamera = camera;
  m.madeFor = camera->Intrinsics();
  m.made = std::async(std::launch::async,
                      [&m] { return std::make_unique<PlanarTracker>(m.db, m.madeFor, TrackerOptions(m.settings)); });
}

VisionArTracker::VisionArTracker(Engine& engine, std::unique_ptr<Impl> impl)
    : ArTracker(engine),
      impl_(std::move(impl)),
      cameraFrame_(engine.AddFrameHook(FrameStage::CameraFrame, [this] { OnFrameStart(); })) {}

VisionArTracker::~VisionArTracker() {
  cameraFrame_.Reset();
  // The camera may already be gone (services end in no particular order): only the tracking
  // thread is stopped here; the source stops its own capture.
  impl_->StopWorker();
}

size_t VisionArTracker::DatabaseSize() const { return impl_->db.Size(); }

bool VisionArTracker::Begin(CameraSource& camera) {
  Impl& m = *impl_;
  m.camera = &camera;
  m.intrinsics = camera.Intrinsics();
  if (m.made.valid() && m.madeCamera == &camera && SameIntrinsics(m.madeFor, m.intrinsics)) {
    m.tracker = m.made.get();
  } else {
    m.tracker = std::make_unique<PlanarTracker>(m.db, m.intrinsics, TrackerOptions(m.settings));
  }
  m.realTime = GetEngine().Settings().realTime;
  m.running = true;
  m.endReported = false;
  m.badFrames = 0;
  m.played = 0;
  m.lastStep = GetEngine().TimeMicros();
  m.pending.reset();
  m.firstTime.reset();
  m.takenUntil = 0;
  m.frozen = false;
  std::fill(m.reports.begin(), m.reports.end(), Report{});
  m.wanted.clear();
  int missing = 0;
  for (ImageTarget* t : ImageTarget::Enabled()) {
    if (&t->GetEngine() != &GetEngine() || m.byName.count(t->trackerName)) continue;
    ++missing;
    LogWarning("image target \"" + t->trackerName + "\" (" + t->Object().Path() +
               ") has no entry in the target database " + m.settings.database + ": it will not be seen");
  }
  char size[32];
  std::snprintf(size, sizeof size, "%dx%d", m.intrinsics.width, m.intrinsics.height);
  GetEngine().GetTrace().Emit(
      kinds::kTrackerCamera,
      {TraceField("camera", camera.Name()), TraceField("source", camera.Kind()), TraceField("size", size),
       TraceField("intrinsics", camera.IntrinsicsOrigin()),
       TraceField::Number("targets", static_cast<double>(m.db.Size())), TraceField::Number("unknownTargets", missing)});
  if (m.realTime) {
    camera.PauseCapture(false);
    m.feed = camera.StartCapture();
    {
      std::lock_guard lock(m.mutex);
      m.shared = Impl::Shared{};
      m.shared.reports.resize(m.db.Size());
    }
    m.worker = std::thread([&m] { m.Work(); });
  }
  return true;
}

void VisionArTracker::End() {
  Impl& m = *impl_;
  if (!m.running) return;
  m.running = false;
  m.StopWorker();
  if (m.realTime && GetEngine().Get<CameraSource>() == m.camera && m.camera) m.camera->StopCapture();
  m.feed.reset();
  m.tracker.reset();
  m.camera = nullptr;
}

void VisionArTracker::OnFrameStart() {
  Impl& m = *impl_;
  CameraSource* camera = GetEngine().Get<CameraSource>();
  if (!IsStarted() || (m.running && camera != m.camera)) End();
  if (!IsStarted()) return;
  if (!camera) {
    if (!m.endReported) LogError("the vision tracker has no camera");
    m.endReported = true;
    return;
  }
  if (!m.running && !Begin(*camera)) return;

  // The AR camera projects like the camera picture, so planes lie on their prints.
  if (Camera* main = Camera::Main()) {
    if (!main->Intrinsics() || !SameIntrinsics(*main->Intrinsics(), m.intrinsics)) main->SetIntrinsics(m.intrinsics);
  }
  std::vector<uint8_t> wanted(m.db.Size(), 0);
  for (ImageTarget* t : ImageTarget::Enabled()) {
    if (&t->GetEngine() != &GetEngine()) continue;
    if (auto it = m.byName.find(t->trackerName); it != m.byName.end()) {
      for (int i : it->second) wanted[static_cast<size_t>(i)] = 1;
    }
  }
  const bool wantedChanged = wanted != m.wanted;
  m.wanted = wanted;
  const bool active = GetObjectTracker() && GetObjectTracker()->IsActive();
  if (m.realTime) {
    // Stopped, the camera's picture stays as it was: footage waits where it is, a live camera
    // goes on (its pictures are not shown, nor tracked).
    if (active == m.frozen) {
      m.frozen = !active;
      camera->PauseCapture(m.frozen);
    }
    std::vector<std::string> warnings;
    bool ended = false;
    {
      std::lock_guard lock(m.mutex);
      if (wantedChanged) {
        m.shared.wanted = wanted;
        m.shared.wantedChanged = true;
      }
      m.shared.active = active;
      if (m.shared.fresh) {
        m.reports = m.shared.reports;
        m.shared.fresh = false;
      }
      if (active) shown_ = m.shared.frame;
      tracked_ = m.shared.tracked;
      ended = m.shared.ended;
      warnings.swap(m.shared.warnings);
    }
    for (const auto& w : warnings) LogWarning(w);
    if (ended && !m.endReported) {
      m.endReported = true;
      LogInfo("camera " + camera->Name() + ": end of footage");
    }
    return;
  }
  if (wantedChanged) m.tracker->SetWanted(wanted);
  StepSimulated(*camera, active);
}

std::optional<CameraFrame> VisionArTracker::TakeDueFrame(CameraSource& camera) {
  Impl& m = *impl_;
  // A live camera gives its newest picture at each read; footage is read ahead by one frame,
  // which waits until its time has come. A run of bad frames is bounded per engine frame.
  std::optional<CameraFrame> newest;
  for (int reads = 0; reads < 64; ++reads) {
    if (!m.pending) {
      if (camera.AtEnd()) break;
      auto frame = camera.Read();
      if (!frame) {
        if (camera.AtEnd()) break;
        // A bad frame: said, and skipped; after the first few only every hundredth is said.
        if (m.badFrames < 5 || m.badFrames % 100 == 0) LogWarning(frame.error());
        ++m.badFrames;
        if (camera.IsLive()) break;
        continue;
      }
      m.pending = std::move(*frame);
    }
    if (camera.IsLive()) {
      newest = std::move(m.pending);
      m.pending.reset();
      break;
    }
    if (!m.firstTime) m.firstTime = m.pending->time;
    const auto due = static_cast<int64_t>(std::llround((m.pending->time - *m.firstTime) * 1e6));
    if (due > m.played) break;
    const double rate = camera.FrameRate() > 0 ? camera.FrameRate() : 30;
    m.takenUntil = due + static_cast<int64_t>(std::llround(1e6 / rate));
    newest = std::move(m.pending);
    m.pending.reset();
  }
  return newest;
}

void VisionArTracker::StepSimulated(CameraSource& camera, bool active) {
  Impl& m = *impl_;
  const int64_t now = GetEngine().TimeMicros();
  if (m.endReported) return;
  if (!active) {
    // Stopped: the footage waits where it is and the picture stays; a live camera's pictures
    // are taken and let go. Tracks are forgotten: when tracking comes back, targets are found
    // afresh in the picture there is then.
    m.lastStep = now;
    if (!m.frozen) {
      m.frozen = true;
      m.tracker->Reset();
      Collect(*m.tracker, m.reports);
    }
    if (camera.IsLive()) (void)TakeDueFrame(camera);
    return;
  }
  const bool resumed = m.frozen;
  m.frozen = false;
  m.played += now - m.lastStep;
  m.lastStep = now;
  std::optional<CameraFrame> frame = TakeDueFrame(camera);
  if (!frame) {
    if (!m.pending && camera.AtEnd() && m.played >= m.takenUntil) {
      m.endReported = true;
      LogInfo("camera " + camera.Name() + ": end of footage");
      m.tracker->Reset();
      Collect(*m.tracker, m.reports);
      return;
    }
    // No frame of its own this engine frame: the targets keep what the last one showed, except
    // just after a stop, when the picture on the screen is tracked again.
    if (!resumed || !shown_) return;
  } else {
    shown_ = std::make_shared<const CameraFrame>(std::move(*frame));
  }
  if (auto st = m.Track(*shown_); !st) {
    LogWarning("camera " + camera.Name() + ": " + st.error());
    return;
  }
  ++tracked_;
  Collect(*m.tracker, m.reports);
}

bool VisionArTracker::Observe(const ImageTarget& target, int64_t, TargetObservation& out) {
  const Impl& m = *impl_;
  if (!m.running) return false;
  auto it = m.byName.find(target.trackerName);
  if (it == m.byName.end()) return false;
  // Of several photos of one print, the first that is found says where it is.
  const Report* found = &m.reports[static_cast<size_t>(it->second.front())];
  for (int i : it->second) {
    if (IsFoundStatus(m.reports[static_cast<size_t>(i)].status)) {
      found = &m.reports[static_cast<size_t>(i)];
      break;
    }
  }
  const Report& r = *found;
  out.status = r.status;
  out.position = r.position;
  out.eulerAngles = r.euler;
  return true;
}

}  // namespace engine
