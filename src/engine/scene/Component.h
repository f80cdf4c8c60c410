#pragma once
// A behaviour attached to a SceneNode. The host calls Awake when the component is created,
// OnEnable/OnDisable when it becomes active and enabled (or stops being), Start once before its
// first Update, Update once per frame while it is active and enabled, and OnDestroy before it is
// deleted. A component created during a frame gets Awake (and OnEnable) at once, and Start and
// its first Update in the next frame.
//
// Start is the ready step: whoever builds a scene sets a component's fields after creating it, so
// what needs them belongs in Start, not in Awake or OnEnable. The scene starts its components
// when it is told the wiring is done (Scene::StartComponents, which the host calls once the scene
// is built) and at the beginning of every frame, in the order they were first enabled, each while
// it is active and enabled; a component made by another's Start is started in the same pass.
// Frame thread only.

#include <cstddef>

#include "engine/core/Task.h"
#include "engine/core/TaskScheduler.h"

namespace engine {

class SceneNode;
class Scene;

class Component {
 public:
  Component() = default;
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void OnDisable() {}
  virtual void Update() {}
  virtual void OnDestroy() {}

  SceneNode& node() const { return *node_; }
  Scene& scene() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;

  // The task lives as long as this component (or until it ends).
  TaskId StartTask(Task task);
  void StopTask(TaskId id);
  void StopAllTasks();

 protected:
  // Host-level hooks around the whole lifetime, before Awake and after OnDestroy; for engine bases
  // such as SingletonBehaviour that must not depend on overrides calling up.
  virtual void HostCreated() {}
  virtual void HostDestroyed() {}

 private:
  friend class SceneNode;
  friend class Scene;
  SceneNode* node_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool onEnableCalled_ = false;  // OnEnable delivered and OnDisable not yet
  bool updating_ = false;        // joined the per-frame list
  bool started_ = false;         // Start delivered
  // Where the scene keeps this component while it waits for Start (enabled, not yet started).
  bool waitingStart_ = false;
  size_t startSlot_ = 0;
  // Where the scene keeps this component, so that leaving takes constant time.
  size_t sceneSlot_ = 0;
  bool inJoining_ = false;  // the slot is in the joining list, not the per-frame list
};

}  // namespace engine
