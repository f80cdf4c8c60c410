#pragma once
// One line over the 3D view for a transient outcome ("Come closer to switch it"), shown for three
// seconds; a newer line replaces the one on screen. The card is scene content: the scene gives
// the card node and its label, and this component, on a node that stays active, shows and hides
// the card. Frame thread only.

#include <string>

#include "engine/scene/SingletonBehaviour.h"

namespace engine {
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class Toast : public engine::SingletonBehaviour<Toast> {
 public:
  static constexpr double kSeconds = 3.0;

  // Set by the scene.
  engine::SceneNode* card = nullptr;
  engine::Label* label = nullptr;

  // Shows the line on the toast of the scene; without one it is only logged.
  static void Show(const std::string& text);

  bool shown() const;
  const std::string& text() const { return text_; }

  void Awake() override;
  void Update() override;

 private:
  std::string text_;
  double shownAt_ = 0.0;
};

}  // namespace havrelo
