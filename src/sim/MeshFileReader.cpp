/*
 * Reads a mesh file by parsing it in a forked child, so that a crash, a hang or runaway memory use
 * ends the child and not the program. Read tests the path, forks, and collects the child's answer
 * through a pipe until end of file or the deadline. The child parses, applies CheckLimits and
 * writes either an encoded home or a reason. Read then reaps the child, looks at how it ended,
 * decodes the bytes with their own checks and builds the home. Each refusal in Read comes back as
 * null with the error set.
 */
#include "sim/MeshFileReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "engine/core/HostLog.h"
#include "sim/HomeLoader.h"
#include "sim/HomeSerializer.h"

#if defined(__SANITIZE_ADDRESS__)
#define HAVRELO_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HAVRELO_SIM_ASAN 1
#endif
#endif

namespace sim {
namespace {

namespace fs = std::filesystem;

// The child's answer: one status byte, then the home's bytes ('H') or the reason ('E').
constexpr char kHome = 'H';
constexpr char kError = 'E';

// A write to a pipe may take only part of the data, so this goes on from where the last one
// stopped. An interrupted write is repeated; no bytes at all counts as success.
bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Leaves by _exit, so that exit handlers and stdio buffers copied from the parent are not run or
// flushed a second time. A failed write gives exit code 3, which makes Read discard whatever part
// of the answer arrived.
[[noreturn]] void Answer(int fd, char status, const void* data, size_t size) {
  const bool ok = WriteAll(fd, &status, 1) && WriteAll(fd, data, size);
  ::_exit(ok ? 0 : 3);
}

// Runs in the forked child: only the parser, then _exit. Nothing here logs (the log's writer
// thread does not exist in the child).
[[noreturn]] void ParseInChild(int fd, const std::string& path, const MeshFileLimits& limits,
                               const MeshFileOptions& options) {
  // A crash of the parser is the child's end, not a crash report of the app.
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) ::signal(s, SIG_DFL);
#ifndef HAVRELO_SIM_ASAN
  // On top of what the forked copy already maps (the app may have reserved large ranges).
  uint64_t mapped = 0;
  // The first number in statm is the total mapped size in pages. With 2 GiB mapped already and the
  // default 6 GiB allowance the limit becomes 8 GiB; if the file cannot be read, the allowance
  // alone is the limit.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) == 1)
      mapped = pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    std::fclose(statm);
  }
  const rlimit memory{mapped + limits.maxMemoryBytes, mapped + limits.maxMemoryBytes};
  ::setrlimit(RLIMIT_AS, &memory);
#endif
  // Processor time, rounded up with a second to spare: 60.0 gives 61. A child that merely waits
  // uses none of it, and is ended by the parent's deadline instead.
  const auto seconds = static_cast<rlim_t>(std::ceil(limits.maxSeconds)) + 1;
  const rlimit cpu{seconds, seconds};
  ::setrlimit(RLIMIT_CPU, &cpu);
  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<Home> home;
  try {
    // Running into the address space limit shows up as a failed allocation, so bad_alloc is caught
    // ahead of std::exception, its base class, to give a clearer reason.
    home = HomeLoader::Parse(path, limits, options, warnings, error);
    // Tested here already, so a home past the limits is refused before it is encoded and sent.
    if (home) error = MeshFileReader::CheckLimits(*home, limits);
  } catch (const std::bad_alloc&) {
    error = "it needs more memory than a home's mesh may take";
  } catch (const std::exception& e) {
    error = e.what();
  }
  // A home that parsed but broke a limit has both a home and an error, and the error wins.
  if (!home || !error.empty()) Answer(fd, kError, error.data(), error.size());
  const std::vector<uint8_t> bytes = HomeSerializer::Encode(*home, warnings);
  Answer(fd, kHome, bytes.data(), bytes.size());
}

// Everything the child writes until it closes the pipe, within the deadline and `maxBytes`.
// False with `why` set otherwise.
bool ReadAnswer(int fd, std::chrono::steady_clock::time_point deadline, size_t maxBytes,
                std::string& out, std::string& why) {
  char buffer[1 << 16];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      why = "reading it took longer than the limit";
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits at most a second at a time; a wait that ends with nothing to read goes round again and
    // the time left is worked out anew.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("reading from its parser failed: ") + std::strerror(errno);
      return false;
    }
    // End of file comes once no process holds the write end open, which is why Read closes its own
    // copy before calling this.
    if (n == 0) return true;
    // Tested before appending, so the collected answer never grows past maxBytes.
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      why = "its home is larger than the limit";
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

std::string ExitText(int status) {
  if (WIFSIGNALED(status)) {
    const int s = WTERMSIG(status);
    // Either signal can mark the end of the processor time limit. The parent's own SIGKILL is not
    // reported from here, since Read returns its own reason first in that case.
    if (s == SIGXCPU || s == SIGKILL) return "reading it took longer than the limit";
    return std::string("the mesh parser crashed on it (") + ::strsignal(s) + ")";
  }
  if (WIFEXITED(status))
    return "the mesh parser stopped (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  return "the mesh parser stopped";
}

}  // namespace

