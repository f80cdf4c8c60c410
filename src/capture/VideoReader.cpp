/*
 * Decodes a video's frames strictly forward and converts the requested one to packed RGB. Read
 * drives the flow: it opens the file on demand, calls Impl::Decode until the wanted number comes
 * out, and converts that frame. Impl's frame counter is the only record of position, so it must
 * advance once for each frame decoded. Going backwards means opening the file again.
 */
#include "capture/VideoReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <mutex>

#include "capture/PngImage.h"

namespace capture {

namespace {

std::string AvError(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace

// The log level is global to the process, so this covers the writer as well, and call_once lets
// several threads arrive here together.
void QuietVideoLibraries() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Owns the FFmpeg objects of one open file. The pointers start null and FFmpeg's free functions
// accept null, so the destructor also cleans up after an OpenFile that stopped halfway.
struct VideoReader::Impl {
  std::string file;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  int stream = -1;
  int next = 0;  // number of the next frame the decoder gives
  bool flushed = false;

  ~Impl() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  bool OpenFile(const std::string& path, std::string& error) {
    QuietVideoLibraries();
    file = path;
    int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
      error = path + ": cannot open the video (" + AvError(rc) + ")";
      return false;
    }
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0) {
      error = path + ": broken video (" + AvError(rc) + ")";
      return false;
    }
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) {
      error = path + ": holds no video this can decode";
      return false;
    }
    const AVCodecParameters* par = format->streams[stream]->codecpar;
    // Refused before the decoder is opened; Read checks again because the frame size can change
    // within a stream.
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxPngSide ||
        par->height > kMaxPngSide) {
      error = path + ": the video's frames are " + std::to_string(par->width) + "x" +
              std::to_string(par->height) + ", not a size this reads";
      return false;
    }
    codec = avcodec_alloc_context3(decoder);
    if (codec == nullptr || avcodec_parameters_to_context(codec, par) < 0) {
      error = path + ": cannot set up the video decoder";
      return false;
    }
    // Has to be set before avcodec_open2, which starts the threads.
    codec->thread_count = 4;
    rc = avcodec_open2(codec, decoder, nullptr);
    if (rc < 0) {
      error = path + ": cannot open the video decoder (" + AvError(rc) + ")";
      return false;
    }
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (frame == nullptr || packet == nullptr) {
      error = path + ": out of memory for the video";
      return false;
    }
    return true;
  }

  // The next decoded frame into `frame`; false at the end (error empty) or on damage.
  bool Decode(std::string& error) {
    // Takes a waiting frame first and feeds a packet only when the decoder asks for more (EAGAIN),
    // since one packet need not yield exactly one frame.
    for (;;) {
      int rc = avcodec_receive_frame(codec, frame);
      if (rc == 0) return true;
      if (rc == AVERROR_EOF) return false;
      if (rc != AVERROR(EAGAIN)) {
        error = file + ": broken video at frame " + std::to_string(next) + " (" + AvError(rc) + ")";
        return false;
      }
      if (flushed) return false;
      rc = av_read_frame(format, packet);
      if (rc < 0) {
        flushed = true;
        // A null packet starts draining: the decoder then hands out the frames it held back and
        // reports EOF after the last.
        avcodec_send_packet(codec, nullptr);
        continue;
      }
      if (packet->stream_index == stream) {
        rc = avcodec_send_packet(codec, packet);
        if (rc < 0 && rc != AVERROR(EAGAIN)) {
          av_packet_unref(packet);
          error =
              file + ": broken video at frame " + std::to_string(next) + " (" + AvError(rc) + ")";
          return false;
        }
      }
      av_packet_unref(packet);
    }
  }
};

VideoReader::VideoReader() = default;
VideoReader::~VideoReader() = default;

// Goes only as far as opening the decoder, without decoding a frame; width and height are
// untouched on failure.
bool VideoReader::Probe(const std::string& file, int& width, int& height, std::string& error) {
  Impl impl;
  if (!impl.OpenFile(file, error)) return false;
  width = impl.codec->width;
  height = impl.codec->height;
  return true;
}

bool VideoReader::Open(const std::string& file, std::string& error) {
  impl_ = std::make_unique<Impl>();
  if (impl_->OpenFile(file, error)) return true;
  // Read takes a non-null impl_ to mean an opened file, so a failed one is not kept.
  impl_.reset();
  return false;
}

bool VideoReader::Read(const std::string& file, int index, int& width, int& height,
                       std::vector<uint8_t>& rgb, std::string& error) {
  // After frame 5, next is 6: asking for 6 decodes one frame, while asking for 5 again reopens the
  // file and decodes 0 to 5.
  if (impl_ == nullptr || impl_->file != file || index < impl_->next) {
    if (!Open(file, error)) return false;
  }
  Impl& v = *impl_;
  while (v.next <= index) {
    std::string why;
    if (!v.Decode(why)) {
      error = why.empty() ? file + ": the video ends before frame " + std::to_string(index) : why;
      // A damaged stream is not read further; the next request starts it again.
      impl_.reset();
      return false;
    }
    const int number = v.next++;
    if (number < index) continue;
    width = v.frame->width;
    height = v.frame->height;
    if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) {
      error = file + ": frame " + std::to_string(index) + " has a size this does not read";
      return false;
    }
    v.sws = sws_getCachedContext(v.sws, width, height, static_cast<AVPixelFormat>(v.frame->format),
                                 width, height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr,
                                 nullptr);
    if (v.sws == nullptr) {
      error = file + ": cannot convert frame " + std::to_string(index) + " to RGB";
      return false;
    }
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // Packed RGB is one plane with no row padding: a row of 640 pixels takes 1920 bytes.
    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int stride[4] = {width * 3, 0, 0, 0};
    sws_scale(v.sws, v.frame->data, v.frame->linesize, 0, height, dst, stride);
    av_frame_unref(v.frame);
    return true;
  }
  // Reached only with a negative index: Open leaves next at 0, so the loop never runs.
  error = file + ": frame " + std::to_string(index) + " was not found";
  return false;
}

}  // namespace capture
