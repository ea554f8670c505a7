// webfootage VIDEO OUT.y4m.gz: decodes VIDEO as the guide's camera reader does and writes its
// frames in grey, gzip-compressed, as a YUV4MPEG2 stream (colour space "mono"), with the frame
// rate the reader reported in full precision (the parameter XGUIDE_FPS). The WebAssembly build,
// which has no video decoder, reads this file in the video's place: the vision tracker sees the
// very pixels it sees natively (platform/web/WebPictureDecoder.cpp).
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/vision/CameraSource.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: webfootage VIDEO OUT.y4m.gz\n");
    return 2;
  }
  auto source = engine::CameraSource::Open(argv[1]);
  if (!source) {
    std::fprintf(stderr, "webfootage: %s\n", source.error().c_str());
    return 1;
  }
  const std::string out = argv[2], partial = out + ".partial";
  gzFile f = gzopen(partial.c_str(), "wb6");
  if (!f) {
    std::fprintf(stderr, "webfootage: %s cannot be written\n", partial.c_str());
    return 1;
  }
  const engine::CameraIntrinsics& k = (*source)->Intrinsics();
  char head[256];
  std::snprintf(head, sizeof head, "YUV4MPEG2 W%d H%d F%d:1000 Ip A1:1 Cmono XGUIDE_FPS=%.17g\n", k.width, k.height,
                static_cast<int>(std::lround((*source)->FrameRate() * 1000)), (*source)->FrameRate());
  gzputs(f, head);
  int frames = 0;
  while (!(*source)->AtEnd()) {
    auto frame = (*source)->Read();
    if (!frame) {
      if ((*source)->AtEnd()) break;
      std::fprintf(stderr, "webfootage: %s\n", frame.error().c_str());
      gzclose(f);
      return 1;
    }
    const cv::Mat bgr(frame->height, frame->width, CV_8UC3, const_cast<uint8_t*>(frame->bgr->data()));
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    gzputs(f, "FRAME\n");
    gzwrite(f, grey.data, static_cast<unsigned>(grey.total()));
    ++frames;
  }
  if (gzclose(f) != Z_OK || std::rename(partial.c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "webfootage: %s cannot be written\n", out.c_str());
    return 1;
  }
  std::printf("webfootage: %d frames of %dx%d at %g per second into %s\n", frames, k.width, k.height,
              (*source)->FrameRate(), out.c_str());
  return 0;
}
