#pragma once
// Writes a file so that a reader only ever sees the old whole file or the new whole file: the
// bytes go to a temporary file in the same folder, which is flushed to disk and then renamed over
// the target. A writer that is destroyed without Commit removes its temporary file.
// Failures throw std::system_error naming the path. Not thread-safe; one writer per file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class AtomicFileWriter {
 public:
  // `durable`: flush file and folder to the disk before and after the rename, so the new file
  // also survives a power cut. Without it the replacement is still atomic for other processes.
  // `mode` is the permission of the new file; the default keeps it to the user.
  explicit AtomicFileWriter(std::filesystem::path target, bool durable = true,
                            unsigned mode = 0600);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(const void* data, size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Makes the written bytes the content of the target. Call once.
  void Commit();

  static void WriteFile(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                        bool durable = true, unsigned mode = 0600);
  // The whole content of a file; throws std::system_error when it cannot be read or is larger
  // than maxBytes.
  static std::vector<uint8_t> ReadFile(const std::filesystem::path& path, size_t maxBytes);
  // Removes the temporary files that writers of processes no longer running left in `folder`
  // (a crash between create and rename). Best effort; never throws.
  static void RemoveStaleTemporaries(const std::filesystem::path& folder);

 private:
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool durable_;
  int fd_ = -1;
};

}  // namespace engine
