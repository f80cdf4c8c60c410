// Any bytes as an archive to import: unpacked within the folder and its limits, or refused with a
// reason, never a crash, a file outside the folder, a link, or more bytes than the limits allow.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "../OutcomeCounters.h"
#include "../capture/FuzzFolder.h"
#include "engine/platform/ZipArchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path archive = capfuzz::ScratchFolder() / "in.zip";
  static const fs::path target = capfuzz::ScratchFolder() / "out";
  capfuzz::Put(archive, std::string_view(reinterpret_cast<const char*>(data), size));
  std::error_code ec;
  fs::remove_all(target, ec);
  if (!fs::create_directory(target, ec)) std::abort();
  engine::ZipUnpackLimits limits;
  limits.maxEntries = 64;
  limits.maxTotalBytes = 1 << 20;
  limits.reserveBytes = 0;
  const engine::ZipResult r =
      engine::ZipArchiver::Unpack(archive, target, "Havrelo-HomeData", limits);
  uint64_t files = 0, bytes = 0;
  for (auto it = fs::recursive_directory_iterator(target, ec); it != fs::end(it);
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (fs::is_symlink(st) || (!fs::is_regular_file(st) && !fs::is_directory(st))) std::abort();
    if (fs::is_regular_file(st)) {
      ++files;
      bytes += fs::file_size(it->path(), ec);
    }
  }
  if (ec) std::abort();
  // Nothing beside the two files of this process's folder.
  for (const fs::directory_entry& e : fs::directory_iterator(capfuzz::ScratchFolder(), ec))
    if (e.path() != archive && e.path() != target) std::abort();
  if (bytes > limits.maxTotalBytes || files > limits.maxEntries) std::abort();
  if (!r.ok()) {
    if (r.status().message().empty()) std::abort();
    CountOutcome(std::string(r.status().message()));
  } else {
    if (r->entries > limits.maxEntries) std::abort();
    CountOutcome("ok " + std::to_string(r->entries));
  }
  return 0;
}
