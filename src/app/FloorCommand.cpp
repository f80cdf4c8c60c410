/*
 * Prints the floors of a stored home or writes one floor's points to a PLY file. Both commands
 * configure the data folder first, since the home's path and the last-used floor are looked up
 * after that, and then read the home file into memory. The export picks a floor by id and reads
 * its regular and then its density point file into one list, with a shared set of positions that
 * drops repeats. Problems are reported on stderr with exit status 1, and the PLY file is written
 * once both point files have been read.
 */
#include "app/FloorCommand.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unordered_set>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/TerminalText.h"
#include "engine/platform/Application.h"
#include "engine/platform/PreferencesStore.h"
#include "storage/CurrentFloor.h"
#include "storage/HomeFileManager.h"
#include "storage/PlyWriter.h"
#include "storage/PointFileReader.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;

// The home as stored, without the store's repair of a missing or unreadable file: these
// commands look, they do not change anything.
std::optional<HomeData> ReadHome(const std::string& dataPath, const char* command) {
  // An empty result means that the message has already been printed, so callers just return 1. A
  // home that does not exist and one that cannot be read get different messages.
  const fs::path file = HomeFileManager::HomeFilePath(dataPath);
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    std::fprintf(stderr, "havrelo floor %s: no home in %s (no %s)\n", command, dataPath.c_str(),
                 file.string().c_str());
    return std::nullopt;
  }
  absl::StatusOr<HomeData> home = HomeFileManager::ReadHomeFile(file);
  if (home.ok()) return *std::move(home);
  std::fprintf(stderr, "havrelo floor %s: %s is not a readable home file: %s\n", command,
               file.string().c_str(), std::string(home.status().message()).c_str());
  return std::nullopt;
}

// Names come from a file that may have been imported from elsewhere.
std::string Printable(const std::optional<std::string>& text) {
  // A missing name is shown as an empty string.
  return TerminalText(text.value_or(""));
}

// After Application::Configure.
std::string LastUsedFloorId() {
  engine::Preferences::Reload();
  return CurrentFloor::Id();
}

// Equal corners count as bounds, as for a flat floor or a single point. A minimum above its
// maximum on any axis, or a NaN, means that there are none.
bool HasBounds(const FloorData& f) {
  return f.BoundsMin.x <= f.BoundsMax.x && f.BoundsMin.y <= f.BoundsMax.y &&
         f.BoundsMin.z <= f.BoundsMax.z;
}

// Positions on the centimetre grid of the point files, to find one already read.
struct GridKey {
  std::array<int64_t, 3> cm;
  bool operator==(const GridKey&) const = default;
};
// The cast to unsigned makes products of negative coordinates wrap, where signed overflow would be
// undefined. Different positions may share a hash; the equality of GridKey then tells them apart.
struct GridKeyHash {
  size_t operator()(const GridKey& k) const {
    const auto u = [&k](int i) { return static_cast<uint64_t>(k.cm[i]); };
    return static_cast<size_t>(u(0) * 73856093u ^ u(1) * 19349663u ^ u(2) * 83492791u);
  }
};
using SeenPositions = std::unordered_set<GridKey, GridKeyHash>;

// Rounds to the nearest centimetre: 1.234 m becomes 123 and 1.236 m becomes 124. Two points are
// the same when all three axes round alike, even if their stored floats differ slightly.
GridKey KeyOf(const engine::Vector3& p) {
  return {{std::llround(static_cast<double>(p.x) * 100.0),
           std::llround(static_cast<double>(p.y) * 100.0),
           std::llround(static_cast<double>(p.z) * 100.0)}};
}

