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

// Compares exactly, with no tolerance: the slightest difference makes Begin build a new tracker
// and OnFrameStart set the main camera again.
bool SameIntrinsics(const CameraIntrinsics& a, const CameraIntrinsics& b) {
  return a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy && a.width == b.width && a.height == b.height;
}

// Shared by Prepare and Begin, so a tracker made ahead has the same options as one made on the
// spot.
PlanarTrackerOptions TrackerOptions(const VisionSettings& settings) {
  PlanarTrackerOptions options;
  options.detector.index = settings.lshIndex ? IndexKind::Lsh : IndexKind::VocabularyTree;
  options.extendedHold = settings.extendedHold;
  return options;
}

// What the tracker has made of the camera: each database entry as it was last seen (its pose
// stays as it was while it has none), the picture shown, the frames tracked, the warnings not
// yet logged and whether the footage has ended.
struct Sight {
  std::vector<TargetObservation> targets;
  std::shared_ptr<const CameraFrame> frame;
  int64_t tracked = 0;
  bool ended = false;
  std::vector<std::string> warnings;
};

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
  CameraSource* camera = nullptr;
  std::string cameraName;
  CameraIntrinsics intrinsics;
  bool running = false;
  bool realTime = false;
  bool endLogged = false;
  bool noCameraLogged = false;
  // The object tracker is off: the picture stays as it was, the footage waits.
  bool stopped = false;
  // The entries of the image targets enabled now, one flag per entry (the frame loop's).
  std::vector<uint8_t> wanted;
  // What Observe answers from (the frame loop's).
  Sight sight;

  // The tracker and what only the one who runs it touches (the frame loop on the simulated
  // clock, the worker on the real-time clock).
  std::unique_ptr<PlanarTracker> tracker;
  std::vector<uint8_t> applied;  // the wanted flags the tracker has
  cv::Mat grey;

  // The footage's clock on the simulated clock: how much of it has played (microseconds), which
  // the engine's time moves on while the object tracker runs; the frame read and not yet due;
  // the footage time of the first frame, and when the last one taken is over.
  int64_t played = 0;
  int64_t lastStep = 0;
  std::optional<CameraFrame> pending;
  std::optional<double> firstTime;
  int64_t takenUntil = 0;
  int badFrames = 0;

  // The real-time clock's worker and what it hands the frame loop: its sight of the frames
  // tracked since the frame loop last took one (fresh), and the frame loop's wishes.
  std::shared_ptr<CameraFeed> feed;
  std::thread worker;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  struct Published {
    Sight sight;
    bool fresh = false;
    bool active = true;
    std::vector<uint8_t> wanted;
  } published;

  void Want(const std::vector<uint8_t>& now) {
    if (now == applied) return;
    applied = now;
    tracker->SetWanted(applied);
  }

  // One camera frame through the tracker (none: there are no more): the targets `wanted` looked
  // for in it while `active`, else every track forgotten (they are found afresh when tracking
  // comes back). What the targets are then goes to `seen`; a frame that cannot be tracked
  // changes nothing and is the error.
  Status TrackOne(const CameraFrame* frame, bool active, const std::vector<uint8_t>& wanted,
                  std::vector<TargetObservation>& seen) {
    Want(wanted);
    if (frame && active) {
      const cv::Mat bgr(frame->height, frame->width, CV_8UC3, const_cast<uint8_t*>(frame->bgr->data()));
      cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
      if (auto st = tracker->Process(grey, frame->time); !st) return Error{"camera " + cameraName + ": " + st.error()};
    } else {
      tracker->Reset();
    }
    seen.resize(tracker->TargetCount());
    for (size_t i = 0; i < seen.size(); ++i) {
      const TargetState& s = tracker->State(static_cast<int>(i));
      seen[i].status = s.status;
      if (s.hasPose) {
        seen[i].position = s.pose.position;
        seen[i].eulerAngles = s.pose.eulerAngles;
      }
    }
    return Status::Ok();
  }

  // Hands the frame loop what the worker saw of one frame (none: the footage ended). A Detected
  // that the frame loop has not taken yet stays Detected: every find is reported.
  void Publish(const std::vector<TargetObservation>& seen, std::shared_ptr<const CameraFrame> frame, const Status& st,
               bool tracked) {
    std::lock_guard lock(mutex);
    Sight& out = published.sight;
    out.targets.resize(seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      const bool keepDetected = published.fresh && out.targets[i].status == TrackingStatus::Detected &&
                                seen[i].status == TrackingStatus::Tracked;
      out.targets[i] = seen[i];
      if (keepDetected) out.targets[i].status = TrackingStatus::Detected;
    }
    published.fresh = true;
    if (frame) {
      out.frame = std::move(frame);
    } else {
      out.ended = true;
    }
    if (!st) out.warnings.push_back(st.error());
    if (tracked) ++out.tracked;
  }

  void Work() {
    int64_t last = -1;
    std::vector<TargetObservation> seen;
    std::vector<uint8_t> wantedNow;
    bool ended = false;
    while (!stop) {
      auto f = feed->WaitNewer(last, std::chrono::milliseconds(50));
      if (!f) {
        if (!ended && feed->Ended()) {
          ended = true;
          const Status st = TrackOne(nullptr, false, wantedNow, seen);
          Publish(seen, nullptr, st, false);
        }
        continue;
      }
      last = f->index;
      bool active = true;
      {
        std::lock_guard lock(mutex);
        active = published.active;
        wantedNow = published.wanted;
      }
      const Status st = TrackOne(&*f, active, wantedNow, seen);
      Publish(seen, std::make_shared<const CameraFrame>(std::move(*f)), st, active && st.ok());
    }
  }

  // Can be called again after the thread has ended, as End and then the destructor do. The flag is
  // cleared after the join, or the next run's worker would quit at once.
  void StopWorker() {
    if (!worker.joinable()) return;
    stop = true;
    worker.join();
    stop = false;
  }
};

