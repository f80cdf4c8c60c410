#pragma once
// `havrelo floor list` prints every floor of the home with its points and bounds;
// `havrelo floor export-ply` writes a floor's regular and density points as a PLY point cloud.
// Both only read the home: a missing or unreadable home file is reported, never replaced.

#include <string>

namespace CLI {
class App;
}

namespace havrelo {

class FloorCommand {
 public:
  // Adds the "floor" subcommand and its two commands to `cli`.
  explicit FloorCommand(CLI::App& cli);

  bool parsed() const;
  // Exit status: 0 on success, 1 when the home or a point file cannot be read or the output
  // cannot be written, with the reason on stderr.
  int Run() const;

 private:
  int List() const;
  int ExportPly() const;

  CLI::App* list_ = nullptr;
  CLI::App* export_ = nullptr;
  std::string dataDir_;
  std::string floorId_;
  std::string out_;
  bool ascii_ = false;
};

}  // namespace havrelo