// Appends the points of one point file; false with a message when it cannot be read whole.
// Like the app's load, a position already read (in this file or the floor's other) is skipped.
bool ReadPoints(const std::string& dataPath, const std::optional<std::string>& name,
                std::vector<PlyPoint>& points, SeenPositions& seen) {
  // An unnamed file is a success that adds nothing, so a floor without density points can still be
  // exported. ExportPly rejects a missing regular file itself before it gets here.
  if (!name || name->empty()) return true;  // a floor saved without density points
  // An empty path here means that the name was refused, since a missing name has already returned
  // above.
  const auto path = HomeFileManager::PointFilePath(dataPath, name);
  if (!path) {
    std::fprintf(stderr,
                 "havrelo floor export-ply: the floor names a point file '%s' outside "
                 "the home data folder\n",
                 Printable(name).c_str());
    return false;
  }
  PointFileReader reader;
  if (!reader.Open(*path)) {
    std::fprintf(stderr, "havrelo floor export-ply: %s\n", reader.Error().c_str());
    return false;
  }
  // Like the app's load: a damaged line costs that point, not the floor.
  reader.SetSkipMalformedLines(true);
  // Counts are gathered while reading and reported once at the end, so a badly damaged file gives
  // one message and not one for each line.
  int64_t skipped = 0, firstBad = 0, repeated = 0;
  std::string why;
  PointFileLine line;
  for (;;) {
    switch (reader.Next(line)) {
      case PointFileReader::Result::Point:
        // The first point at a position wins and keeps its colour; later ones are just counted.
        if (seen.insert(KeyOf(line.position)).second)
          points.push_back({line.position, line.color});
        else
          ++repeated;
        break;
      case PointFileReader::Result::Malformed:
        // Line number and reason are kept for the first bad line, and must be copied now because
        // the reader moves on with the next call.
        if (skipped++ == 0) {
          firstBad = reader.LineNumber();
          why = reader.Error();
        }
        break;
      case PointFileReader::Result::End:
        if (repeated > 0)
          std::fprintf(stderr, "havrelo floor export-ply: %s: %lld repeated position%s left out\n",
                       path->string().c_str(), static_cast<long long>(repeated),
                       repeated == 1 ? "" : "s");
        if (skipped > 0)
          std::fprintf(stderr,
                       "havrelo floor export-ply: %s: %lld malformed line%s left out, the first "
                       "at line %lld: %s\n",
                       path->string().c_str(), static_cast<long long>(skipped),
                       skipped == 1 ? "" : "s", static_cast<long long>(firstBad), why.c_str());
        return true;
      // Unlike a malformed line, this ends the reading. Points added so far stay in the list, so
      // the caller must give up the export on false, as ExportPly does.
      case PointFileReader::Result::Error:
        std::fprintf(stderr, "havrelo floor export-ply: %s, line %lld: %s\n",
                     path->string().c_str(), static_cast<long long>(reader.LineNumber()),
                     reader.Error().c_str());
        return false;
    }
  }
}

}  // namespace

// CLI11 writes to the members through references, so this object must outlive parsing without
// being moved. The two commands can share `dataDir_` because exactly one of them is required.
FloorCommand::FloorCommand(CLI::App& cli) {
  CLI::App* floor = cli.add_subcommand("floor", "List the home's floors or export one");
  floor->require_subcommand(1);
  list_ = floor->add_subcommand("list", "Number, name, id, point counts and bounds of each floor");
  list_->add_option("--data-dir", dataDir_, "Private data folder");
  export_ = floor->add_subcommand(
      "export-ply", "Write a floor's regular and density points as a PLY point cloud");
  export_->add_option("--data-dir", dataDir_, "Private data folder");
  export_->add_option("--floor", floorId_, "Floor id (default: the last-used floor)");
  export_->add_option("--out", out_, "PLY file to write (replaced atomically)")->required();
  export_->add_flag("--ascii", ascii_, "ASCII instead of binary little-endian");
}

bool FloorCommand::parsed() const { return list_->parsed() || export_->parsed(); }

int FloorCommand::Run() const { return list_->parsed() ? List() : ExportPly(); }