// Returns an empty string when the home fits, otherwise the first limit it breaks.
std::string MeshFileReader::CheckLimits(const Home& home, const MeshFileLimits& limits) {
  if (home.vertices.size() > limits.maxVertices)
    return "it has " + std::to_string(home.vertices.size()) + " vertices, more than " +
           std::to_string(limits.maxVertices);
  if (home.triangleCount() > limits.maxTriangles)
    return "it has " + std::to_string(home.triangleCount()) + " triangles, more than " +
           std::to_string(limits.maxTriangles);
  size_t textureBytes = 0;
  for (const Texture& t : home.textures) textureBytes += t.rgb.size();
  if (textureBytes > limits.maxTextureBytes) return "its textures are too large";
  // Starts inside out, so the first finite vertex sets both corners. Vertices with a NaN or
  // infinite coordinate are left out; if no others exist the extent is minus infinity and passes.
  Vector3 lo(INFINITY), hi(-INFINITY);
  for (const Vector3& v : home.vertices) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
    lo = Vector3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
    hi = Vector3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
  }
  // The longest side decides: a home 10 m long but written in millimetres measures 10000 here and
  // is refused at the default 300.
  const float extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  if (extent > limits.maxExtentMetres) {
    // Any float: one from a hostile file does not fit an integer.
    char metres[32];
    std::snprintf(metres, sizeof metres, "%.6g", static_cast<double>(extent));
    return std::string("it spans ") + metres + " m, and a home spans at most " +
           std::to_string(static_cast<int>(limits.maxExtentMetres)) +
           " m (is it drawn in millimetres or centimetres? scale it to metres)";
  }
  return {};
}

std::unique_ptr<Home> MeshFileReader::Read(const std::string& path, const MeshFileLimits& limits,
                                           std::string& error) {
  return Read(path, limits, MeshFileOptions{}, error);
}

std::unique_ptr<Home> MeshFileReader::Read(const std::string& path, const MeshFileLimits& limits,
                                           const MeshFileOptions& options, std::string& error) {
  const std::string name = fs::path(path).filename().string();
  auto refuse = [&](const std::string& why) -> std::unique_ptr<Home> {
    error = name + ": not a mesh file this program can read: " + why;
    return nullptr;
  };
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return refuse("there is no such file");
  // Keeps out directories as well as pipes and devices, which could block the parser or never end.
  if (!fs::is_regular_file(status)) return refuse("it is not a file");
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return refuse("its size cannot be read: " + ec.message());
  if (size > limits.maxFileBytes)
    return refuse("it is " + std::to_string(size >> 20) + " MiB, more than the " +
                  std::to_string(limits.maxFileBytes >> 20) + " MiB a home's mesh may take");
  if (::access(path.c_str(), R_OK) != 0) return refuse(std::strerror(errno));

  int pipeFds[2];
  // Close-on-exec keeps the write end out of programs started meanwhile by other threads; one that
  // held it would delay the end of file. The forked child still has it, as it does not exec.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0)
    return refuse(std::string("no pipe: ") + std::strerror(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return refuse(std::string("no process to parse it in: ") + std::strerror(errno));
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    // Does not return, so everything below runs in the parent only.
    ParseInChild(pipeFds[1], path, limits, options);
  }
  ::close(pipeFds[1]);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limits.maxSeconds));
  // Counts are bounded by the limits, so is the record: vertices with colour and texture
  // coordinate, triangles with their material, the textures, and room for names and counts.
  const size_t maxBytes =
      limits.maxVertices * (sizeof(Vector3) + sizeof(Color32) + sizeof(Vector2)) +
      limits.maxTriangles * (3 * sizeof(uint32_t) + sizeof(uint16_t)) + limits.maxTextureBytes +
      (size_t{16} << 20);
  std::string answer, why;
  const bool whole = ReadAnswer(pipeFds[0], deadline, maxBytes, answer, why);
  ::close(pipeFds[0]);
  // The child may still be parsing, or blocked on a full pipe, and the wait below would then not
  // end.
  if (!whole) ::kill(child, SIGKILL);
  int exitStatus = 0;
  // Collects the child in every case, so that no zombie stays behind.
  while (::waitpid(child, &exitStatus, 0) < 0 && errno == EINTR) {
  }
  if (!whole) return refuse(why);
  // Bytes count only together with a normal exit of 0; a child that died halfway may have left a
  // truncated home.
  if (answer.empty() || !WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0)
    return refuse(ExitText(exitStatus));
  if (answer[0] == kError) return refuse(answer.substr(1));
  if (answer[0] != kHome) return refuse("its parser gave an answer that is not a home");
  std::unique_ptr<Home> home;
  std::vector<std::string> warnings;
  try {
    // Decode reads through a view into the answer, so the answer must stay alive until it returns.
    home = HomeSerializer::Decode(std::string_view(answer).substr(1), limits, &warnings);
  } catch (const std::exception& e) {
    return refuse(std::string("its parser gave a home that does not hold together: ") + e.what());
  }
  // The encoded copy can be over a gigabyte at the default limits, so it is given up before Build
  // does its work.
  answer.clear();
  answer.shrink_to_fit();
  for (const std::string& w : warnings) engine::HostLog::Warning(w);
  home->Build();
  return home;
}

}  // namespace sim
