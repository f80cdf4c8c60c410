// Any bytes as a mesh file of one kind (MESH_EXTENSION), parsed as the mesh-file child parses it:
// a home within the limits or a reason, never a crash, a hang or an allocation past the limits;
// a home that comes out passes through its record and back unchanged. For OBJ the input is the
// OBJ text, then (after a line "#mtl") the material library it names as "m.mtl".
//
// The parser is a library we do not own and cannot fix: what it does wrong in this process
// (crashes, hangs) the fuzz run collects, and then replays each such input with
// MESH_FUZZ_CONTAINED set, through the child process the program really uses, where the same
// input must end as a message.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "sim/HomeLoader.h"
#include "sim/HomeSerializer.h"
#include "sim/MeshFileReader.h"

namespace {

std::filesystem::path Folder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("havrelo-mesh-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void Write(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path file = Folder() / ("m" MESH_EXTENSION);
  if (std::string_view(MESH_EXTENSION) == ".obj") {
    const size_t split = input.find("#mtl\n");
    Write(Folder() / "m.mtl", split == std::string_view::npos ? "" : input.substr(split + 5));
    input = input.substr(0, split);
  }
  Write(file, input);
  // Small limits: the fuzzer's inputs are small, and the limits are what is under test.
  sim::MeshFileLimits limits;
  limits.maxVertices = 1'000'000;
  limits.maxTriangles = 1'000'000;
  limits.maxTextureBytes = 64u << 20;
  std::string error;
  if (std::getenv("MESH_FUZZ_CONTAINED") != nullptr) {
    limits.maxSeconds = 10.0;
    const std::unique_ptr<sim::Home> home = sim::MeshFileReader::Read(file.string(), limits, error);
    if (!home && error.find(": not a mesh file this program can read: ") == std::string::npos)
      std::abort();
    return 0;
  }
  std::vector<std::string> warnings;
  std::unique_ptr<sim::Home> home =
      sim::HomeLoader::Parse(file.string(), limits, {}, warnings, error);
  if (!home) return 0;
  if (!sim::MeshFileReader::CheckLimits(*home, limits).empty()) return 0;
  const std::vector<uint8_t> bytes = sim::HomeSerializer::Encode(*home);
  const std::unique_ptr<sim::Home> back = sim::HomeSerializer::Decode(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits);
  if (sim::HomeSerializer::Encode(*back) != bytes) std::abort();
  return 0;
}
