#pragma once
// Password-protected zip archives of a folder, on libzip.
//
// Pack writes one entry per regular file of the folder and its subfolders (no folder entries; a
// folder's own files in the order the file system lists them, then its subfolders), named by the
// path relative to the folder with "/" separators, each with its size and last-write time,
// Deflate level 3 and traditional PKWARE encryption (or WinZip AES-256 on request). The archive
// is written to a temporary file and renamed into place, so a failed pack leaves an older archive
// whole.
//
// Unpack reads an archive into an empty folder and refuses the whole archive, before writing
// anything, when an entry could land outside it or is not a plain file or folder: names with ".."
// or "." parts, absolute names, backslashes, drive letters, control characters, symbolic links,
// duplicate names; and when the entry count or the unpacked size pass the limits or the free space
// of the target's disk. Every entry is checked while it is written (password, CRC, size), and
// any failure stops with the reason; the caller discards the folder.
//
// Failures are a Status whose message says why for a person (never the password); a progress
// callback that says stop ends either with absl::StatusCode::kCancelled.
// Thread-safe: calls share nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "absl/status/statusor.h"

namespace engine {

enum class ZipEncryption { ZipCrypto, Aes256 };

struct ZipPackOptions {
  std::string password;
  ZipEncryption encryption = ZipEncryption::ZipCrypto;
  int compressionLevel = 3;
  // Entries whose content comes from memory instead of the file of that name (which need not
  // exist); written at the place the file has, or after the folder's own files when it has none.
  std::map<std::string, std::string> contentOverrides;
  // Fraction done, 0..1; returning false cancels.
  std::function<bool(double)> progress;
};

struct ZipUnpackLimits {
  uint64_t maxEntries = 100000;
  uint64_t maxTotalBytes = uint64_t{8} << 30;
  // Kept free on the target's disk after unpacking.
  uint64_t reserveBytes = uint64_t{64} << 20;
};

struct ZipCounts {
  uint64_t entries = 0;
  uint64_t bytes = 0;  // file bytes packed or unpacked
};
using ZipResult = absl::StatusOr<ZipCounts>;

class ZipArchiver {
 public:
  static ZipResult Pack(const std::filesystem::path& folder, const std::filesystem::path& archive,
                        const ZipPackOptions& options);

  // `target` must exist and be empty. `progress` as in ZipPackOptions.
  static ZipResult Unpack(const std::filesystem::path& archive, const std::filesystem::path& target,
                          const std::string& password, const ZipUnpackLimits& limits = {},
                          const std::function<bool(double)>& progress = {});

  // Whether an entry name is one Unpack would write (relative, "/"-separated, no "." or ".."
  // parts, no backslash, drive letter or control character). A trailing "/" marks a folder.
  static bool IsSafeEntryName(const std::string& name);

  static bool AesSupported();
};

}  // namespace engine
