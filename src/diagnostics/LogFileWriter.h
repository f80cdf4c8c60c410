#pragma once
// The log file's writer: whole entries from any thread, appended in arrival order by one writer
// thread, so a logging thread never waits for the disk or for another thread's write.
//
// The file is capped: past `maxBytes` it is rewritten as its start (the start line and the first
// entries, up to `headBytes`), one entry saying how much was left out, and the newest entries
// (about half the cap). A failed write is counted, never thrown or logged through the host log
// (which would come back here). Flush() returns once everything appended before it is in the
// file. Thread-safe.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "absl/status/status.h"
#include "engine/core/Mutex.h"

namespace havrelo {

class LogFileWriter {
 public:
  struct Limits {
    uint64_t maxBytes = uint64_t{16} << 20;
    uint64_t headBytes = uint64_t{1} << 20;
    // One entry longer than this keeps its start and says it was cut.
    size_t maxEntryBytes = size_t{256} << 10;
    // The whole entry (with its line feed) that says `text`, for the cut notices.
    std::function<std::string(std::string_view text)> noticeEntry;
  };

  LogFileWriter() = default;
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  // Creates the file anew (UTF-8 byte-order mark, then `firstLine` and a line feed) and starts
  // the writer thread. An error naming the file when it cannot be created.
  absl::Status Create(const std::filesystem::path& path, std::string_view firstLine, Limits limits);
  // Opens the file for appending beside another process that writes it (a command beside a
  // running app): nothing is truncated, a new file gets the byte-order mark, and `firstLine`
  // follows what is there. This writer never rewrites the file for the cap, which stays with
  // the process that created it; past twice the cap its entries are dropped (and counted).
  absl::Status OpenShared(const std::filesystem::path& path, std::string_view firstLine,
                          Limits limits);
  // `entry` must end with its line feed. Does nothing before Create or after Close.
  void Append(std::string entry);
  void Flush();
  void Close();

  uint64_t failedWrites() const { return failedWrites_.load(std::memory_order_relaxed); }
  const std::filesystem::path& path() const { return path_; }

  // Writes what is still queued, from a fatal-signal handler: async-signal-safe, best effort.
  static void FlushFromSignalHandler();

 private:
  absl::Status Open(const std::filesystem::path& path, std::string_view firstLine, Limits limits,
                    bool shared);
  void WriterLoop();
  void Drain();
  absl::Status Rotate(uint64_t incoming) ABSL_EXCLUSIVE_LOCKS_REQUIRED(ioMutex_);
  absl::Status RotateLocked(uint64_t incoming) ABSL_EXCLUSIVE_LOCKS_REQUIRED(ioMutex_);
  bool Replaced(int fd) const;
  void ReopenIfReplaced();
  void LockPending();
  void UnlockPending() { pendingLock_.clear(std::memory_order_release); }

  std::filesystem::path path_;
  Limits limits_;
  size_t maxPending_ = 0;
  uint64_t boundarySpacing_ = 0;
  std::atomic<int> fd_{-1};
  std::atomic<bool> open_{false};

  // Entries not yet written, guarded by a spin lock that the signal handler can try.
  std::atomic_flag pendingLock_;
  std::string pending_;
  std::atomic<uint64_t> appended_{0};

  // Held by whoever writes to the file: the writer thread, Flush, Close.
  engine::Mutex ioMutex_;
  uint64_t size_ ABSL_GUARDED_BY(ioMutex_) = 0;
  uint64_t headEnd_ ABSL_GUARDED_BY(ioMutex_) = 0;
  // Entry boundaries seen, about 64 KiB apart.
  std::deque<uint64_t> boundaries_ ABSL_GUARDED_BY(ioMutex_);
  uint64_t dropped_ ABSL_GUARDED_BY(ioMutex_) = 0;

  bool shared_ = false;
  std::atomic<bool> stop_{false};
  std::thread writer_;
  std::atomic<uint64_t> failedWrites_{0};
};

}  // namespace havrelo
