/*
 * Keeps captured frames as numbered files: Save encodes a frame and replaces its file, Read
 * decodes it, Load is Read followed by deletion, and ClearFolder removes them all. FramePath
 * builds the name the others share, while IsFrameFileName recognises it again when the folder is
 * swept, so a change to one needs the same change in the other. A caller learns of a failed Read
 * or Load by the empty result, and of a failed Save only from the log.
 */
#include "storage/FramesFileManager.h"

#include <system_error>

#include "diagnostics/Logger.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/FrameFileFormat.h"
#include "storage/UnfinishedScan.h"

namespace havrelo {

namespace fs = std::filesystem;
using LogLevel = Logger::LogLevel;

namespace {

fs::path Folder(const std::string& dataPath) {
  return fs::path(dataPath) / FramesFileManager::FolderName;
}

// "Frame_<digits>" exactly, or one of its temporary files "Frame_<digits>.tmp-...".
bool IsFrameFileName(const std::string& name) {
  // Frame_12 and Frame_12.tmp-a are accepted; Frame_, Frame_1x and Frame_12.bak are not, so other
  // files in the folder survive the sweep.
  constexpr std::string_view prefix = "Frame_";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size();
  const size_t digitsStart = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == digitsStart) return false;
  return i == name.size() || name.compare(i, 5, ".tmp-") == 0;
}

}  // namespace

fs::path FramesFileManager::FramePath(int id, const std::string& dataPath) {
  return Folder(dataPath) / ("Frame_" + std::to_string(id));
}

void FramesFileManager::Save(const FrameDescription& frameDescription, int id,
                             const std::string& dataPath) {
  std::vector<uint8_t> scratch;
  Save(frameDescription, id, dataPath, scratch);
}

void FramesFileManager::Save(const FrameDescription& frameDescription, int id,
                             const std::string& dataPath, std::vector<uint8_t>& scratch) {
  try {
    fs::create_directories(Folder(dataPath));
    const fs::path path = FramePath(id, dataPath);
    // The buffer is moved into the encoder and comes back holding the file's bytes. If encoding
    // throws, scratch is left empty and the next frame allocates anew.
    scratch = FrameFileFormat::Write(frameDescription, std::move(scratch));
    // Frames live only until the processing after this scan, and a crash discards them anyway:
    // atomic replacement is enough, flushing to the disk would only slow the scan worker down.
    if (const absl::Status written = engine::AtomicFileWriter::WriteFile(path, scratch, false);
        !written.ok()) {
      Logger::LogError("Exception from FramesFileManager.Save: " + std::string(written.message()));
      return;
    }
    Logger::Log(LogLevel::VERBOSE,
                "File " + path.string() + " saved with id: " + std::to_string(id));
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from FramesFileManager.Save: ") + e.what());
  }
}

std::optional<FrameDescription> FramesFileManager::Load(int id, const std::string& dataPath) {
  std::optional<FrameDescription> frame = Read(id, dataPath);
  // Deletion waits for a decoded frame. A failed removal is ignored, since the frame is already in
  // memory and a later Save under the same id replaces the file.
  if (frame) {
    std::error_code ec;
    fs::remove(FramePath(id, dataPath), ec);
  }
  return frame;
}

std::optional<FrameDescription> FramesFileManager::Read(int id, const std::string& dataPath) {
  try {
    const fs::path path = FramePath(id, dataPath);
    Logger::Log(LogLevel::VERBOSE,
                "File read " + path.string() + " with id: " + std::to_string(id));
    std::error_code ec;
    // A missing file is an ordinary empty result and is not logged as an error, unlike one that
    // cannot be read or decoded.
    if (!fs::exists(path, ec)) return std::nullopt;
    const absl::StatusOr<std::vector<uint8_t>> bytes =
        engine::AtomicFileWriter::ReadFile(path, MaxFrameFileBytes);
    if (!bytes.ok()) {
      Logger::LogError("Exception from FramesFileManager.Load: " +
                       std::string(bytes.status().message()));
      return std::nullopt;
    }
    return FrameFileFormat::Read(*bytes);
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from FramesFileManager.Load: ") + e.what());
    return std::nullopt;
  }
}

void FramesFileManager::ClearFolder(const std::string& dataPath) {
  try {
    const fs::path folder = Folder(dataPath);
    // Creating the folder first keeps the directory listing below from throwing when nothing was
    // ever stored.
    fs::create_directories(folder);
    // The record first: frames without it are never taken for an unfinished scan.
    UnfinishedScan::Remove(dataPath);
    // With frames 0, 1 and 3 this loop deletes 0 and 1 and stops at 2; the listing below then
    // finds 3.
    for (int n = 0;; ++n) {
      const fs::path path = FramePath(n, dataPath);
      if (!fs::exists(path)) break;
      fs::remove(path);
    }
    // An interrupted run can leave frames above a gap, which the sweep above does not reach.
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (IsFrameFileName(name) && !entry.is_directory()) fs::remove(entry.path());
    }
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from FramesFileManager.ClearFolder: ") + e.what());
  }
}

}  // namespace havrelo
