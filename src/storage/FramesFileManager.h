#pragma once
// The store of captured frames between a scan and its post-scan processing: "HomeData/Frame_<id>"
// under the temporary cache folder the caller gives as `dataPath`. Each id is written once by the
// scan worker and read (and deleted) once on the frame thread, so no lock is taken. Failures are
// logged ("Exception from FramesFileManager.<Operation>: <reason>"), never thrown.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/FrameDescription.h"

namespace havrelo {

class FramesFileManager {
 public:
  static constexpr std::string_view FolderName = "HomeData";
  static constexpr std::string_view FileName = "Frame_{0}";
  static constexpr size_t MaxFrameFileBytes = 256u << 20;

  static void Save(const FrameDescription& frameDescription, int id, const std::string& dataPath);
  // The same, writing the file's bytes in `scratch`'s memory and leaving it there for the next
  // frame: a frame file is a megabyte, and fresh memory costs a page fault per 4 KiB.
  static void Save(const FrameDescription& frameDescription, int id, const std::string& dataPath,
                   std::vector<uint8_t>& scratch);
  // The frame, whose file is then deleted; nullopt when there is no file or it cannot be read
  // (an unreadable file stays).
  static std::optional<FrameDescription> Load(int id, const std::string& dataPath);
  // The same, leaving the file in place: the post-scan processing keeps its frames until the
  // floor is saved, so that a run killed before then can process them again at the next start.
  static std::optional<FrameDescription> Read(int id, const std::string& dataPath);
  // Deletes the frame files 0, 1, 2, ... and also any frame file (or unfinished temporary one) that
  // an interrupted run left above a missing id.
  static void ClearFolder(const std::string& dataPath);

  static std::filesystem::path FramePath(int id, const std::string& dataPath);
};

}  // namespace havrelo
