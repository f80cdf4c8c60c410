/*
 * Picks a reader from the files a folder holds, then settles which way is up for the recording it
 * loaded. OpenRecording fills the Recording that ChooseUp later consults, first for its
 * gravityAligned flag and then, through FindUp, for its floor. A folder that matches both layouts
 * is read as TUM, because that test runs first.
 */
#include "capture/RecordingReader.h"

#include <system_error>

#include "capture/StrayReader.h"
#include "capture/UpFinder.h"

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

bool ChooseUp(const Recording& rec, const std::string& given, engine::Vector3& up, UpSource& source,
              std::string& error) {
  if (!given.empty()) {
    // Set before parsing, so source says Given even when ParseUp refuses the text.
    source = UpSource::Given;
    return RecordingWorld::ParseUp(given, up, error);
  }
  if (rec.gravityAligned) {
    up = {0.0f, 1.0f, 0.0f};
    source = UpSource::Recording;
    return true;
  }
  UpFinding found;
  std::string why;
  if (!FindUp(rec, found, why)) {
    error = rec.folder + ": " + why + "; give --up AXIS";
    return false;
  }
  up = found.up;
  source = UpSource::Floor;
  return true;
}

}  // namespace capture
