#include "storage/HomeFileManager.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "diagnostics/Logger.h"
#include "engine/platform/AtomicFileWriter.h"
#include "scanning/MeshPoint.h"
#include "storage/HomeFileFormat.h"
#include "storage/PointFile.h"

namespace havrelo {

namespace fs = std::filesystem;
using LogLevel = Logger::LogLevel;

namespace {

std::mutex& SyncObject() {
  static std::mutex _syncObject;
  return _syncObject;
}

fs::path FolderOf(const std::string& dataPath) {
  return fs::path(dataPath) / HomeFileManager::HomeDataFolder;
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Moves an unreadable home file out of the way under a name that says what it is; returns the
// new path, or nullopt when it could not be moved.
std::optional<fs::path> KeepUnreadable(const fs::path& file) {
  const std::string base =
      file.string() + std::string(HomeFileManager::UnreadableSuffix) + UtcStamp();
  for (int n = 0; n < 100; ++n) {
    fs::path aside = n == 0 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    std::error_code ec;
    if (fs::exists(aside, ec)) continue;
    fs::rename(file, aside, ec);
    if (!ec) return aside;
    return std::nullopt;
  }
  return std::nullopt;
}

void SaveLocked(const HomeData& home, const std::string& dataPath) {
  try {
    fs::create_directories(FolderOf(dataPath));
    // Leftovers of a crash would otherwise stay in the folder for good (and go into exports).
    engine::AtomicFileWriter::RemoveStaleTemporaries(FolderOf(dataPath));
    const fs::path path = HomeFileManager::HomeFilePath(dataPath);
    engine::AtomicFileWriter::WriteFile(path, HomeFileFormat::Write(home));
    Logger::Log(LogLevel::DEBUG, "HomeFileManager - File " + path.string() + " saved");
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from HomeFileManager.Save: ") + e.what());
  }
}

// The home, and whether the home file may be written: false when an unreadable file is still in
// place because it could not be moved aside.
struct Loaded {
  HomeData home;
  bool writable = true;
};

Loaded LoadLocked(const std::string& dataPath) {
  const fs::path path = HomeFileManager::HomeFilePath(dataPath);
  Logger::Log(LogLevel::VERBOSE, "HomeFileManager - Loading file " + path.string());
  std::error_code ec;
  if (fs::exists(path, ec)) {
    try {
      return {HomeFileFormat::Read(
                  engine::AtomicFileWriter::ReadFile(path, HomeFileManager::MaxHomeFileBytes)),
              true};
    } catch (const std::exception& e) {
      std::string message = std::string("Exception from HomeFileManager.Load: ") + e.what();
      bool writable = true;
      if (fs::file_size(path, ec) > 0 || ec) {
        if (auto aside = KeepUnreadable(path)) {
          message += "; the unreadable home file was kept as " + aside->string();
        } else {
          message += "; the unreadable home file could not be moved aside and is left in place";
          writable = false;
        }
      }
      Logger::LogError(message);
      Loaded empty;
      empty.writable = writable;
      if (writable) SaveLocked(empty.home, dataPath);
      return empty;
    }
  }
  Loaded empty;
  SaveLocked(empty.home, dataPath);
  return empty;
}

bool SameGuid(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a == b;
}

template <typename Points>
void SaveMeshPointsImpl(const std::string& dataPath, const Points& points,
                        const Vector3Serializer& lowest, const Vector3Serializer& boundsMin,
                        const Vector3Serializer& boundsMax, const Vector3Serializer& center,
                        int32_t numberOfRegularPoints, int32_t numberOfDenistyPoints,
                        const std::string& guid) {
  try {
    fs::create_directories(FolderOf(dataPath));
    const std::string regularName = std::string(HomeFileManager::MeshPointsFileName) + guid;
    const std::string densityName = std::string(HomeFileManager::MeshDensityPointsFileName) + guid;
    const auto regularPath = HomeFileManager::PointFilePath(dataPath, regularName);
    const auto densityPath = HomeFileManager::PointFilePath(dataPath, densityName);
    if (!regularPath || !densityPath)
      throw std::runtime_error("floor id \"" + guid + "\" is not usable in a file name");
    const bool found = HomeFileManager::UpdateFloorData(dataPath, guid, [&](FloorData& f) {
      f.MeshPointsFile = regularName;
      f.MeshDensityPointsFile = densityName;
      f.LowestPositionedPoint = lowest;
      f.BoundsMin = boundsMin;
      f.BoundsMax = boundsMax;
      f.Center = center;
      f.NumberOfRegularPoints = numberOfRegularPoints;
      f.NumberOfDenistyPoints = numberOfDenistyPoints;
    });
    if (!found) throw std::runtime_error("no floor with id " + guid + " in the home");

    const char separator = PointFile::CurrentDecimalSeparator();
    for (const bool density : {false, true}) {
      engine::AtomicFileWriter file(density ? *densityPath : *regularPath);
      std::string chunk;
      chunk.reserve(1 << 20);
      for (const auto& item : points) {
        const MeshPoint& p = [&]() -> const MeshPoint& {
          if constexpr (std::is_pointer_v<std::decay_t<decltype(item)>>)
            return *item;
          else
            return item;
        }();
        if (!p.IsActive || p.IsDensityPoint != density) continue;
        const engine::Vector3& pos = p.VertexValue.position;
        if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) continue;
        PointFile::AppendLine(chunk, pos, p.VertexValue.color, separator);
        if (chunk.size() > (1 << 20) - 128) {
          file.Write(chunk);
          chunk.clear();
        }
      }
      file.Write(chunk);
      file.Commit();
    }
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from HomeFileManager.SaveMeshPoints: ") + e.what());
  }
}

}  // namespace

fs::path HomeFileManager::HomeFilePath(const std::string& dataPath) {
  return FolderOf(dataPath) / FileName;
}

std::optional<fs::path> HomeFileManager::PointFilePath(const std::string& dataPath,
                                                       const std::optional<std::string>& fileName) {
  if (!fileName || !IsPlainFileName(*fileName)) return std::nullopt;
  return FolderOf(dataPath) / *fileName;
}

HomeData HomeFileManager::Load(const std::string& dataPath) {
  std::lock_guard lock(SyncObject());
  return LoadLocked(dataPath).home;
}

void HomeFileManager::Save(const HomeData& homeData, const std::string& dataPath) {
  std::lock_guard lock(SyncObject());
  SaveLocked(homeData, dataPath);
}

std::optional<FloorData> HomeFileManager::LoadFloorData(const std::string& dataPath,
                                                        const std::string& floorUniqueID) {
  HomeData home = Load(dataPath);
  for (auto& f : home.Floors)
    if (f.UniqueGuid && *f.UniqueGuid == floorUniqueID) return std::move(f);
  return std::nullopt;
}

void HomeFileManager::SaveFloorData(const std::string& dataPath, const FloorData& floorData) {
  std::lock_guard lock(SyncObject());
  Loaded loaded = LoadLocked(dataPath);
  if (!loaded.writable) return;  // the unreadable file stays; the error is already logged
  bool replaced = false;
  for (auto& f : loaded.home.Floors)
    if (SameGuid(f.UniqueGuid, floorData.UniqueGuid)) {
      f = floorData;
      replaced = true;
      break;
    }
  if (!replaced) loaded.home.Floors.push_back(floorData);
  SaveLocked(loaded.home, dataPath);
}

bool HomeFileManager::UpdateFloorData(const std::string& dataPath,
                                      const std::optional<std::string>& floorUniqueID,
                                      const std::function<void(FloorData&)>& mutator) {
  std::lock_guard lock(SyncObject());
  Loaded loaded = LoadLocked(dataPath);
  if (!loaded.writable) return false;
  for (auto& f : loaded.home.Floors)
    if (SameGuid(f.UniqueGuid, floorUniqueID)) {
      mutator(f);
      SaveLocked(loaded.home, dataPath);
      return true;
    }
  return false;
}

void HomeFileManager::RemoveFloorFile(const std::string& dataPath,
                                      const FloorData* floorDataToRemove) {
  std::lock_guard lock(SyncObject());
  try {
    if (floorDataToRemove == nullptr) throw std::invalid_argument("no floor record given");
    for (const auto* name :
         {&floorDataToRemove->MeshPointsFile, &floorDataToRemove->MeshDensityPointsFile}) {
      if (!*name || (*name)->empty()) continue;
      const auto path = PointFilePath(dataPath, *name);
      if (!path)
        throw std::invalid_argument("refusing to delete \"" + **name + "\": not a point file name");
      std::error_code ec;
      if (fs::is_regular_file(*path, ec)) fs::remove(*path);
    }
  } catch (const std::exception& e) {
    Logger::LogError(std::string("Exception from HomeFileManager.RemoveFloorFile: ") + e.what());
  }
}

void HomeFileManager::SaveMeshPoints(const std::string& dataPath,
                                     std::span<const MeshPoint* const> points,
                                     const Vector3Serializer& lowest,
                                     const Vector3Serializer& boundsMin,
                                     const Vector3Serializer& boundsMax,
                                     const Vector3Serializer& center, int32_t numberOfRegularPoints,
                                     int32_t numberOfDenistyPoints,
                                     const std::string& floorToSaveGuid) {
  SaveMeshPointsImpl(dataPath, points, lowest, boundsMin, boundsMax, center, numberOfRegularPoints,
                     numberOfDenistyPoints, floorToSaveGuid);
}

void HomeFileManager::SaveMeshPoints(const std::string& dataPath, std::span<const MeshPoint> points,
                                     const Vector3Serializer& lowest,
                                     const Vector3Serializer& boundsMin,
                                     const Vector3Serializer& boundsMax,
                                     const Vector3Serializer& center, int32_t numberOfRegularPoints,
                                     int32_t numberOfDenistyPoints,
                                     const std::string& floorToSaveGuid) {
  SaveMeshPointsImpl(dataPath, points, lowest, boundsMin, boundsMax, center, numberOfRegularPoints,
                     numberOfDenistyPoints, floorToSaveGuid);
}

}  // namespace havrelo
