#pragma once
// Writes colour frames as an MP4 video (H.264 where the libraries have an encoder for it,
// MPEG-4 otherwise) at high quality, to a temporary name renamed over `file` by Finish. Not
// thread-safe: one owner.

#include <cstdint>
#include <memory>
#include <string>

namespace capture {

class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  bool Open(const std::string& file, int width, int height, int framesPerSecond,
            std::string& error);
  // rgb: packed, width x height of Open.
  bool Add(const uint8_t* rgb, std::string& error);
  bool Finish(std::string& error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace capture
