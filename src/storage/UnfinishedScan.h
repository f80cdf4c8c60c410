#pragma once
// What a scan needs to finish its post-scan processing after the app was killed between the user's
// Done and the saved floor: the floor's guid, the ceiling cut, how many frame files it left and
// the scene meshes the frames' rays are cast against (the AR service does not keep them across a
// restart). Written once, durably, when Done starts the processing, into the frame store's folder
// beside the frame files; removed once the floor's points are saved.
//
// Any thread; one scan at a time writes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"

namespace havrelo {

struct UnfinishedScan {
  static constexpr std::string_view FileName = "UnfinishedScan";
  // Larger records (a scene of about 40 million triangles) are not read.
  static constexpr size_t MaxFileBytes = size_t{1} << 30;

  struct Mesh {
    std::string name;
    std::vector<engine::Vector3> vertices;  // world coordinates, metres
    std::vector<int32_t> triangles;         // three vertex indices per triangle
  };

  std::string floorGuid;
  float maxAcceptablePointHeight = 0.0f;
  int32_t frames = 0;
  float screenWidth = 0.0f;
  std::vector<Mesh> meshes;

  // `cachePath` is the frame store's `dataPath` (the temporary cache folder).
  static std::filesystem::path PathIn(const std::string& cachePath);
  // Throws std::system_error / std::runtime_error when it cannot be written.
  void Write(const std::string& cachePath) const;
  // Nullopt when there is no record; throws std::runtime_error naming what is wrong with one
  // that cannot be read.
  static std::optional<UnfinishedScan> Read(const std::string& cachePath);
  static void Remove(const std::string& cachePath);

  static std::vector<uint8_t> Encode(const UnfinishedScan& scan);
  static UnfinishedScan Decode(std::string_view bytes);
};

}  // namespace havrelo
