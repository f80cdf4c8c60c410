/*
 * Bytes are collected in a temporary file beside the target, and Commit renames it over the
 * target. The descriptor doubles as the state: while it is open the temporary file belongs to the
 * writer, and -1 means there is nothing left to clean up. The order is construct, Write any number
 * of times, then Commit once. Failures surface as exceptions built from errno.
 */
#include "engine/platform/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace engine {

namespace {

// Takes its reason from errno, so call it before anything else can change that value.
[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// A rename is a change to the folder, which flushing the file does not cover. An empty path, the
// parent of a bare file name, stands for the current folder.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot open folder", folder);
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) ThrowErrno("cannot flush folder", folder);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, bool durable, unsigned mode)
    : target_(std::move(target)), durable_(durable) {
  static std::atomic<uint64_t> counter{0};
  temporary_ = target_;
  // Appends to the file name rather than adding a path component: target a.json in process 41
  // first becomes a.json.tmp-41-0. Staying in the same folder keeps the rename within one file
  // system, and the counter separates writers in one process.
  temporary_ += std::string(".tmp-") + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  // O_EXCL makes an already existing temporary file an error instead of sharing it with another
  // writer.
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) ThrowErrno("cannot create", temporary_);
  // The umask must not widen or narrow what the caller asked for.
  ::fchmod(fd_, mode);
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
  }
}

void AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0) throw std::logic_error("AtomicFileWriter::Write after Commit");
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot write", temporary_);
    }
    // A write may take fewer bytes than asked: if 4 of 10 are accepted, the next round offers the
    // remaining 6.
    p += n;
    size -= static_cast<size_t>(n);
  }
}

void AtomicFileWriter::Commit() {
  if (fd_ < 0) throw std::logic_error("AtomicFileWriter::Commit twice");
  // Has to come before the rename, or a power cut could leave the new name on data that never
  // reached the disk. On failure the descriptor stays open, so the destructor removes the
  // temporary file.
  if (durable_ && ::fsync(fd_) != 0) ThrowErrno("cannot flush", temporary_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    ::unlink(temporary_.c_str());
    ThrowErrno("cannot close", temporary_);
  }
  // Cleared before the rename so that Discard cannot close a descriptor number that has since been
  // reused. A failed rename must therefore unlink the file itself.
  fd_ = -1;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    // The unlink may overwrite errno, and the exception should carry the reason of the rename.
    const int saved = errno;
    ::unlink(temporary_.c_str());
    errno = saved;
    ThrowErrno("cannot replace", target_);
  }
  if (durable_) SyncFolder(target_.parent_path());
}

void AtomicFileWriter::WriteFile(const std::filesystem::path& target,
                                 std::span<const uint8_t> bytes, bool durable, unsigned mode) {
  AtomicFileWriter w(target, durable, mode);
  w.Write(bytes.data(), bytes.size());
  w.Commit();
}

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
    // For a.json.tmp-41-0 the number parsed is 41 and parsing stops at the second dash. Names that
    // do not fit this pattern are left alone.
    if (endPid == p || *endPid != '-' || pid <= 0) continue;
    // Files of this process may belong to writers that are still at work.
    if (pid == ::getpid()) continue;
    // Signal 0 delivers nothing and only tests whether the process exists. A refusal for lack of
    // permission also means that it exists, so only ESRCH leads to removal.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

std::vector<uint8_t> AtomicFileWriter::ReadFile(const std::filesystem::path& path,
                                                size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot open", path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so type and size belong to the file being read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) ThrowErrno("cannot inspect", path);
  if (!S_ISREG(st.st_mode)) {
    // No system call failed here, so errno is set by hand for ThrowErrno to report.
    errno = EISDIR;
    ThrowErrno("not a regular file:", path);
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    errno = EFBIG;
    ThrowErrno("file too large:", path);
  }
  // The size is fixed at this point; bytes appended while reading are not picked up.
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read", path);
    }
    if (n == 0) break;  // shrank while reading: what was there is what we have
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace engine
