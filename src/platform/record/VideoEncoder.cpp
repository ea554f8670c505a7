/*
 * Encodes pictures and sound into one MP4 file through FFmpeg. Open builds the muxer, the encoders
 * and the converters, and writes the header; AddFrame turns RGBA into YUV and AddAudio gathers
 * floats until an AAC frame is full. Both then pass through Drain, which moves finished packets
 * from an encoder into the file. Finish flushes what the encoders hold and writes the trailer,
 * after which pictures are refused and sound is ignored. The calls share one packet and reused
 * frames, so they must not overlap.
 */
#include "platform/record/VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "platform/audio/Mixer.h"

namespace engine {

namespace {

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace

struct VideoEncoder::Impl {
  VideoSettings settings;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* sws = nullptr;
  SwrContext* swr = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<float> pendingAudio;  // interleaved, not yet a whole AAC frame
  // Counted in sample frames, matching the audio time base of 1 / sample rate; videoPts counts
  // pictures.
  int64_t audioPts = 0;
  int64_t videoPts = 0;
  bool headerWritten = false;

  // Open can return at any step, so pointers may still be null here; FFmpeg's free calls for
  // frames, packets and codec contexts accept that. The file is closed before the format context
  // that holds its handle.
  ~Impl() {
    if (sws) sws_freeContext(sws);
    if (swr) swr_free(&swr);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  Status Drain(AVCodecContext* ctx, AVStream* stream) {
    for (;;) {
      const int rc = avcodec_receive_packet(ctx, packet);
      // EAGAIN means the encoder wants more input before it gives another packet, which is normal
      // after a single frame. EOF comes once a null frame has been sent and the encoder is empty.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return Status::Ok();
      if (rc < 0) return Error{"encoding failed: " + AvError(rc)};
      // Each video frame lasts one tick of its time base; without it the stream probes short.
      if (ctx == video && packet->duration == 0) packet->duration = 1;
      // The encoder counts in its own time base, but the muxer may have chosen another for the
      // stream when the header was written. With 3/100 and a stream base of 1/12800, pts 1 becomes
      // 384.
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // Holds packets back as needed to order sound and video by time. It takes over the packet's
      // data and leaves the packet blank, ready for the next round.
      const int wr = av_interleaved_write_frame(format, packet);
      if (wr < 0) return Error{settings.path + ": writing failed: " + AvError(wr)};
    }
  }

  Status EncodeAudioFrames(bool flushAll) {
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    // AAC takes frames of a fixed size. With 1024 samples and two channels a frame is 2048 floats:
    // of 3000 pending, one frame is sent and 952 floats wait for more sound. With flushAll these
    // go out too, as n = 476 samples plus padding. AddAudio appends whole sample frames, so n is
    // at least 1 and the loop ends.
    while (pendingAudio.size() >= static_cast<size_t>(frameSize) * Mixer::kChannels ||
           (flushAll && !pendingAudio.empty())) {
      const int n = std::min<int>(frameSize, static_cast<int>(pendingAudio.size() / Mixer::kChannels));
      // The encoder may still hold a reference to the buffer sent last time; this gives the frame
      // a fresh one in that case, so the samples written below do not alter it.
      if (av_frame_make_writable(audioFrame) < 0) return Error{"audio frame not writable"};
      audioFrame->nb_samples = frameSize;
      const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pendingAudio.data())};
      // The last piece is padded with silence to a whole frame.
      std::vector<float> padded;
      if (n < frameSize) {
        padded.assign(static_cast<size_t>(frameSize) * Mixer::kChannels, 0.0f);
        std::memcpy(padded.data(), pendingAudio.data(), static_cast<size_t>(n) * Mixer::kChannels * sizeof(float));
        in[0] = reinterpret_cast<const uint8_t*>(padded.data());
      }
      // Rate and layout are the same on both sides; only interleaved floats become one plane per
      // channel, so frameSize samples in give frameSize out.
      if (swr_convert(swr, audioFrame->data, frameSize, in, frameSize) < 0) return Error{"audio conversion failed"};
      audioFrame->pts = audioPts;
      // Advances by the full frame, padding included: at 48 kHz the second frame of 1024 samples
      // starts at 21.3 ms.
      audioPts += frameSize;
      pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + static_cast<ptrdiff_t>(n) * Mixer::kChannels);
      if (const int rc = avcodec_send_frame(audio, audioFrame); rc < 0)
        return Error{"audio encoding failed: " + AvError(rc)};
      if (auto st = Drain(audio, audioStream); !st) return st;
    }
    return Status::Ok();
  }
};

