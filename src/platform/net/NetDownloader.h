// The downloader that a user runs, and the tests too: libcurl on a worker thread for
// "http://" and "https://", the file system for "file://", libzip for "jar:file://" entries
// of the application package.
//
// Remote transfers run on one worker thread through libcurl's multi interface, with the
// connect, stall and total time-outs of DownloadSettings. Local files and package entries are
// read inside Start (they are on this machine and small next to a frame), so their requests
// complete in the very next frame, which keeps cached fetches and the packaged queue exact on
// the simulated clock. Every request is published on the main thread at the engine's Downloads
// stage (after Update, before the task phase), with a "download.done" or "download.failed"
// trace event; Start emits "download.start".
//
// Preparations (StartPrepared) run on a second worker thread, one at a time in the order their
// bodies arrived: a remote request counts as under way until its preparation has run, so the
// simulated clock's wait between frames covers it; a local request with a preparation is read
// on that thread too, and its frame (the next one) waits for it if it is not done by then.
//
// A cache mirror (MirrorCache) makes the downloader keep a folder of cached copies fresh: a
// "file://" request for a copy below the folder asks the server for the file it copies, with the
// validator (ETag, Last-Modified) stored when the copy was fetched. A 304 reads the copy, no body
// comes; a 200 whose body the mirror accepts replaces the copy atomically and is what the
// request gets; anything else (no network, an error status, a body refused) reads the copy as it
// is, so a guide that is offline keeps working. Every such request emits "cache.revalidate"
// before its "download.done", and completes as a read of the local file would (status 0). An
// http(s) request below the mirrored URL stores its answer's validator for the copy the requester
// may write from it; a validator holds the content hash of the body it came with and is used only
// beside a copy of those bytes, so one that no longer matches (a copy written otherwise, a write
// that failed) costs one full download, never a stale file.
//
// Made by the program or a test and handed to the engine with
// `engine.Provide<Downloader>(std::make_unique<NetDownloader>(engine))`; it hooks the Downloads
// stage while it lives; destroying it ends the worker and drops the transfers in flight.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Subscription.h"
#include "platform/net/Downloader.h"

namespace engine {

// The cache folder and the server URL it mirrors (see above).
struct CacheMirror {
  std::string folder;      // the cached copies, ending in '/' (the asset cache: <persistent data>/assets/)
  std::string baseUrl;     // the http(s) URL of the folder's files, ending in '/'
  std::string validators;  // where each copy's validator is kept, under the same relative path, ending in '/'
  // Whether a body may replace a cached copy (a pack that opens); runs on a worker thread and
  // may use only what it holds itself. None: every body is taken.
  std::function<Status(const Bytes&)> accept;
};

class NetDownloader : public Downloader {
 public:
  explicit NetDownloader(Engine& engine, DownloadSettings settings = {});
  ~NetDownloader() override;

  DownloadPtr Start(std::string url) override;
  DownloadPtr StartPrepared(std::string url, DownloadPrepare prepare) override;
  const DownloadSettings& Settings() const override;
  // Keeps the copies below `mirror.folder` fresh from now on (before the first request).
  void MirrorCache(CacheMirror mirror);
  // Requests started and not yet published or cancelled.
  size_t Pending() const;
  // Blocks until every transfer under way has finished (its result waits to be published at
  // the next frame), or until `limit` has passed; true when none is left under way. A run on
  // the simulated clock calls it between frames so that the network looks instant: a fetch
  // completes in the frame after its request, whatever the wall clock took.
  bool WaitForTransfers(std::chrono::milliseconds limit);

  struct Core;

 private:
  std::unique_ptr<Core> core_;
  Subscription publish_;
};

}  // namespace engine
