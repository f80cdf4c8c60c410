#pragma once
// A recorded capture as the app's phone: its camera image behind the AR camera's view while it
// plays, and a bar along the top of the screen showing how much of the recording has played.

#include <vector>

#include "engine/render/Texture2D.h"
#include "engine/scene/Component.h"

namespace engine {
class Camera;
class SceneNode;
class UIElement;
}  // namespace engine

namespace capture {
class CaptureArDevice;
}  // namespace capture

namespace havrelo {

class CapturePhoneView : public engine::Component {
 public:
  // bar: shown while the recording plays; fill: its part that grows with the share played.
  CapturePhoneView(capture::CaptureArDevice* device, engine::Camera* arCamera,
                   engine::SceneNode* bar, engine::UIElement* fill)
      : device_(device), camera_(arCamera), bar_(bar), fill_(fill) {}

  void Awake() override;
  void Update() override;

 private:
  capture::CaptureArDevice* device_;
  engine::Camera* camera_;
  engine::SceneNode* bar_;
  engine::UIElement* fill_;
  engine::Texture2D background_;
  std::vector<uint8_t> rgb_;
  int64_t shownFrame_ = -1;
};

}  // namespace havrelo
