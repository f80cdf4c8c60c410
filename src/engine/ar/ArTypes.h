#pragma once
// Plain records shared by the AR frame source interfaces.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

enum class ArImageFormat : int {
  // Formats images arrive in.
  CameraYuv420 = 0,
  DepthFloat32 = 1,
  // Formats a conversion can produce: packed 8-bit R, G, B; one 32-bit float per pixel.
  RGB24 = 2,
  RFloat = 3,
};

// Mirroring applied by a conversion: MirrorX reverses the order of rows, MirrorY the order of
// columns.
enum class ArImageTransformation : int { None = 0, MirrorX = 1, MirrorY = 2 };

struct RectInt {
  int x = 0, y = 0, width = 0, height = 0;
};

struct ArConversionParams {
  RectInt inputRect;
  Vector2Int outputDimensions{0, 0};
  ArImageFormat outputFormat = ArImageFormat::RGB24;
  ArImageTransformation transformation = ArImageTransformation::None;
};

struct ArCameraFrameEventArgs {
  // The display projection for the current screen, when the device has one for this frame.
  std::optional<Matrix4x4> projectionMatrix;
  double timestamp = 0.0;  // seconds of device time
};

struct ArSubsystemDescriptor {
  std::string id;
};

// Listener list for the frame-thread events of the AR interfaces. Adding and removing are safe
// from inside a listener; a listener removed during an event is not called later in it.
template <class Args>
class ArEvent {
 public:
  using Listener = std::function<void(const Args&)>;
  int Add(Listener l) {
    listeners_.push_back({++lastId_, std::move(l)});
    return lastId_;
  }
  void Remove(int id) {
    for (auto& e : listeners_)
      if (e.first == id) e.second = nullptr;
  }
  void Raise(const Args& args) {
    const size_t n = listeners_.size();
    for (size_t i = 0; i < n; ++i) {
      if (listeners_[i].second) {
        Listener copy = listeners_[i].second;
        copy(args);
      }
    }
    std::erase_if(listeners_, [](const auto& e) { return !e.second; });
  }
  size_t size() const { return listeners_.size(); }

 private:
  std::vector<std::pair<int, Listener>> listeners_;
  int lastId_ = 0;
};

}  // namespace engine
