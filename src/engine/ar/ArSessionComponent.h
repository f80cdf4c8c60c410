#pragma once
// Puts AR tracking under the control of a scene node: tracking runs while the node is active.

#include "engine/scene/Component.h"

namespace engine {

class ArSession;

class ArSessionComponent : public Component {
 public:
  explicit ArSessionComponent(ArSession* session) : session_(session) {}
  void OnEnable() override;
  void OnDisable() override;

 private:
  ArSession* session_;
};

}  // namespace engine
