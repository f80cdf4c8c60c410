#include "engine/core/FrameThreadGuard.h"

#include <string>

#include "engine/core/HostLog.h"

namespace engine {

bool FrameThreadGuard::OnFrameThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id expected{};
  // Unbound: the first thread to ask is the frame thread.
  if (owner_.compare_exchange_strong(expected, self)) return true;
  return expected == self;
}

bool FrameThreadGuard::Check(const char* what) const {
  if (OnFrameThread()) return true;
  HostLog::Error(std::string(what) +
                 " called off the frame thread; post it to the main-thread queue");
  return false;
}

}  // namespace engine
