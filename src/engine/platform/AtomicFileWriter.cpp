/*
 * Replaces a file as a whole by writing a temporary beside it and renaming that over the target.
 * Open creates the temporary, Write appends to it and Commit closes and renames it; a writer
 * destroyed before Commit removes its temporary. The descriptor carries the state: -1 means
 * committed, failed or moved from, and Write and Commit then refuse to run. The remaining
 * functions read whole files and clear temporaries left by processes that have ended.
 */
#include "engine/platform/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace engine {

absl::Status ErrnoStatus(int error, const std::string& what) {
  return absl::Status(absl::ErrnoToStatusCode(error),
                      what + ": " + std::generic_category().message(error));
}

namespace {

// "<what> <path>: <the system's reason>".
absl::Status ErrnoStatus(int error, const std::string& what, const std::filesystem::path& path) {
  // The qualification is needed: the overload in this unnamed namespace hides the two-argument one
  // outside it.
  return engine::ErrnoStatus(error, what + " " + path.string());
}

absl::Status Errno(const std::string& what, const std::filesystem::path& path) {
  return ErrnoStatus(errno, what, path);
}

absl::Status SyncFolder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Errno("cannot open folder", folder);
  const int rc = ::fsync(fd);
  // Saved because close may overwrite errno.
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return ErrnoStatus(saved, "cannot flush folder", folder);
  return absl::OkStatus();
}

}  // namespace

absl::StatusOr<AtomicFileWriter> AtomicFileWriter::Open(std::filesystem::path target, bool durable,
                                                        unsigned mode) {
  static std::atomic<uint64_t> counter{0};
  // The temporary sits in the target's folder, since rename cannot cross file systems. Process id
  // and counter keep names apart between processes and between writers, as in
  // "save.json.tmp-4321-0", and O_EXCL refuses a name already in use.
  std::filesystem::path temporary = target;
  temporary += std::string(".tmp-") + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Errno("cannot create", temporary);
  // The umask must not widen or narrow what the caller asked for.
  ::fchmod(fd, mode);
  return AtomicFileWriter(std::move(target), std::move(temporary), durable, fd);
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary,
                                   bool durable, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), durable_(durable), fd_(fd) {}

// Taking the descriptor leaves -1 behind, so the moved-from writer's destructor does not delete
// the temporary now owned here.
AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      durable_(other.durable_),
      fd_(std::exchange(other.fd_, -1)) {}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
  }
}

absl::Status AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0) return absl::FailedPreconditionError("AtomicFileWriter::Write after Commit");
  const auto* p = static_cast<const char*>(data);
  // write may accept only part of the data: if it takes 4 of 10 bytes, the next round starts at
  // the fifth with 6 left. An interrupted call is retried; another error discards the temporary
  // and ends the writer.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      const absl::Status failed = Errno("cannot write", temporary_);
      Discard();
      return failed;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return absl::OkStatus();
}

absl::Status AtomicFileWriter::Commit() {
  if (fd_ < 0) return absl::FailedPreconditionError("AtomicFileWriter::Commit twice");
  // The data must reach the disk before the rename, or a power loss could leave the new name on
  // incomplete contents.
  if (durable_ && ::fsync(fd_) != 0) {
    const absl::Status failed = Errno("cannot flush", temporary_);
    Discard();
    return failed;
  }
  if (::close(fd_) != 0) {
    const absl::Status failed = Errno("cannot close", temporary_);
    // Cleared by hand instead of through Discard, which would close the descriptor a second time.
    fd_ = -1;
    ::unlink(temporary_.c_str());
    return failed;
  }
  fd_ = -1;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary_.c_str());
    return ErrnoStatus(saved, "cannot replace", target_);
  }
  // The rename is a change to the folder, so a durable commit flushes that too.
  if (durable_) return SyncFolder(target_.parent_path());
  return absl::OkStatus();
}

absl::Status AtomicFileWriter::WriteFile(const std::filesystem::path& target,
                                         std::span<const uint8_t> bytes, bool durable,
                                         unsigned mode) {
  absl::StatusOr<AtomicFileWriter> w = Open(target, durable, mode);
  if (!w.ok()) return w.status();
  if (absl::Status s = w->Write(bytes.data(), bytes.size()); !s.ok()) return s;
  return w->Commit();
}

// Deletes temporaries whose creating process no longer exists. For "a.tmp-123-4" the parser reads
// pid 123 and requires the dash after it; names of another shape are left alone, as are this
// process's own files, which may still be in use.
void AtomicFileWriter::RemoveStaleTemporaries(const std::filesystem::path& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t at = name.rfind(".tmp-");
    if (at == std::string::npos) continue;
    // "<name>.tmp-<pid>-<n>"
    const char* p = name.c_str() + at + 5;
    char* endPid = nullptr;
    const long pid = std::strtol(p, &endPid, 10);
    if (endPid == p || *endPid != '-' || pid <= 0) continue;
    if (pid == ::getpid()) continue;
    // Signal 0 only tests for existence. A failure other than ESRCH, such as EPERM for another
    // user's process, counts as running.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

absl::StatusOr<std::vector<uint8_t>> AtomicFileWriter::ReadFile(const std::filesystem::path& path,
                                                                size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno("cannot open", path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Inspects the open descriptor, not the path, so the checks hold for the very file that is read.
  // Opening a folder read-only succeeds, hence the type check.
  if (::fstat(fd, &st) != 0) return Errno("cannot inspect", path);
  if (!S_ISREG(st.st_mode)) return ErrnoStatus(EISDIR, "not a regular file:", path);
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    return ErrnoStatus(EFBIG, "file too large:", path);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errno("cannot read", path);
    }
    if (n == 0) break;  // shrank while reading: what was there is what we have
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

absl::Status WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                 unsigned mode) {
  std::error_code ec;
  // The error code is not examined here: if the folder is still missing, Open fails and reports
  // the reason.
  if (!target.parent_path().empty()) std::filesystem::create_directories(target.parent_path(), ec);
  return AtomicFileWriter::WriteFile(
      target, {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, true, mode);
}

absl::StatusOr<std::string> ReadWholeFile(const std::filesystem::path& file, size_t maxBytes) {
  absl::StatusOr<std::vector<uint8_t>> bytes = AtomicFileWriter::ReadFile(file, maxBytes);
  if (!bytes.ok()) return bytes.status();
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace engine