Result<std::unique_ptr<VisionArTracker>> VisionArTracker::Create(Engine& engine, VisionSettings settings) {
  auto db = TargetDatabase::Load(settings.database);
  if (!db) return Error{db.error()};
  cv::setNumThreads(std::max(1, settings.threads));
  auto impl = std::make_unique<Impl>();
  impl->settings = std::move(settings);
  impl->db = std::move(*db);
  for (size_t i = 0; i < impl->db.Size(); ++i) {
    const std::string& name = impl->db.Targets()[i].name;
    impl->byName[name.substr(0, name.find('@'))].push_back(static_cast<int>(i));
  }
  std::unique_ptr<VisionArTracker> tracker(new VisionArTracker(engine, std::move(impl)));
  tracker->Prepare();
  return tracker;
}

void VisionArTracker::Prepare() {
  Impl& m = *impl_;
  const CameraSource* camera = GetEngine().Get<CameraSource>();
  if (!camera || (m.made.valid() && m.madeCamera == camera)) return;
  // The earlier task reads the intrinsics that are overwritten below, so it has to finish first.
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
std::shared_ptr<const CameraFrame> VisionArTracker::ShownFrame() const { return impl_->sight.frame; }
int64_t VisionArTracker::FramesTracked() const { return impl_->sight.tracked; }

void VisionArTracker::Begin(CameraSource& camera) {
  Impl& m = *impl_;
  m.camera = &camera;
  m.cameraName = camera.Name();
  m.intrinsics = camera.Intrinsics();
  if (m.made.valid() && m.madeCamera == &camera && SameIntrinsics(m.madeFor, m.intrinsics)) {
    m.tracker = m.made.get();
  } else {
    m.tracker = std::make_unique<PlanarTracker>(m.db, m.intrinsics, TrackerOptions(m.settings));
  }
  m.applied.clear();
  m.realTime = GetEngine().Settings().realTime;
  m.running = true;
  m.endLogged = false;
  m.noCameraLogged = false;
  m.stopped = false;
  m.badFrames = 0;
  m.played = 0;
  m.lastStep = GetEngine().TimeMicros();
  m.pending.reset();
  m.firstTime.reset();
  m.takenUntil = 0;
  m.wanted.clear();
  m.sight.targets.assign(m.db.Size(), TargetObservation{});
  m.sight.ended = false;
  m.sight.warnings.clear();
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
      m.published = Impl::Published{};
      m.published.sight.targets.resize(m.db.Size());
      m.published.sight.tracked = m.sight.tracked;
      m.published.sight.frame = m.sight.frame;
    }
    m.worker = std::thread([&m] { m.Work(); });
  }
}

