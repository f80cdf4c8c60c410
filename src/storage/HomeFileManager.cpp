/*
 * Keeps the home record in one file and each floor's points in two side files, replacing files as
 * a whole instead of editing them in place. Public calls take the store lock and hand over to the
 * functions ending in Locked, which read the home into memory, let the caller change it and write
 * all of it back. Each such load also finishes point saves that left a journal on disk. A point
 * save takes the save lock first, stages its large files without the store lock, and takes the
 * store lock just for the journal, the renames and the record; taking the two locks in the other
 * order elsewhere could deadlock.
 */
#include "storage/HomeFileManager.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <type_traits>

#include "diagnostics/Logger.h"
#include "engine/core/Mutex.h"
#include "engine/platform/AtomicFileWriter.h"
#include "storage/FloorSaveJournal.h"
#include "storage/HomeFileFormat.h"
#include "storage/PointFile.h"

namespace havrelo {

namespace fs = std::filesystem;
using LogLevel = Logger::LogLevel;

namespace {

// Held by whoever reads or writes the home file. What it guards is on disk, so the functions
// that touch the file name it as required.
engine::Mutex syncObject;

fs::path FolderOf(const std::string& dataPath) {
  return fs::path(dataPath) / HomeFileManager::HomeDataFolder;
}

// True for a single path component, so joining it to a folder cannot lead out of that folder. The
// explicit length 3 is needed because the set holds a NUL character, at which a plain literal
// would end.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// UTC time as eight digits, a hyphen and six digits, so names carrying it sort by age and contain
// no character that a file name forbids.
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
  // Two files set aside within the same second would share a name, and a rename replaces an
  // existing target. Taken names are therefore skipped: the bare stamp is tried first, then "-1"
  // up to "-99", after which the caller is told that the move failed.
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

// Writes the whole home. Errors end in the log and are not reported to the caller, so code after a
// call runs either way.
void SaveLocked(const HomeData& home, const std::string& dataPath)
    ABSL_EXCLUSIVE_LOCKS_REQUIRED(syncObject) {
  try {
    fs::create_directories(FolderOf(dataPath));
    // Leftovers of a crash would otherwise stay in the folder for good (and go into exports).
    engine::AtomicFileWriter::RemoveStaleTemporaries(FolderOf(dataPath));
    const fs::path path = HomeFileManager::HomeFilePath(dataPath);
    // The home is turned into bytes before the file is touched, so an exception from the format
    // code leaves the existing file as it was.
    if (const absl::Status written =
            engine::AtomicFileWriter::WriteFile(path, HomeFileFormat::Write(home));
        !written.ok()) {
      Logger::LogError("Exception from HomeFileManager.Save: " + std::string(written.message()));
      return;
    }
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

// Yields the parsed home, or an empty one when the file is missing or unreadable. An empty home is
// also written at once unless the unreadable file is still in place, so a read can change the
// disk.
Loaded ReadLocked(const std::string& dataPath) ABSL_EXCLUSIVE_LOCKS_REQUIRED(syncObject) {
  const fs::path path = HomeFileManager::HomeFilePath(dataPath);
  Logger::Log(LogLevel::VERBOSE, "HomeFileManager - Loading file " + path.string());
  std::error_code ec;
  if (fs::exists(path, ec)) {
    absl::StatusOr<HomeData> home = HomeFileManager::ReadHomeFile(path);
    if (home.ok()) return {*std::move(home), true};
    std::string message =
        "Exception from HomeFileManager.Load: " + std::string(home.status().message());
    bool writable = true;
    // A file of 0 bytes holds nothing worth keeping and is simply overwritten, while one of 12
    // bytes that does not parse is moved aside first. If the size cannot be told, the file counts
    // as having content.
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
  Loaded empty;
  SaveLocked(empty.home, dataPath);
  return empty;
}

// The home, after finishing any floor save that a crash cut short once its journal was written.
Loaded LoadLocked(const std::string& dataPath) ABSL_EXCLUSIVE_LOCKS_REQUIRED(syncObject) {
  Loaded loaded = ReadLocked(dataPath);
  std::error_code ec;
  if (!fs::is_directory(FolderOf(dataPath), ec)) return loaded;
  auto journals = FloorSaveJournal::RollForwardFiles(FolderOf(dataPath));
  // With an unwritable home the journals are not deleted here, because the floor records they
  // carry have not been stored yet.
  if (journals.empty() || !loaded.writable) return loaded;
  // A journal whose floor is no longer in the home changes no record, but is still removed below.
  for (const auto& [file, journal] : journals)
    for (auto& f : loaded.home.Floors)
      if (f.UniqueGuid && *f.UniqueGuid == journal.guid) {
        journal.ApplyTo(f);
        break;
      }
  // The home is written before the journals go: a crash between the two leaves them for the next
  // load to apply again, whereas the other order would lose the records.
  SaveLocked(loaded.home, dataPath);
  for (const auto& [file, journal] : journals) {
    Logger::LogError("HomeFileManager - finished the interrupted save of floor " + journal.guid);
    fs::remove(file, ec);
  }
  return loaded;
}

// Two nulls match, but a null and an empty string do not.
bool SameGuid(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a == b;
}

// A local static is built on first use, so the hook does not depend on the order in which globals
// of different files are initialised.
std::function<void(std::string_view)>& SaveStepHook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

// An exception from the hook passes through to the save, which unwinds from that step.
void Step(std::string_view name) {
  if (SaveStepHook()) SaveStepHook()(name);
}

// Saves of point files run one at a time: each stages its files under the same names.
engine::Mutex saveMutex;

// Writes the points as text lines through a buffer, and commits once all of them are written. An
// error returns before the commit.
absl::Status StagePointFile(const fs::path& staged, const std::vector<engine::PointVertex>& points,
                            char separator) {
  absl::StatusOr<engine::AtomicFileWriter> file = engine::AtomicFileWriter::Open(staged);
  if (!file.ok()) return file.status();
  std::string chunk;
  chunk.reserve(1 << 20);
  for (const engine::PointVertex& v : points) {
    const engine::Vector3& pos = v.position;
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) continue;
    PointFile::AppendLine(chunk, pos, v.color, separator);
    // The buffer is written out once it passes 1,048,576 - 160 = 1,048,416 bytes. The 160 bytes
    // left are room for one more line, so the reserved block need not grow while lines stay within
    // that length.
    if (chunk.size() > (1 << 20) - 160) {
      if (absl::Status s = file->Write(chunk); !s.ok()) return s;
      chunk.clear();
    }
  }
  // Writes the remainder. It also runs for a cloud without points, which still gets its file, so
  // the later rename has something to move.
  if (absl::Status s = file->Write(chunk); !s.ok()) return s;
  return file->Commit();
}

}  // namespace

// Takes no lock. Exceptions from the parser become a data loss status, so callers have one kind of
// failure to handle.
absl::StatusOr<HomeData> HomeFileManager::ReadHomeFile(const fs::path& file) {
  absl::StatusOr<std::vector<uint8_t>> bytes =
      engine::AtomicFileWriter::ReadFile(file, MaxHomeFileBytes);
  if (!bytes.ok()) return bytes.status();
  try {
    return HomeFileFormat::Read(*bytes);
  } catch (const std::exception& e) {
    return absl::DataLossError(e.what());
  }
}

fs::path HomeFileManager::HomeFilePath(const std::string& dataPath) {
  return FolderOf(dataPath) / FileName;
}

// Compares whole path components, not characters: "HomeDataOld/x" is outside "HomeData" although
// the text begins the same. The folder itself counts as inside. The weak form of canonical is used
// because an export target need not exist yet.
bool HomeFileManager::IsInHomeDataFolder(const std::string& dataPath, const fs::path& file) {
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(FolderOf(dataPath), ec), ec);
  const fs::path target = fs::weakly_canonical(fs::absolute(file, ec), ec);
  if (ec) return false;
  const auto f = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end()).first;
  return f == folder.end();
}

std::optional<fs::path> HomeFileManager::PointFilePath(const std::string& dataPath,
                                                       const std::optional<std::string>& fileName) {
  if (!fileName || !IsPlainFileName(*fileName)) return std::nullopt;
  return FolderOf(dataPath) / *fileName;
}

// Takes the store lock itself, so code already holding it calls LoadLocked instead.
HomeData HomeFileManager::Load(const std::string& dataPath) {
  engine::MutexLock lock(syncObject);
  return LoadLocked(dataPath).home;
}

void HomeFileManager::Save(const HomeData& homeData, const std::string& dataPath) {
  engine::MutexLock lock(syncObject);
  SaveLocked(homeData, dataPath);
}

// The lock is released once the home is loaded, so the result is a snapshot that other threads may
// outdate. A floor with a null guid cannot be found this way.
std::optional<FloorData> HomeFileManager::LoadFloorData(const std::string& dataPath,
                                                        const std::string& floorUniqueID) {
  HomeData home = Load(dataPath);
  for (auto& f : home.Floors)
    if (f.UniqueGuid && *f.UniqueGuid == floorUniqueID) return std::move(f);
  return std::nullopt;
}

void HomeFileManager::SaveFloorData(const std::string& dataPath, const FloorData& floorData) {
  engine::MutexLock lock(syncObject);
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
  engine::MutexLock lock(syncObject);
  Loaded loaded = LoadLocked(dataPath);
  if (!loaded.writable) return false;
  for (auto& f : loaded.home.Floors)
    if (SameGuid(f.UniqueGuid, floorUniqueID)) {
      // The mutator works on the copy in memory. If it throws, the save below is skipped and the
      // exception reaches the caller.
      mutator(f);
      SaveLocked(loaded.home, dataPath);
      return true;
    }
  return false;
}

void HomeFileManager::RemoveFloorFile(const std::string& dataPath,
                                      const FloorData* floorDataToRemove) {
  engine::MutexLock lock(syncObject);
  auto failed = [](const std::string& why) {
    Logger::LogError("Exception from HomeFileManager.RemoveFloorFile: " + why);
  };
  if (floorDataToRemove == nullptr) return failed("no floor record given");
  try {
    for (const auto* name :
         {&floorDataToRemove->MeshPointsFile, &floorDataToRemove->MeshDensityPointsFile}) {
      // A floor without saved points has no names here, which is not an error.
      if (!*name || (*name)->empty()) continue;
      const auto path = PointFilePath(dataPath, *name);
      // Stops at the first bad name. If the second one is bad, the first file has already been
      // deleted.
      if (!path) return failed("refusing to delete \"" + **name + "\": not a point file name");
      std::error_code ec;
      if (fs::is_regular_file(*path, ec)) fs::remove(*path);
    }
  } catch (const std::exception& e) {
    failed(e.what());
  }
}

namespace {

// SaveMeshPoints without its log line. The file system's own calls throw, which the caller
// catches with the rest.
absl::Status SavePointsAndRecord(const std::string& dataPath, const FloorCloud& cloud,
                                 const std::string& floorToSaveGuid)
    ABSL_LOCKS_EXCLUDED(syncObject, saveMutex) {
  engine::MutexLock saving(saveMutex);
  const fs::path folder = FolderOf(dataPath);
  fs::create_directories(folder);
  FloorSaveJournal journal;
  journal.guid = floorToSaveGuid;
  journal.regularName = std::string(HomeFileManager::MeshPointsFileName) + floorToSaveGuid;
  journal.densityName = std::string(HomeFileManager::MeshDensityPointsFileName) + floorToSaveGuid;
  // The guid becomes part of both names, so it is checked through them: "a/b" would give
  // "MeshPointsa/b" and is refused before anything is staged.
  if (!HomeFileManager::PointFilePath(dataPath, journal.regularName) ||
      !HomeFileManager::PointFilePath(dataPath, journal.densityName))
    return absl::InvalidArgumentError("floor id \"" + floorToSaveGuid +
                                      "\" is not usable in a file name");
  // Must run before the store lock is taken, since it takes that lock. It must also precede the
  // clearing of staged files below: its load finishes an earlier save that has a journal, and that
  // save may still need its staged files.
  if (!HomeFileManager::LoadFloorData(dataPath, floorToSaveGuid))
    return absl::NotFoundError("no floor with id " + floorToSaveGuid + " in the home");
  journal.lowest = cloud.LowestPositionedPoint;
  journal.boundsMin = cloud.BoundsMin;
  journal.boundsMax = cloud.BoundsMax;
  journal.center = cloud.Center;
  journal.numberOfRegularPoints = cloud.NumberOfRegularPoints;
  journal.numberOfDensityPoints = cloud.NumberOfDensityPoints;

  FloorSaveJournal::RemoveStaged(folder);
  // A save that fails before its journal exists leaves nothing behind: on a full disk the
  // staged copies would hold the space the next save needs.
  bool journalWritten = false;
  // Clears the staged files on every early exit, exceptions included. The flag is held by
  // reference, so its value at the time of the exit decides; once the journal is written the files
  // must stay, as a later load completes the renames from them.
  struct DropStaged {
    const fs::path& folder;
    const bool& keep;
    ~DropStaged() {
      if (!keep) FloorSaveJournal::RemoveStaged(folder);
    }
  } dropStaged{folder, journalWritten};
  const char separator = PointFile::CurrentDecimalSeparator();
  Step("regular");
  if (absl::Status s = StagePointFile(FloorSaveJournal::StagingPath(folder, journal.regularName),
                                      cloud.RegularPoints, separator);
      !s.ok())
    return s;
  Step("density");
  if (absl::Status s = StagePointFile(FloorSaveJournal::StagingPath(folder, journal.densityName),
                                      cloud.DensityPoints, separator);
      !s.ok())
    return s;

  // From the journal on, the new floor is what a reader gets, even after a crash: the store
  // finishes the renames and the record before it reads the home.
  engine::MutexLock lock(syncObject);
  Step("journal");
  // This is the point of no return, which is why both staged files are complete by now. Failing
  // here still drops them.
  if (absl::Status s = journal.Write(folder); !s.ok()) return s;
  journalWritten = true;
  Step("rename regular");
  // A crash between the two renames leaves one new and one old file in place; the journal lets the
  // next load move the other.
  fs::rename(FloorSaveJournal::StagingPath(folder, journal.regularName),
             folder / journal.regularName);
  Step("rename density");
  fs::rename(FloorSaveJournal::StagingPath(folder, journal.densityName),
             folder / journal.densityName);
  Step("record");
  // The home is read again because other threads could change it while the points were staged.
  // LoadLocked would find the journal just written and carry it out itself, so the plain read is
  // used.
  Loaded loaded = ReadLocked(dataPath);
  // Leaving here keeps the journal, so a later load can still record the floor.
  if (!loaded.writable) return absl::FailedPreconditionError("the home file cannot be written");
  bool found = false;
  for (auto& f : loaded.home.Floors)
    if (f.UniqueGuid && *f.UniqueGuid == floorToSaveGuid) {
      journal.ApplyTo(f);
      found = true;
      break;
    }
  if (!found)
    return absl::NotFoundError("floor " + floorToSaveGuid + " left the home during the save");
  SaveLocked(loaded.home, dataPath);
  Step("finish");
  // Comes last, so that a crash before this line still finds the journal.
  fs::remove(journal.Path(folder));
  return absl::OkStatus();
}

}  // namespace

// Folds the two ways of failing, a status and an exception, into one log line.
void HomeFileManager::SaveMeshPoints(const std::string& dataPath, const FloorCloud& cloud,
                                     const std::string& floorToSaveGuid) {
  std::string why;
  try {
    const absl::Status saved = SavePointsAndRecord(dataPath, cloud, floorToSaveGuid);
    if (saved.ok()) return;
    why = std::string(saved.message());
  } catch (const std::exception& e) {
    why = e.what();
  }
  Logger::LogError("Exception from HomeFileManager.SaveMeshPoints: " + why);
}

void HomeFileManager::SetSaveStepHookForTesting(std::function<void(std::string_view)> hook) {
  SaveStepHook() = std::move(hook);
}

}  // namespace havrelo
