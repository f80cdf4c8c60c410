#pragma once
// The widgets' name plates, drawn in 2D over the 3D view so the cloud never covers them: the
// name and the state line of every widget the view camera sees, laid out by PlateLayout inside
// the safe area and clear of the page's controls and of each other, nearer widgets first, with a
// leader to a widget whose plate had to move far. A widget hidden behind scanned points (the
// occlusion rule of taps) shows its plate dimmed; in removal mode a plate carries a danger mark.
// The plates hang under `root`, a node of a canvas drawn before the pages. Frame thread only.

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/scene/SingletonBehaviour.h"
#include "placement/PlateLayout.h"

namespace engine {
class Camera;
class Label;
class Line;
class Panel;
class SceneNode;
}  // namespace engine

namespace havrelo {

class ViewCamera;

class DeviceWrapper;

class WidgetLabels : public engine::SingletonBehaviour<WidgetLabels> {
 public:
  // Canvas units of the 540-wide reference screen.
  static constexpr float kNameSize = 15.0f;
  static constexpr float kStateSize = 13.0f;
  static constexpr float kMaxWidth = 220.0f;
  static constexpr float kMargin = 8.0f;  // kept from the safe area's edges
  // Plates for the nearest this many widgets at most: more do not read on a phone's screen, and
  // each costs the interface's drawing every frame.
  static constexpr size_t kMaxPlates = 24;
  // Occlusion tests (a march through the cloud) per frame, taken in turn by the widgets.
  static constexpr int kOcclusionTestsPerFrame = 12;

  engine::SceneNode* root = nullptr;  // set by the scene
  // The camera the plates are placed for; set by the scene (the main camera without it).
  const ViewCamera* viewCamera = nullptr;

  struct Plate {
    const DeviceWrapper* widget = nullptr;
    std::string name, state;
    engine::Rect rect;  // pixels, y up
    engine::Vector2 anchor;
    bool dimmed = false, leader = false, removal = false;
  };
  // The plates shown after the last Update.
  const std::vector<Plate>& plates() const { return shown_; }

  // The name shortened with an ellipsis to at most `maxChars` characters (code points).
  static std::string Shorten(const std::string& name, size_t maxChars);

  void Update() override;

 private:
  struct Ui {
    engine::Panel* plate = nullptr;
    engine::Label* name = nullptr;
    engine::Label* state = nullptr;
    engine::Panel* badge = nullptr;
    engine::Line* leader = nullptr;
  };
  bool Showing() const;
  void Collect(const engine::Camera& cam, float scale);
  bool Occluded(const DeviceWrapper& w, const engine::Camera& cam);
  Ui& UiAt(size_t i);
  void Apply(float canvasScale, const engine::Rect& canvasRect);
  void HideFrom(size_t first);

  std::vector<Plate> candidates_, shown_;
  std::vector<PlateRequest> requests_;
  std::vector<PlatePlacement> placements_;
  std::vector<engine::Rect> keepOut_;
  std::vector<Ui> ui_;
  PlateLayout layout_;
  // Per widget: whether it was behind scanned points when last tested, and at which frame.
  struct Seen {
    bool occluded = false;
    int64_t tested = -1;
  };
  std::unordered_map<const DeviceWrapper*, Seen> occlusion_;
  size_t nextTest_ = 0;
  uint64_t lastView_ = 0;    // the camera's transform version at the last frame
  int64_t lastPoints_ = -1;  // and the cloud's point count
  std::vector<const DeviceWrapper*> order_;
};

}  // namespace havrelo
