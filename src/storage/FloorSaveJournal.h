#pragma once
// Makes a floor save all-or-nothing across its three files (the two point files and the floor's
// record in the home file). The saver first writes both point files whole under staging names,
// then this journal; only then are the staged files renamed over the old ones and the record
// updated, and the journal removed last. A save cut short before the journal exists leaves the
// previous floor untouched (the staged files are thrown away); one cut short after it is finished
// by Recover, which the home store runs before it reads the home file. Either way a reader sees
// the old floor or the new one, never a mix.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "storage/FloorData.h"
#include "storage/Vector3Serializer.h"

namespace havrelo {

struct FloorSaveJournal {
  static constexpr std::string_view StagingSuffix = ".saving";
  static constexpr std::string_view JournalPrefix = "FloorSave";
  static constexpr std::string_view JournalSuffix = ".pending";

  std::string guid;
  std::string regularName;  // final names, plain file names in the home data folder
  std::string densityName;
  Vector3Serializer lowest, boundsMin, boundsMax, center;
  int32_t numberOfRegularPoints = 0;
  int32_t numberOfDensityPoints = 0;

  // The journal's own file in `folder` (the home data folder).
  std::filesystem::path Path(const std::filesystem::path& folder) const;
  static std::filesystem::path StagingPath(const std::filesystem::path& folder,
                                           const std::string& name);
  // Copies the recorded bounds, counts and file names into the floor's record.
  void ApplyTo(FloorData& floor) const;

  // Written atomically and durably; throws std::system_error when it cannot be.
  absl::Status Write(const std::filesystem::path& folder) const;
  // Nullopt for a file that is not a whole journal.
  static std::optional<FloorSaveJournal> Read(const std::filesystem::path& file);
  // Renames the staged point files of every journal in `folder` over their targets (those already
  // renamed are skipped) and returns the journals, whose records the caller then applies before
  // removing them. A journal that is not whole is deleted. Never throws. Call under the store lock,
  // which a saver holds from writing its journal to removing it.
  static std::vector<std::pair<std::filesystem::path, FloorSaveJournal>> RollForwardFiles(
      const std::filesystem::path& folder);
  // Deletes staged point files left by saves that never wrote their journal. Only while no save
  // is staging.
  static void RemoveStaged(const std::filesystem::path& folder);
};

}  // namespace havrelo
