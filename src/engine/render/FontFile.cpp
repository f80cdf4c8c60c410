#include "engine/render/FontFile.h"

#include <mutex>

namespace engine {
namespace {

struct State {
  std::mutex mutex;
  std::filesystem::path file = FontFile::kDefault;
};

State& state() {
  static State* s = new State();
  return *s;
}

}  // namespace

const char* const FontFile::kDefault = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void FontFile::Set(const std::filesystem::path& file) {
  std::lock_guard lock(state().mutex);
  state().file = file.empty() ? std::filesystem::path(kDefault) : file;
}

std::filesystem::path FontFile::Get() {
  std::lock_guard lock(state().mutex);
  return state().file;
}

}  // namespace engine
