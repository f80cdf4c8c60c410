#pragma once
// One line over every page for a transient outcome ("Upstairs was not scanned and was removed"),
// shown for a few seconds of the frame clock and then hidden; a newer line replaces an older one.
// One per scene, registered as the instance that Say reaches. Frame thread only.

#include <string>

#include "engine/scene/SingletonBehaviour.h"

namespace engine {
class Label;
class SceneNode;
}  // namespace engine

namespace havrelo {

class Toast : public engine::SingletonBehaviour<Toast> {
 public:
  static constexpr double ShownSeconds = 3.0;

  // Fields set in the scene: the label that shows the line and the node shown while it does.
  engine::Label* label = nullptr;
  engine::SceneNode* card = nullptr;

  // Shows `text` on the registered toast; logged only when there is none.
  static void Say(const std::string& text);

  void Show(const std::string& text);
  const std::string& shownText() const;
  bool shown() const;

  void Update() override;

 private:
  double hideAt_ = -1.0;
};

}  // namespace havrelo
