/*
 * Encodes BGR pictures into an MP4 through one State that holds the muxer, the encoder and the
 * buffers. Open fills the State step by step, and Write converts each picture into its single
 * reused frame, numbers it and hands it to Drain, which moves finished packets into the file.
 * Close sends the encoder its end signal, writes the trailer and drops the State. Write needs a
 * successful Open before it, and returns an error otherwise.
 */
#include "VideoEncoder.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace footage {

// Owns what FFmpeg allocates for one video. The destructor copes with members still null, so Open
// can give up at any step by dropping the State.
struct VideoEncoder::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  // The timestamp of the next picture, counted in encoder time steps of 1/rate second: 0, 1, 2 and
  // so on.
  int64_t next = 0;
  std::string path;
  // Set only as the last step of Open; Write and Close go by it.
  bool open = false;

  ~State() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format) {
      // The file handle hangs off the format context, so it is closed before the context goes. The
      // stream belongs to the context too and is freed with it.
      if (!(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends the current frame, or null to make the encoder give up what it still holds, then takes
  // packets until it wants more input (EAGAIN) or is finished (EOF). One frame may yield no packet
  // or several.
  engine::Status Drain(bool flush) {
    if (avcodec_send_frame(codec, flush ? nullptr : frame) < 0)
      return engine::Error{path + ": the encoder refused a frame"};
    while (true) {
      const int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return engine::Status::Ok();
      if (rc < 0) return engine::Error{path + ": encoding failed"};
      // Writing the header may change the stream's time base. At 30 fps and a stream base of
      // 1/15360, timestamp 2 becomes 1024.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      // Every packet lasts one frame, or players and probes take the stream for shorter.
      packet->duration = av_rescale_q(1, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) return engine::Error{path + ": cannot write"};
    }
  }
};

VideoEncoder::VideoEncoder() = default;
VideoEncoder::~VideoEncoder() { (void)Close(); }

engine::Status VideoEncoder::Open(const std::string& path, int width, int height, double fps, int crf) {
  av_log_set_level(AV_LOG_ERROR);
  s_ = std::make_unique<State>();
  s_->path = path;
  // Drops the half-built State, so a failed Open leaves the encoder as if never opened.
  auto fail = [&](const char* why) {
    s_.reset();
    return engine::Error{path + ": " + why};
  };
  if (avformat_alloc_output_context2(&s_->format, nullptr, "mp4", path.c_str()) < 0 || !s_->format) {
    return fail("no MP4 muxer");
  }
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!h264) return fail("no H.264 encoder in this FFmpeg");
  s_->stream = avformat_new_stream(s_->format, nullptr);
  s_->codec = avcodec_alloc_context3(h264);
  if (!s_->stream || !s_->codec) return fail("out of memory");
  const int rate = static_cast<int>(std::lround(fps));
  s_->codec->width = width;
  s_->codec->height = height;
  s_->codec->time_base = AVRational{1, rate};
  s_->codec->framerate = AVRational{rate, 1};
  s_->codec->pix_fmt = AV_PIX_FMT_YUV420P;
  s_->codec->gop_size = rate;
  // The encoder reads this flag when it opens, so it must be set before avcodec_open2.
  if (s_->format->oformat->flags & AVFMT_GLOBALHEADER) s_->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(s_->codec->priv_data, "preset", "veryfast", 0);
  av_opt_set(s_->codec->priv_data, "crf", std::to_string(crf).c_str(), 0);
  if (avcodec_open2(s_->codec, h264, nullptr) < 0) return fail("the H.264 encoder does not open");
  if (avcodec_parameters_from_context(s_->stream->codecpar, s_->codec) < 0) return fail("bad stream parameters");
  s_->stream->time_base = s_->codec->time_base;
  if (avio_open(&s_->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot be created");
  if (avformat_write_header(s_->format, nullptr) < 0) return fail("cannot write the header");
  s_->frame = av_frame_alloc();
  s_->packet = av_packet_alloc();
  s_->frame->format = AV_PIX_FMT_YUV420P;
  s_->frame->width = width;
  s_->frame->height = height;
  if (av_frame_get_buffer(s_->frame, 0) < 0) return fail("out of memory");
  s_->sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                           nullptr, nullptr);
  if (!s_->sws) return fail("no colour conversion");
  s_->open = true;
  return engine::Status::Ok();
}

engine::Status VideoEncoder::Write(const cv::Mat& bgr) {
  if (!s_ || !s_->open) return engine::Error{"the video is not open"};
  if (bgr.type() != CV_8UC3 || bgr.cols != s_->codec->width || bgr.rows != s_->codec->height) {
    return engine::Error{s_->path + ": a frame of the wrong size or kind"};
  }
  // The encoder may still refer to the last picture's buffers; this gives the frame fresh ones in
  // that case, so the conversion below cannot change a picture still waiting.
  if (av_frame_make_writable(s_->frame) < 0) return engine::Error{s_->path + ": out of memory"};
  const uint8_t* src[1] = {bgr.data};
  const int stride[1] = {static_cast<int>(bgr.step[0])};
  sws_scale(s_->sws, src, stride, 0, bgr.rows, s_->frame->data, s_->frame->linesize);
  s_->frame->pts = s_->next++;
  return s_->Drain(false);
}

engine::Status VideoEncoder::Close() {
  if (!s_ || !s_->open) return engine::Status::Ok();
  // Cleared first, so a second Close, or the destructor after one, does nothing.
  s_->open = false;
  engine::Status st = s_->Drain(true);
  // The trailer is written even when the flush failed, but the earlier error is the one reported.
  if (av_write_trailer(s_->format) < 0 && st) st = engine::Error{s_->path + ": cannot finish the file"};
  s_.reset();
  return st;
}

}  // namespace footage
