#pragma once
// Writes a file so that a reader only ever sees the old whole file or the new whole file: the
// bytes go to a temporary file in the same folder, which is flushed to disk and then renamed over
// the target. A writer that is destroyed without Commit removes its temporary file.
// Failures are a Status whose message names the operation, the path and the system's reason
// ("cannot create <path>: Permission denied"); the old file is then untouched. New files are the
// user's alone unless the caller asks for kSharedFileMode. Not thread-safe; one writer per file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"

namespace engine {

// Data of the user's own (homes, settings, secrets, logs, crash reports, caches).
inline constexpr unsigned kPrivateFileMode = 0600;
// Files made for the user to hand on or open with other programs (screenshots, mesh exports).
inline constexpr unsigned kSharedFileMode = 0644;

class AtomicFileWriter {
 public:
  // `durable`: flush file and folder to the disk before and after the rename, so the new file
  // also survives a power cut. Without it the replacement is still atomic for other processes.
  // `mode` is the permission of the new file, whatever the umask.
  static absl::StatusOr<AtomicFileWriter> Open(std::filesystem::path target, bool durable = true,
                                               unsigned mode = kPrivateFileMode);
  ~AtomicFileWriter();
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  absl::Status Write(const void* data, size_t size);
  absl::Status Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Makes the written bytes the content of the target. Call once; after a failed Write the
  // temporary file is dropped instead.
  absl::Status Commit();

  static absl::Status WriteFile(const std::filesystem::path& target,
                                std::span<const uint8_t> bytes, bool durable = true,
                                unsigned mode = kPrivateFileMode);
  // The whole content of a file; an error when it cannot be read or is larger than maxBytes.
  static absl::StatusOr<std::vector<uint8_t>> ReadFile(const std::filesystem::path& path,
                                                       size_t maxBytes);
  // Removes the temporary files that writers of processes no longer running left in `folder`
  // (a crash between create and rename). Best effort.
  static void RemoveStaleTemporaries(const std::filesystem::path& folder);

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, bool durable,
                   int fd);
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool durable_;
  int fd_ = -1;
};

// Whole-file conveniences over AtomicFileWriter. WriteFileAtomically also creates the target's
// folder. Thread-safe for distinct targets.
absl::Status WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                 unsigned mode = kPrivateFileMode);
absl::StatusOr<std::string> ReadWholeFile(const std::filesystem::path& file,
                                          size_t maxBytes = size_t{1} << 30);

// "<what>: <the system's reason>", of the kind errno `error` stands for.
absl::Status ErrnoStatus(int error, const std::string& what);

}  // namespace engine
