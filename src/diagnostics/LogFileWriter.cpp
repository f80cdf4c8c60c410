#include "diagnostics/LogFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "engine/platform/AtomicFileWriter.h"
#include "engine/platform/WriteFully.h"

namespace havrelo {
namespace {

namespace fs = std::filesystem;
using engine::ErrnoStatus;

// Entry boundaries are remembered about this far apart (or a 64th of the cap when smaller), so
// the part kept when the cap is reached starts at a whole entry.
constexpr uint64_t kBoundarySpacing = 64 << 10;
// Past this much queued text the appending thread writes it out itself, so a stalled disk slows
// logging down instead of filling memory.
// Also at most a sixteenth of the cap, so that one write never outgrows what the cap keeps.
constexpr size_t kMaxPending = size_t{4} << 20;

// A signal handler receives no object, so FlushFromSignalHandler finds the writer through this
// pointer; the latest Create wins.
std::atomic<LogFileWriter*> g_active{nullptr};

absl::StatusOr<std::string> ReadRange(int fd, uint64_t from, uint64_t to) {
  std::string out(static_cast<size_t>(to - from), '\0');
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(from + done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return ErrnoStatus(errno, "reading the log file");
    }
    done += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace

LogFileWriter::~LogFileWriter() { Close(); }

absl::Status LogFileWriter::Create(const fs::path& path, std::string_view firstLine,
                                  Limits limits) {
  return Open(path, firstLine, std::move(limits), false);
}

absl::Status LogFileWriter::OpenShared(const fs::path& path, std::string_view firstLine,
                                      Limits limits) {
  return Open(path, firstLine, std::move(limits), true);
}

absl::Status LogFileWriter::Open(const fs::path& path, std::string_view firstLine, Limits limits,
                         bool shared) {
  Close();
  shared_ = shared;
  path_ = path;
  limits_ = std::move(limits);
  limits_.headBytes = std::min(limits_.headBytes, limits_.maxBytes / 4);
  limits_.maxEntryBytes = std::min<size_t>(limits_.maxEntryBytes, limits_.maxBytes / 8);
  maxPending_ = std::min<size_t>(kMaxPending, limits_.maxBytes / 16);
  boundarySpacing_ = std::min<uint64_t>(kBoundarySpacing, limits_.maxBytes / 64);
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | (shared ? 0 : O_TRUNC), 0600);
  if (fd < 0) return ErrnoStatus(errno, "creating " + path.string());
  struct stat st {};
  const uint64_t existing = shared && ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  std::string start = existing == 0 ? "\xEF\xBB\xBF" : "";
  start += firstLine;
  start += '\n';
  if (!engine::WriteFully(fd, start.data(), start.size())) {
    const int e = errno;
    ::close(fd);
    return ErrnoStatus(e, "writing " + path.string());
  }
  {
    engine::MutexLock lock(ioMutex_);
    size_ = headEnd_ = existing + start.size();
    boundaries_.clear();
    dropped_ = 0;
  }
  fd_.store(fd);
  stop_.store(false);
  open_.store(true);
  writer_ = std::thread([this] { WriterLoop(); });
  g_active.store(this);
  return absl::OkStatus();
}

// A spin lock rather than a mutex, because the signal handler must be able to try it without
// blocking. Hold it only for short work on pending_.
void LogFileWriter::LockPending() {
  int spins = 0;
  while (pendingLock_.test_and_set(std::memory_order_acquire))
    if (++spins > 64) std::this_thread::yield();
}

void LogFileWriter::Append(std::string entry) {
  if (!open_.load(std::memory_order_acquire)) return;
  if (entry.size() > limits_.maxEntryBytes) {
    entry.resize(limits_.maxEntryBytes);
    entry += "\n [entry cut at " + std::to_string(limits_.maxEntryBytes) + " bytes]\n";
  }
  LockPending();
  pending_ += entry;
  const size_t queued = pending_.size();
  UnlockPending();
  appended_.fetch_add(1, std::memory_order_release);
  appended_.notify_one();
  // The queue lock is already released here; Drain takes it again and would spin forever
  // otherwise.
  if (queued > maxPending_) Drain();
}

void LogFileWriter::Flush() {
  if (open_.load(std::memory_order_acquire)) Drain();
}

void LogFileWriter::WriterLoop() {
  uint64_t seen = 0;
  while (!stop_.load(std::memory_order_acquire)) {
    // The counter is read before draining, so an entry appended during the drain changes it and
    // causes another pass instead of being slept through.
    const uint64_t now = appended_.load(std::memory_order_acquire);
    if (now == seen) {
      appended_.wait(seen, std::memory_order_acquire);
      continue;
    }
    seen = now;
    Drain();
  }
}

void LogFileWriter::Drain() {
  engine::MutexLock io(ioMutex_);
  std::string chunk;
  LockPending();
  chunk.swap(pending_);
  UnlockPending();
  if (chunk.empty()) return;
  const int fd = fd_.load();
  if (fd < 0) return;
  // A shared writer holds the file's lock while it appends, so the owner's cap rewrite (which
  // holds it too) never loses its entries; once the owner has replaced the file, it appends to
  // the new one.
  struct SharedLock {
    int fd = -1;
    ~SharedLock() {
      if (fd >= 0) ::flock(fd, LOCK_UN);
    }
  } sharedLock;
  for (int attempt = 0; shared_ && attempt < 3; ++attempt) {
    ReopenIfReplaced();
    const int f = fd_.load();
    ::flock(f, LOCK_SH);
    if (!Replaced(f)) {
      sharedLock.fd = f;
      break;
    }
    ::flock(f, LOCK_UN);  // replaced while this waited for the lock
  }
  // Another process may append too (a command beside the app): the file's end is the truth.
  if (struct stat st{}; ::fstat(fd_.load(), &st) == 0)
    size_ = std::max<uint64_t>(size_, static_cast<uint64_t>(st.st_size));
  if (shared_ && size_ + chunk.size() > 2 * limits_.maxBytes) {
    failedWrites_.fetch_add(1);
    return;
  }
  if (!shared_ && size_ + chunk.size() > limits_.maxBytes) {
    absl::Status rotated;
    try {
      rotated = Rotate(chunk.size());
    } catch (const std::exception& e) {  // no memory for the copies
      rotated = absl::ResourceExhaustedError(e.what());
    }
    // The cap could not be kept this time; the entries still go in.
    if (!rotated.ok() && failedWrites_.fetch_add(1) == 0)
      std::fprintf(stderr, "Log file: cannot shorten %s: %s\n", path_.c_str(),
                   std::string(rotated.message()).c_str());
  }
  if (!engine::WriteFully(fd_.load(), chunk.data(), chunk.size())) {
    if (failedWrites_.fetch_add(1) == 0)
      std::fprintf(stderr, "Log file: cannot append to %s: %s\n", path_.c_str(),
                   std::strerror(errno));
    return;
  }
  size_ += chunk.size();
  if (size_ <= limits_.headBytes) headEnd_ = size_;
  if (boundaries_.empty() || size_ - boundaries_.back() >= boundarySpacing_)
    boundaries_.push_back(size_);
}

bool LogFileWriter::Replaced(int fd) const {
  struct stat open {
  }, named{};
  if (::fstat(fd, &open) != 0 || ::stat(path_.c_str(), &named) != 0) return false;
  return open.st_ino != named.st_ino || open.st_dev != named.st_dev;
}

void LogFileWriter::ReopenIfReplaced() {
  const int fd = fd_.load();
  if (!Replaced(fd)) return;
  const int reopened = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (reopened < 0) return;
  fd_.store(reopened);
  ::close(fd);
}

absl::Status LogFileWriter::Rotate(uint64_t incoming) {
  // Commands appending beside this run wait while the file is rewritten; closing the old file
  // at the end lets them go on, to the new one.
  const int lockedFd = fd_.load();
  ::flock(lockedFd, LOCK_EX);
  struct Unlock {
    const LogFileWriter& self;
    int fd;
    ~Unlock() {
      if (self.fd_.load() == fd) ::flock(fd, LOCK_UN);
    }
  } unlock{*this, lockedFd};
  if (struct stat st{}; ::fstat(lockedFd, &st) == 0)
    size_ = std::max<uint64_t>(size_, static_cast<uint64_t>(st.st_size));
  return RotateLocked(incoming);
}

absl::Status LogFileWriter::RotateLocked(uint64_t incoming) {
  const uint64_t keep = limits_.maxBytes / 2 > incoming ? limits_.maxBytes / 2 - incoming : 0;
  uint64_t tailStart = size_;
  for (uint64_t b : boundaries_)
    if (b >= headEnd_ && size_ - b <= keep) {
      tailStart = b;
      break;
    }
  const int fd = fd_.load();
  const absl::StatusOr<std::string> headRead = ReadRange(fd, 0, headEnd_);
  if (!headRead.ok()) return headRead.status();
  const absl::StatusOr<std::string> tailRead = ReadRange(fd, tailStart, size_);
  if (!tailRead.ok()) return tailRead.status();
  const std::string& head = *headRead;
  const std::string& tail = *tailRead;
  dropped_ += tailStart - headEnd_;
  const std::string notice =
      limits_.noticeEntry
          ? limits_.noticeEntry("The log file passed " + std::to_string(limits_.maxBytes >> 20) +
                                " MiB: " + std::to_string(dropped_) +
                                " bytes of older entries were left out here")
          : std::string();
  absl::StatusOr<engine::AtomicFileWriter> out = engine::AtomicFileWriter::Open(path_, false);
  if (!out.ok()) return out.status();
  for (const std::string* part : {&head, &notice, &tail})
    if (absl::Status s = out->Write(*part); !s.ok()) return s;
  if (absl::Status s = out->Commit(); !s.ok()) return s;
  const int reopened = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (reopened < 0) return ErrnoStatus(errno, "reopening the log");
  fd_.store(reopened);
  ::close(fd);
  std::deque<uint64_t> moved;
  for (uint64_t b : boundaries_)
    if (b >= tailStart) moved.push_back(head.size() + notice.size() + (b - tailStart));
  boundaries_.swap(moved);
  size_ = head.size() + notice.size() + tail.size();
  return absl::OkStatus();
}

void LogFileWriter::Close() {
  if (!open_.exchange(false)) return;
  LogFileWriter* self = this;
  g_active.compare_exchange_strong(self, nullptr);
  stop_.store(true, std::memory_order_release);
  appended_.fetch_add(1, std::memory_order_release);
  appended_.notify_all();
  if (writer_.joinable()) writer_.join();
  Drain();
  engine::MutexLock io(ioMutex_);
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

void LogFileWriter::FlushFromSignalHandler() {
  LogFileWriter* w = g_active.load();
  if (w == nullptr) return;
  // Whoever holds the lock may be the thread that crashed: try a little, never wait for it.
  for (int i = 0; i < 1000; ++i) {
    // Gives up after 1000 tries, leaving the queue unwritten. It skips ioMutex_ and the size
    // bookkeeping, as the process is expected to end.
    if (!w->pendingLock_.test_and_set(std::memory_order_acquire)) {
      const int fd = w->fd_.load();
      if (fd >= 0) engine::WriteFully(fd, w->pending_.data(), w->pending_.size());
      w->pending_.clear();  // keeps its memory: no allocation here
      w->UnlockPending();
      return;
    }
  }
}

}  // namespace havrelo
