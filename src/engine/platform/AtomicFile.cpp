#include "engine/platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace engine {
namespace {
std::string Errno(const char* what, const std::filesystem::path& p) {
  return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}
}  // namespace

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                         std::string* error, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path temp =
      dir / ("." + target.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
             std::to_string(counter.fetch_add(1)));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    if (error) *error = Errno("cannot create", temp);
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0;
  const char* p = data.data();
  size_t left = data.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (!ok && error) *error = Errno("cannot write", temp);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    if (error) *error = Errno("cannot flush", temp);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    if (error) *error = Errno("cannot close", temp);
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    if (error) *error = Errno("cannot rename onto", target);
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& out, size_t maxBytes,
                   std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + file.string();
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<unsigned long long>(size) > maxBytes) {
    if (error) *error = "file too large or unreadable: " + file.string();
    return false;
  }
  in.seekg(0, std::ios::beg);
  out.resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(out.data(), size)) {
    if (error) *error = "cannot read " + file.string();
    return false;
  }
  return true;
}

}  // namespace engine
