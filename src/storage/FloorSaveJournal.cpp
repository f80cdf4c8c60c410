/*
 * Turns a floor save's journal into a short text file and back, and uses such files to complete
 * saves that were cut short. Write puts out ten lines in a fixed order and Read accepts just that
 * order, so the two must change together. RollForwardFiles moves the staged point files of each
 * whole journal into place, and ApplyTo carries the recorded values into a floor. RemoveStaged
 * goes by suffix alone and must run after the roll-forward, or it would delete files a journal
 * still needs.
 */
#include "storage/FloorSaveJournal.h"

#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/platform/AtomicFileWriter.h"

namespace havrelo {

namespace fs = std::filesystem;

namespace {

// Read compares this whole line, so changing it whenever the line layout changes makes journals in
// the other layout count as not whole.
constexpr std::string_view kMagic = "havrelo-floor-save 1";

// Floats as their bit patterns, so infinities and the largest float come back exactly.
void PutVector(std::ostringstream& out, const char* key, const Vector3Serializer& v) {
  // The longest line, boundsMin with its three numbers, is 37 characters, so 64 leaves room. A 1.0
  // is written as 3f800000 and minus infinity as ff800000.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %08x %08x %08x\n", key, std::bit_cast<uint32_t>(v.x),
                std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z));
  out << buf;
}

bool GetVector(const std::string& line, const char* key, Vector3Serializer& v) {
  const std::string prefix = std::string(key) + " ";
  if (line.rfind(prefix, 0) != 0) return false;
  unsigned x = 0, y = 0, z = 0;
  if (std::sscanf(line.c_str() + prefix.size(), "%8x %8x %8x", &x, &y, &z) != 3) return false;
  v = {std::bit_cast<float>(static_cast<uint32_t>(x)),
       std::bit_cast<float>(static_cast<uint32_t>(y)),
       std::bit_cast<float>(static_cast<uint32_t>(z))};
  return true;
}

// The rest of the line is the word, which may not be empty. The file names are later joined to the
// folder, so a word with a slash or backslash, or a bare dot or double dot, fails and the whole
// journal with it.
bool GetWord(const std::string& line, const char* key, std::string& out) {
  const std::string prefix = std::string(key) + " ";
  if (line.rfind(prefix, 0) != 0 || line.size() == prefix.size()) return false;
  out = line.substr(prefix.size());
  return out.find_first_of("/\\") == std::string::npos && out != "." && out != "..";
}

bool EndsWith(const std::string& s, std::string_view suffix) {
  // The length test comes first because the subtraction would wrap around for a string shorter
  // than the suffix.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

fs::path FloorSaveJournal::Path(const fs::path& folder) const {
  return folder / (std::string(JournalPrefix) + guid + std::string(JournalSuffix));
}

fs::path FloorSaveJournal::StagingPath(const fs::path& folder, const std::string& name) {
  return folder / (name + std::string(StagingSuffix));
}

// Identity, number, name and devices stay as they are, and the guid is not compared, so the caller
// must pick the matching floor. Applying the same journal twice gives the same record.
void FloorSaveJournal::ApplyTo(FloorData& f) const {
  f.MeshPointsFile = regularName;
  f.MeshDensityPointsFile = densityName;
  f.LowestPositionedPoint = lowest;
  f.BoundsMin = boundsMin;
  f.BoundsMax = boundsMax;
  f.Center = center;
  f.NumberOfRegularPoints = numberOfRegularPoints;
  f.NumberOfDensityPoints = numberOfDensityPoints;
}

absl::Status FloorSaveJournal::Write(const fs::path& folder) const {
  std::ostringstream out;
  out << kMagic << "\n";
  out << "guid " << guid << "\n";
  out << "regular " << regularName << "\n";
  out << "density " << densityName << "\n";
  PutVector(out, "lowest", lowest);
  PutVector(out, "boundsMin", boundsMin);
  PutVector(out, "boundsMax", boundsMax);
  PutVector(out, "center", center);
  out << "counts " << numberOfRegularPoints << " " << numberOfDensityPoints << "\n";
  out << "end\n";
  const std::string text = out.str();
  return engine::AtomicFileWriter::WriteFile(
      Path(folder),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<FloorSaveJournal> FloorSaveJournal::Read(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::vector<std::string> lines;
  while (lines.size() < 16 && std::getline(in, line)) lines.push_back(line);
  if (lines.size() != 10 || lines[0] != kMagic || lines[9] != "end") return std::nullopt;
  FloorSaveJournal j;
  // Wider than the stored fields, so 2147483648 is seen as out of range instead of wrapping when
  // narrowed.
  long long regular = 0, density = 0;
  if (!GetWord(lines[1], "guid", j.guid) || !GetWord(lines[2], "regular", j.regularName) ||
      !GetWord(lines[3], "density", j.densityName) || !GetVector(lines[4], "lowest", j.lowest) ||
      !GetVector(lines[5], "boundsMin", j.boundsMin) ||
      !GetVector(lines[6], "boundsMax", j.boundsMax) || !GetVector(lines[7], "center", j.center) ||
      std::sscanf(lines[8].c_str(), "counts %lld %lld", &regular, &density) != 2 ||
      regular < INT32_MIN || regular > INT32_MAX || density < INT32_MIN || density > INT32_MAX)
    return std::nullopt;
  j.numberOfRegularPoints = static_cast<int32_t>(regular);
  j.numberOfDensityPoints = static_cast<int32_t>(density);
  return j;
}

std::vector<std::pair<fs::path, FloorSaveJournal>> FloorSaveJournal::RollForwardFiles(
    const fs::path& folder) {
  std::vector<std::pair<fs::path, FloorSaveJournal>> journals;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(JournalPrefix, 0) == 0 && EndsWith(name, JournalSuffix)) {
      if (auto j = Read(it->path())) {
        journals.emplace_back(it->path(), std::move(*j));
      } else {
        // Not whole: the save that wrote it never reached its commit point.
        fs::remove(it->path(), ec);
      }
    }
  }
  // Renaming waits until the listing is finished, so entries do not change under the iterator. If
  // a save stopped after its regular file was renamed, that staged name is gone and the density
  // file alone is moved.
  for (const auto& [file, j] : journals) {
    for (const std::string* name : {&j.regularName, &j.densityName}) {
      const fs::path from = StagingPath(folder, *name);
      if (fs::exists(from, ec)) fs::rename(from, folder / *name, ec);
    }
  }
  return journals;
}

void FloorSaveJournal::RemoveStaged(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> staged;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (EndsWith(it->path().filename().string(), StagingSuffix)) staged.push_back(it->path());
  for (const fs::path& f : staged) fs::remove(f, ec);
}

}  // namespace havrelo
