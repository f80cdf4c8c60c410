/*
 * Encodes RGB frames into a temporary MP4 file and gives it the final name only once it is
 * complete. Open sets up muxer, encoder and converter and writes the header; each Add converts one
 * image, sends it and lets Impl::Drain move finished packets to the file; Finish flushes the
 * encoder, writes the trailer and renames. Add and Finish refuse to run until Open has fully
 * succeeded, and a Finish that does run ends the session whatever its outcome.
 */
#include "capture/VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <system_error>

#include "capture/VideoReader.h"

namespace capture {

struct VideoWriter::Impl {
  std::string file, tmp;
  int width = 0, height = 0;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  int64_t pts = 0;
  bool headerWritten = false;

  ~Impl() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Writes out each packet that is ready. EAGAIN means the encoder wants more input and EOF that
  // it is fully flushed; both count as success, so an Add may write no packet at all.
  bool Drain(std::string& error) {
    for (;;) {
      const int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) {
        error = file + ": cannot encode the video";
        return false;
      }
      // The muxer may choose its own time base: if that is 1/15360, frame 2 at 30 fps goes from 2
      // to 1024.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) {
        error = file + ": cannot write the video";
        return false;
      }
    }
  }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

bool VideoWriter::Open(const std::string& file, int width, int height, int fps,
                       std::string& error) {
  QuietVideoLibraries();
  impl_ = std::make_unique<Impl>();
  Impl& v = *impl_;
  v.file = file;
  v.tmp = file + ".tmp";
  v.width = width;
  v.height = height;
  // The format is named outright because the .tmp ending would not reveal it.
  if (avformat_alloc_output_context2(&v.format, nullptr, "mp4", v.tmp.c_str()) < 0) {
    error = file + ": cannot create an MP4 file";
    return false;
  }
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (encoder == nullptr) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  v.stream = avformat_new_stream(v.format, nullptr);
  v.codec = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
  if (v.stream == nullptr || v.codec == nullptr) {
    error = file + ": no video encoder";
    return false;
  }
  v.codec->width = width;
  v.codec->height = height;
  v.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  v.codec->time_base = {1, fps};
  v.codec->framerate = {fps, 1};
  if (encoder->id == AV_CODEC_ID_H264) {
    av_opt_set(v.codec->priv_data, "crf", "12", 0);
    av_opt_set(v.codec->priv_data, "preset", "veryfast", 0);
  } else {
    v.codec->flags |= AV_CODEC_FLAG_QSCALE;
    v.codec->global_quality = FF_QP2LAMBDA * 2;
  }
  // Must precede avcodec_open2: with this flag the encoder puts its headers in the codec
  // parameters, which are copied to the stream after opening.
  if (v.format->oformat->flags & AVFMT_GLOBALHEADER) v.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  v.stream->time_base = v.codec->time_base;
  if (avcodec_open2(v.codec, encoder, nullptr) < 0 ||
      avcodec_parameters_from_context(v.stream->codecpar, v.codec) < 0) {
    error = file + ": cannot open the video encoder";
    return false;
  }
  v.frame = av_frame_alloc();
  v.packet = av_packet_alloc();
  if (v.frame == nullptr || v.packet == nullptr) {
    error = file + ": out of memory for the video";
    return false;
  }
  v.frame->format = v.codec->pix_fmt;
  v.frame->width = width;
  v.frame->height = height;
  v.sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                         SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (av_frame_get_buffer(v.frame, 0) < 0 || v.sws == nullptr ||
      avio_open(&v.format->pb, v.tmp.c_str(), AVIO_FLAG_WRITE) < 0 ||
      avformat_write_header(v.format, nullptr) < 0) {
    error = file + ": cannot start the video";
    return false;
  }
  v.headerWritten = true;
  return true;
}

bool VideoWriter::Add(const uint8_t* rgb, std::string& error) {
  if (impl_ == nullptr || !impl_->headerWritten) {
    error = "the video is not open";
    return false;
  }
  Impl& v = *impl_;
  // The encoder may still hold the previous frame's buffer; if so, this gives the frame a new one
  // instead of overwriting it.
  if (av_frame_make_writable(v.frame) < 0) {
    error = v.file + ": cannot encode the video";
    return false;
  }
  const uint8_t* src[1] = {rgb};
  const int stride[1] = {v.width * 3};
  sws_scale(v.sws, src, stride, 0, v.height, v.frame->data, v.frame->linesize);
  // Counted in units of 1/fps: at 30 fps, pts 45 is shown at 1.5 s.
  v.frame->pts = v.pts++;
  if (avcodec_send_frame(v.codec, v.frame) < 0) {
    error = v.file + ": cannot encode the video";
    return false;
  }
  return v.Drain(error);
}

bool VideoWriter::Finish(std::string& error) {
  if (impl_ == nullptr || !impl_->headerWritten) {
    error = "the video is not open";
    return false;
  }
  Impl& v = *impl_;
  // A null frame tells the encoder that no more will come, so Drain also gets the packets it was
  // delaying.
  avcodec_send_frame(v.codec, nullptr);
  bool ok = v.Drain(error);
  if (ok && av_write_trailer(v.format) < 0) {
    error = v.file + ": cannot finish the video";
    ok = false;
  }
  // Closed before the rename so that buffered bytes go to the file first.
  avio_closep(&v.format->pb);
  std::error_code ec;
  if (ok) std::filesystem::rename(v.tmp, v.file, ec);
  if (!ok || ec) {
    // remove overwrites ec, so ok is what still tells a failed rename from an earlier failure that
    // already set its message.
    std::filesystem::remove(v.tmp, ec);
    if (ok) error = v.file + ": cannot write the video";
    ok = false;
  }
  impl_.reset();
  return ok;
}

}  // namespace capture
