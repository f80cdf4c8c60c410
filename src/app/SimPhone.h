#pragma once
// The simulated phone as the app's AR device: its live camera image behind the AR camera's view
// while tracking runs and the view shows its background, walking it by keys and drags
// with --manual (otherwise it takes its tour), and a phone's screen insets with --safe-area.

#include <vector>

#include "engine/render/Texture2D.h"
#include "engine/scene/Component.h"

namespace engine {
class Camera;
}  // namespace engine

namespace sim {
class SimArDevice;
}  // namespace sim

namespace havrelo {

// Walks the simulated phone for this frame by W/A/S/D or the arrow keys and turns it by a
// one-finger drag that no page takes.
void SteerSimPhone(sim::SimArDevice& device);

class SimPhoneView : public engine::Component {
 public:
  SimPhoneView(sim::SimArDevice* device, engine::Camera* arCamera)
      : device_(device), camera_(arCamera) {}

  void Awake() override;
  void Update() override;

 private:
  sim::SimArDevice* device_;
  engine::Camera* camera_;
  engine::Texture2D background_;
  std::vector<uint8_t> rgb_;
};

// Reports a phone's insets (pixels at the top and bottom of the screen) as the safe area,
// whatever size the window has.
class SimulatedInsets : public engine::Component {
 public:
  SimulatedInsets(int top, int bottom) : top_(top), bottom_(bottom) {}
  void Update() override;
  void OnDestroy() override;

 private:
  int top_, bottom_;
};

}  // namespace havrelo