VideoEncoder::VideoEncoder() : impl_(std::make_unique<Impl>()) {}

VideoEncoder::~VideoEncoder() { (void)Finish(); }

Result<std::unique_ptr<VideoEncoder>> VideoEncoder::Open(const VideoSettings& s) {
  // YUV 4:2:0 stores colour at half the width and height (640x360 for 1280x720), so both sizes
  // must be even.
  if (s.width <= 0 || s.height <= 0 || s.width % 2 || s.height % 2) {
    return Error{"a video needs an even width and height, not " + std::to_string(s.width) + "x" +
                 std::to_string(s.height)};
  }
  // The encoders' own statistics are not the program's output.
  av_log_set_level(AV_LOG_ERROR);
  std::unique_ptr<VideoEncoder> enc(new VideoEncoder());
  Impl& m = *enc->impl_;
  m.settings = s;
  int rc = avformat_alloc_output_context2(&m.format, nullptr, "mp4", s.path.c_str());
  if (rc < 0 || !m.format) return Error{s.path + ": no MP4 muxer: " + AvError(rc)};

  // libx264 is preferred by name because the preset and crf options set below are its own; any
  // other H.264 encoder is the fallback.
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!h264) return Error{"no H.264 encoder in this FFmpeg (install libavcodec59 with libx264)"};
  m.video = avcodec_alloc_context3(h264);
  m.video->width = s.width;
  m.video->height = s.height;
  m.video->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one picture, so pts n means n frame durations: at 3/100, picture 10 is shown at
  // 0.3 s. The frame rate is the reciprocal.
  m.video->time_base = AVRational{s.frameDurationNum, s.frameDurationDen};
  m.video->framerate = AVRational{s.frameDurationDen, s.frameDurationNum};
  // At most 60 pictures lie between key frames, which bounds how far a player must decode when
  // seeking: 1.8 s at 3/100 s per picture.
  m.video->gop_size = 60;
  m.video->thread_count = 4;
  // MP4 keeps the codec's parameters in the file's header instead of in the packets. The flag has
  // to be set before the encoder opens, since the parameters are copied to the stream right after.
  if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(m.video->priv_data, "preset", "veryfast", 0);
  av_opt_set(m.video->priv_data, "crf", std::to_string(s.crf).c_str(), 0);
  if ((rc = avcodec_open2(m.video, h264, nullptr)) < 0) return Error{"the H.264 encoder does not open: " + AvError(rc)};
  m.videoStream = avformat_new_stream(m.format, nullptr);
  avcodec_parameters_from_context(m.videoStream->codecpar, m.video);
  m.videoStream->time_base = m.video->time_base;

  if (s.audio) {
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return Error{"no AAC encoder in this FFmpeg"};
    m.audio = avcodec_alloc_context3(aac);
    m.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.audio->sample_rate = Mixer::kSampleRate;
    av_channel_layout_default(&m.audio->ch_layout, Mixer::kChannels);
    m.audio->bit_rate = 128000;
    m.audio->time_base = AVRational{1, Mixer::kSampleRate};
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(m.audio, aac, nullptr)) < 0) return Error{"the AAC encoder does not open: " + AvError(rc)};
    m.audioStream = avformat_new_stream(m.format, nullptr);
    avcodec_parameters_from_context(m.audioStream->codecpar, m.audio);
    m.audioStream->time_base = m.audio->time_base;
    // The mixer's side of the converter: interleaved floats with the default layout for its
    // channel count.
    AVChannelLayout mixed;
    av_channel_layout_default(&mixed, Mixer::kChannels);
    if (swr_alloc_set_opts2(&m.swr, &m.audio->ch_layout, AV_SAMPLE_FMT_FLTP, Mixer::kSampleRate, &mixed,
                            AV_SAMPLE_FMT_FLT, Mixer::kSampleRate, 0, nullptr) < 0 ||
        swr_init(m.swr) < 0) {
      return Error{"the audio converter does not start"};
    }
    m.audioFrame = av_frame_alloc();
    m.audioFrame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_copy(&m.audioFrame->ch_layout, &m.audio->ch_layout);
    m.audioFrame->sample_rate = Mixer::kSampleRate;
    // The same size rule as in EncodeAudioFrames, which fills this buffer with that many samples.
    m.audioFrame->nb_samples = m.audio->frame_size > 0 ? m.audio->frame_size : 1024;
    if (av_frame_get_buffer(m.audioFrame, 0) < 0) return Error{"no memory for audio frames"};
  }

  if ((rc = avio_open(&m.format->pb, s.path.c_str(), AVIO_FLAG_WRITE)) < 0)
    return Error{s.path + ": cannot be written: " + AvError(rc)};
  // Both streams must exist by now, because the header describes them.
  if ((rc = avformat_write_header(m.format, nullptr)) < 0)
    return Error{s.path + ": header not written: " + AvError(rc)};
  m.headerWritten = true;
  m.videoFrame = av_frame_alloc();
  m.videoFrame->format = AV_PIX_FMT_YUV420P;
  m.videoFrame->width = s.width;
  m.videoFrame->height = s.height;
  if (av_frame_get_buffer(m.videoFrame, 0) < 0) return Error{"no memory for video frames"};
  // Source and target have the same size, so this only converts the colours.
  m.sws = sws_getContext(s.width, s.height, AV_PIX_FMT_RGBA, s.width, s.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                         nullptr, nullptr, nullptr);
  if (!m.sws) return Error{"the colour converter does not start"};
  m.packet = av_packet_alloc();
  return enc;
}

