/*
 * Keeps one process-wide font path behind a mutex; setting an empty path restores the default, and
 * reading returns a copy.
 */
#include "engine/render/FontFile.h"

#include "absl/base/thread_annotations.h"
#include "engine/core/Mutex.h"

namespace engine {
namespace {

struct State {
  Mutex mutex;
  std::filesystem::path file ABSL_GUARDED_BY(mutex) = FontFile::kDefault;
};

State& state() {
  // Not deleted, so a call made during static destruction at exit still finds a live mutex.
  static State* s = new State();
  return *s;
}

}  // namespace

const char* const FontFile::kDefault = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void FontFile::Set(const std::filesystem::path& file) {
  State& s = state();
  MutexLock lock(s.mutex);
  s.file = file.empty() ? std::filesystem::path(kDefault) : file;
}

std::filesystem::path FontFile::Get() {
  State& s = state();
  MutexLock lock(s.mutex);
  return s.file;
}

}  // namespace engine
