#pragma once
// Colour frames of a recording's video, decoded in order with FFmpeg's libraries. Frames are
// numbered from 0 in presentation order; asking for an earlier frame than the last starts the
// video again. Frames larger than kMaxPngSide on a side are refused. Not thread-safe: one owner.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// Failures reach the user through the readers' and writers' own messages, so the video
// libraries' log is turned off once, before their first use.
void QuietVideoLibraries();

class VideoReader {
 public:
  VideoReader();
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // The size of the video's frames; false with `error` naming the file when it is not a video
  // this can decode.
  static bool Probe(const std::string& file, int& width, int& height, std::string& error);

  // Frame `index` as packed RGB, width x height; false with `error` naming the file and frame
  // when the video ends before it or is damaged there.
  bool Read(const std::string& file, int index, int& width, int& height, std::vector<uint8_t>& rgb,
            std::string& error);

 private:
  struct Impl;
  bool Open(const std::string& file, std::string& error);
  std::unique_ptr<Impl> impl_;
};

}  // namespace capture
