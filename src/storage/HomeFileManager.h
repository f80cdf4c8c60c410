#pragma once
// The store of the home file "HomeData/HomeData.gd" and of the floors' point files, all under the
// `dataPath` the caller gives (the application's private data folder).
//
// Thread rules: every operation may run on any thread; one store lock serialises all of them. The
// read-modify-write operations (UpdateFloorData, SaveFloorData, SaveMeshPoints) hold the lock from
// the read to the write, so a change made by another thread in between is never lost. Callers
// that change one floor should use UpdateFloorData rather than LoadFloorData + SaveFloorData.
//
// Failures are caught here and logged ("Exception from HomeFileManager.<Operation>: <reason>");
// nothing is thrown to callers. Files are replaced atomically, so a failed save leaves the
// previous file whole, and an unreadable home file is kept beside it before an empty home
// replaces it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "absl/status/statusor.h"
#include "storage/FloorCloud.h"
#include "storage/HomeData.h"
#include "storage/HomeTransfer.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

class HomeEvents;

class HomeFileManager {
 public:
  static constexpr std::string_view HomeDataFolder = "HomeData";
  static constexpr std::string_view FileName = "HomeData.gd";
  static constexpr std::string_view HomeDataFolderCompressed = "HomeData.zip";
  static constexpr std::string_view MeshPointsFileName = "MeshPoints";
  static constexpr std::string_view MeshDensityPointsFileName = "MeshDensityPoints";
  // An unreadable home file is kept as "HomeData.gd" + this + a timestamp.
  static constexpr std::string_view UnreadableSuffix = ".unreadable-";
  // Larger home files are treated as unreadable.
  static constexpr size_t MaxHomeFileBytes = 64u << 20;

  // The home read from the file, or a new empty home (which is then saved) when there is no
  // readable file. Never fails.
  static HomeData Load(const std::string& dataPath);
  // A home file read and parsed, or why it cannot be (too large, unreadable, not a home file);
  // the store's state is not involved.
  static absl::StatusOr<HomeData> ReadHomeFile(const std::filesystem::path& file);
  static void Save(const HomeData& homeData, const std::string& dataPath);

  // The first floor whose UniqueGuid equals `floorUniqueID` (exact comparison), or nullopt.
  static std::optional<FloorData> LoadFloorData(const std::string& dataPath,
                                                const std::string& floorUniqueID);
  // Replaces the first floor with the same UniqueGuid (two nulls are equal), or appends it.
  static void SaveFloorData(const std::string& dataPath, const FloorData& floorData);
  // Applies `mutator` to the first floor with this guid and saves, all under the store lock.
  // False (and nothing saved) when there is no such floor. `mutator` must not call this store.
  static bool UpdateFloorData(const std::string& dataPath,
                              const std::optional<std::string>& floorUniqueID,
                              const std::function<void(FloorData&)>& mutator);
  // Deletes the floor's two point files; the home file is not touched. Names that are not plain
  // file names in the home data folder are refused.
  static void RemoveFloorFile(const std::string& dataPath, const FloorData* floorDataToRemove);

  // Writes the floor's two point files (active regular points to "MeshPoints" + guid, density
  // points to "MeshDensityPoints" + guid, positions with the current decimal separator; points
  // whose position is not finite are left out) and records their names, the bounds and the counts
  // in the floor's record. All or nothing: a save cut short at any point leaves the previous
  // floor, or (once both files are whole) the new one, never a mix. Runs on the save worker;
  // saves run one at a time.
  static void SaveMeshPoints(const std::string& dataPath, const FloorCloud& cloud,
                             const std::string& floorToSaveGuid);
  // Called with the name of each step of SaveMeshPoints before it runs; a hook that throws cuts
  // the save short there, as a crash would. Null: no hook.
  static void SetSaveStepHookForTesting(std::function<void(std::string_view)> hook);

  // Export and import of the whole home through the file picker (HomeTransfer.h has the rules).
  // `done`, when given, receives the outcome on the frame thread once the flow has ended, also
  // when permission was refused, so a page can show what happened.
  using TransferDone = std::function<void(const HomeTransferOutcome&)>;
  static void ExportHomeData(const std::string& dataPath, const TransferDone& done = {});
  // `confirm`, when given, is asked with the picked archive's path before anything is replaced;
  // it answers through its callback, true to go on. A no ends as a cancelled import.
  using ConfirmImport =
      std::function<void(const std::string& archivePath, std::function<void(bool)> answer)>;
  // `events`, when given, hears the home wiped before the swap and changed after it.
  static void ImportHomeData(const std::string& dataPath, const TransferDone& done = {},
                             const ConfirmImport& confirm = {}, const HomeEvents* events = nullptr);
  // The pick callback of ImportHomeData: no path means the pick was cancelled.
  static void OnImportFilePicked(const std::string& dataPath,
                                 const std::optional<std::string>& path,
                                 const TransferDone& done = {}, const HomeEvents* events = nullptr);

  static std::filesystem::path HomeFilePath(const std::string& dataPath);
  // Whether `file` lies in the home data folder (after resolving links and ".."): a file written
  // there by an export would replace the home's own files, or go into every later export.
  static bool IsInHomeDataFolder(const std::string& dataPath, const std::filesystem::path& file);
  // The path of a point file named in a floor record, or nullopt when the name is empty or not a
  // plain file name (a home file from elsewhere must not reach outside the home data folder).
  static std::optional<std::filesystem::path> PointFilePath(
      const std::string& dataPath, const std::optional<std::string>& fileName);
};

}  // namespace havrelo