Status VideoEncoder::AddFrame(const FrameImage& frame) {
  Impl& m = *impl_;
  if (finished_) return Error{"the video is finished"};
  if (frame.width != m.settings.width || frame.height != m.settings.height) {
    return Error{"a frame of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                 " does not fit the video"};
  }
  // As with sound, the encoder may still be reading the picture sent before.
  if (av_frame_make_writable(m.videoFrame) < 0) return Error{"video frame not writable"};
  const uint8_t* src[1] = {frame.rgba.data()};
  const int stride[1] = {frame.width * 4};
  sws_scale(m.sws, src, stride, 0, frame.height, m.videoFrame->data, m.videoFrame->linesize);
  // Pictures are numbered without gaps in the order of the calls; the caller gives no time of its
  // own.
  m.videoFrame->pts = m.videoPts++;
  if (const int rc = avcodec_send_frame(m.video, m.videoFrame); rc < 0)
    return Error{"video encoding failed: " + AvError(rc)};
  ++frames_;
  return m.Drain(m.video, m.videoStream);
}

Status VideoEncoder::AddAudio(const float* samples, size_t frames) {
  Impl& m = *impl_;
  // Sound for a silent or finished video is dropped without an error, so the caller need not know
  // whether there is an audio stream.
  if (finished_ || !m.audio) return Status::Ok();
  m.pendingAudio.insert(m.pendingAudio.end(), samples, samples + frames * Mixer::kChannels);
  return m.EncodeAudioFrames(false);
}

Status VideoEncoder::Finish() {
  if (finished_) return Status::Ok();
  // Set before the work, so a failed attempt is not repeated by the destructor.
  finished_ = true;
  Impl& m = *impl_;
  // Open stopped before the header, so there is nothing to flush and no trailer to write; Impl's
  // destructor closes the file if it was opened.
  if (!m.headerWritten) return Status::Ok();
  Status st;
  if (m.audio) {
    st = m.EncodeAudioFrames(true);
    // A null frame tells the encoder that no more input comes, and Drain then runs until EOF. The
    // padded last piece has to be sent before this.
    avcodec_send_frame(m.audio, nullptr);
    // Only the first error is kept, but the later steps still run, so a failure in the sound does
    // not keep the video from being flushed.
    if (auto d = m.Drain(m.audio, m.audioStream); st && !d) st = d;
  }
  avcodec_send_frame(m.video, nullptr);
  if (auto d = m.Drain(m.video, m.videoStream); st && !d) st = d;
  // The trailer is written whatever `st` holds; the condition only decides whether its error is
  // reported. It holds the index a player needs, so it comes after the last packet.
  if (const int rc = av_write_trailer(m.format); st && rc < 0)
    st = Error{m.settings.path + ": index not written: " + AvError(rc)};
  avio_closep(&m.format->pb);
  return st;
}

}  // namespace engine