void VisionArTracker::End() {
  Impl& m = *impl_;
  if (!m.running) return;
  m.running = false;
  // The worker uses the feed and the tracker, so it must be joined before either is released
  // below.
  m.StopWorker();
  // The stored pointer is followed only while the engine still offers that same camera; a replaced
  // one may already be destroyed.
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
    if (!m.noCameraLogged) LogError("the vision tracker has no camera");
    m.noCameraLogged = true;
    return;
  }
  if (!m.running) Begin(*camera);

  // The AR camera projects like the camera picture, so planes lie on their prints.
  if (Camera* main = Camera::Main()) {
    if (!main->Intrinsics() || !SameIntrinsics(*main->Intrinsics(), m.intrinsics)) main->SetIntrinsics(m.intrinsics);
  }
  m.wanted.assign(m.db.Size(), 0);
  for (ImageTarget* t : ImageTarget::Enabled()) {
    if (&t->GetEngine() != &GetEngine()) continue;
    if (auto it = m.byName.find(t->trackerName); it != m.byName.end()) {
      for (int i : it->second) m.wanted[static_cast<size_t>(i)] = 1;
    }
  }
  const bool active = GetObjectTracker() && GetObjectTracker()->IsActive();
  if (m.realTime) {
    TakePublished(*camera, active);
  } else {
    StepSimulated(*camera, active);
  }
  for (const auto& w : m.sight.warnings) LogWarning(w);
  m.sight.warnings.clear();
  if (m.sight.ended && !m.endLogged) {
    m.endLogged = true;
    LogInfo("camera " + camera->Name() + ": end of footage");
  }
}

void VisionArTracker::TakePublished(CameraSource& camera, bool active) {
  Impl& m = *impl_;
  // Stopped, the camera's picture stays as it was: footage waits where it is, a live camera
  // goes on (its pictures are not shown, nor tracked).
  if (active == m.stopped) {
    m.stopped = !active;
    camera.PauseCapture(m.stopped);
  }
  std::lock_guard lock(m.mutex);
  Impl::Published& p = m.published;
  p.wanted = m.wanted;
  p.active = active;
  if (p.fresh) {
    m.sight.targets = p.sight.targets;
    p.fresh = false;
  }
  if (active) m.sight.frame = p.sight.frame;
  m.sight.tracked = p.sight.tracked;
  m.sight.ended = p.sight.ended;
  for (auto& w : p.sight.warnings) m.sight.warnings.push_back(std::move(w));
  p.sight.warnings.clear();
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
        if (m.badFrames < 5 || m.badFrames % 100 == 0) m.sight.warnings.push_back(frame.error());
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
  Sight& sight = m.sight;
  const int64_t now = GetEngine().TimeMicros();
  // The frame loop runs the tracker here: a change of the targets wanted reaches it at once.
  m.Want(m.wanted);
  if (sight.ended) return;
  if (!active) {
    // Stopped: the footage waits where it is and the picture stays; a live camera's pictures
    // are taken and let go. Tracks are forgotten: when tracking comes back, targets are found
    // afresh in the picture there is then.
    m.lastStep = now;
    if (!m.stopped) {
      m.stopped = true;
      (void)m.TrackOne(nullptr, false, m.wanted, sight.targets);
    }
    if (camera.IsLive()) (void)TakeDueFrame(camera);
    return;
  }
  const bool resumed = m.stopped;
  m.stopped = false;
  m.played += now - m.lastStep;
  m.lastStep = now;
  std::optional<CameraFrame> frame = TakeDueFrame(camera);
  if (!frame) {
    if (!m.pending && camera.AtEnd() && m.played >= m.takenUntil) {
      // The end of footage: nothing is in view any more.
      sight.ended = true;
      (void)m.TrackOne(nullptr, false, m.wanted, sight.targets);
      return;
    }
    // No frame of its own this engine frame: the targets keep what the last one showed, except
    // just after a stop, when the picture on the screen is tracked again.
    if (!resumed || !sight.frame) return;
  } else {
    sight.frame = std::make_shared<const CameraFrame>(std::move(*frame));
  }
  if (auto st = m.TrackOne(sight.frame.get(), true, m.wanted, sight.targets); !st) {
    sight.warnings.push_back(st.error());
    return;
  }
  ++sight.tracked;
}

bool VisionArTracker::Observe(const ImageTarget& target, int64_t, TargetObservation& out) {
  const Impl& m = *impl_;
  if (!m.running) return false;
  auto it = m.byName.find(target.trackerName);
  if (it == m.byName.end()) return false;
  // Of several photos of one print, the first that is found says where it is.
  const std::vector<TargetObservation>& seen = m.sight.targets;
  const TargetObservation* found = &seen[static_cast<size_t>(it->second.front())];
  for (int i : it->second) {
    if (IsFoundStatus(seen[static_cast<size_t>(i)].status)) {
      found = &seen[static_cast<size_t>(i)];
      break;
    }
  }
  out = *found;
  return true;
}

}  // namespace engine