int FloorCommand::List() const {
  engine::Application::Configure(dataDir_, {});
  const std::string dataPath = engine::Application::PersistentDataPath().string();
  const std::optional<HomeData> home = ReadHome(dataPath, "list");
  if (!home) return 1;
  const std::string lastUsed = LastUsedFloorId();
  // Sorts pointers so that the floors are not copied; they point into `home`, which must outlive
  // them. The stable sort keeps floors with the same number in their stored order.
  std::vector<const FloorData*> floors;
  for (const FloorData& f : home->Floors) floors.push_back(&f);
  std::stable_sort(floors.begin(), floors.end(), [](const FloorData* a, const FloorData* b) {
    return a->FloorNumber < b->FloorNumber;
  });
  std::printf("%d floor%s in %s\n", static_cast<int>(floors.size()), floors.size() == 1 ? "" : "s",
              dataPath.c_str());
  if (floors.empty()) return 0;
  std::printf("  %6s  %-20s  %-36s  %9s  %9s  %s\n", "number", "name", "id", "regular", "density",
              "bounds (m)");
  bool anyCurrent = false;
  for (const FloorData* f : floors) {
    // The dash stays when the floor has no valid bounds.
    char bounds[160] = "-";
    if (HasBounds(*f))
      std::snprintf(bounds, sizeof bounds, "(%.2f, %.2f, %.2f) .. (%.2f, %.2f, %.2f)",
                    f->BoundsMin.x, f->BoundsMin.y, f->BoundsMin.z, f->BoundsMax.x, f->BoundsMax.y,
                    f->BoundsMax.z);
    // A floor without an id cannot be marked as the last-used one.
    const bool current = f->UniqueGuid && *f->UniqueGuid == lastUsed;
    anyCurrent = anyCurrent || current;
    std::printf("%c %6d  %-20s  %-36s  %9d  %9d  %s\n", current ? '*' : ' ', f->FloorNumber,
                Printable(f->FloorName).c_str(), Printable(f->UniqueGuid).c_str(),
                f->NumberOfRegularPoints, f->NumberOfDensityPoints, bounds);
  }
  if (anyCurrent) std::printf("* the last-used floor\n");
  return 0;
}

int FloorCommand::ExportPly() const {
  engine::Application::Configure(dataDir_, {});
  const std::string dataPath = engine::Application::PersistentDataPath().string();
  // Checked before anything is read or written, so the export cannot replace the home file or one
  // of its point files.
  if (HomeFileManager::IsInHomeDataFolder(dataPath, out_)) {
    std::fprintf(stderr,
                 "havrelo floor export-ply: %s is in the home's own folder; choose a place "
                 "outside %s\n",
                 out_.c_str(), HomeFileManager::HomeFilePath(dataPath).parent_path().c_str());
    return 1;
  }
  const std::optional<HomeData> home = ReadHome(dataPath, "export-ply");
  if (!home) return 1;
  // An id given with --floor takes precedence over the last-used one. That remembered id may
  // belong to a floor this home does not have, which the search below reports.
  const std::string id = floorId_.empty() ? LastUsedFloorId() : floorId_;
  if (id.empty()) {
    std::fprintf(stderr,
                 "havrelo floor export-ply: no last-used floor; choose one with --floor "
                 "ID (see havrelo floor list)\n");
    return 1;
  }
  const FloorData* floor = nullptr;
  for (const FloorData& f : home->Floors)
    if (f.UniqueGuid && *f.UniqueGuid == id) {
      floor = &f;
      break;
    }
  if (floor == nullptr) {
    std::fprintf(stderr,
                 "havrelo floor export-ply: no floor with id '%s' (see havrelo floor "
                 "list)\n",
                 Printable(id).c_str());
    return 1;
  }
  if (!floor->MeshPointsFile || floor->MeshPointsFile->empty()) {
    std::fprintf(stderr, "havrelo floor export-ply: floor '%s' has no saved points\n",
                 Printable(floor->FloorName).c_str());
    return 1;
  }
  std::vector<PlyPoint> points;
  // One set serves both files, and the order matters: a density point at (1.001, 0, 2) is dropped
  // when a regular point at (1, 0, 2) was read first, because both have the key (100, 0, 200).
  SeenPositions seen;
  if (!ReadPoints(dataPath, floor->MeshPointsFile, points, seen)) return 1;
  // Taken between the two reads to split the total later: 1200 points here and 1500 at the end are
  // reported as 1200 regular and 300 density. These numbers leave out repeated and malformed
  // points, so they can be lower than the counts in the floor list.
  const size_t regular = points.size();
  if (!ReadPoints(dataPath, floor->MeshDensityPointsFile, points, seen)) return 1;
  const std::string comment = "havrelo floor " + Printable(floor->FloorName) + " " + id;
  const absl::Status written = PlyWriter::Write(
      out_, points, ascii_ ? PlyWriter::Encoding::Ascii : PlyWriter::Encoding::BinaryLittleEndian,
      comment);
  if (!written.ok()) {
    std::fprintf(stderr, "havrelo floor export-ply: cannot write %s: %s\n", out_.c_str(),
                 std::string(written.message()).c_str());
    return 1;
  }
  std::printf("%s: %zu points (%zu regular, %zu density) of floor %s\n", out_.c_str(),
              points.size(), regular, points.size() - regular, Printable(floor->FloorName).c_str());
  return 0;
}

}  // namespace havrelo
