/*
 * Ties a component to its node's scene: tasks are started and stopped under the component's
 * address, and enabling goes through the node's PropagateActive.
 */
#include "engine/scene/Component.h"

#include "engine/scene/Scene.h"
#include "engine/scene/SceneNode.h"

namespace engine {

Component::~Component() {
  // A component that was never attached has nothing to undo. Otherwise the scene must drop its raw
  // pointer and tasks before the memory goes.
  if (node_ != nullptr) {
    node_->scene().tasks().StopAll(this);
    node_->scene().Unregister(this);
  }
}

Scene& Component::scene() const { return node_->scene(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  node_->PropagateActive();
}

bool Component::IsActiveAndEnabled() const {
  return enabled_ && node_ != nullptr && node_->activeInHierarchy();
}

TaskId Component::StartTask(Task task) { return scene().tasks().Start(this, std::move(task)); }
void Component::StopTask(TaskId id) { scene().tasks().Stop(id); }
void Component::StopAllTasks() { scene().tasks().StopAll(this); }

}  // namespace engine
