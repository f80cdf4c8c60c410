#include "capture/RecordingReader.h"

#include <system_error>

#include "capture/StrayReader.h"

namespace capture {
namespace fs = std::filesystem;

bool OpenRecording(const fs::path& folder, const ReadOptions& options, Recording& out,
                   std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = folder.string() + ": not a folder";
    return false;
  }
  if (TumReader::LooksLikeTum(folder)) return TumReader::Read(folder, options, out, error);
  if (StrayReader::LooksLikeStray(folder)) return StrayReader::Read(folder, options, out, error);
  error = folder.string() +
          " is not a recording: it holds neither rgb.txt and depth.txt (TUM RGB-D) nor "
          "odometry.csv (Stray Scanner)";
  return false;
}

}  // namespace capture
