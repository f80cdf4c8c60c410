#pragma once
// Owns the root nodes, the per-frame component list and the task scheduler. Destruction is
// deferred to the end of the frame so that iteration never sees a freed node. Frame thread only:
// calls from another thread are logged (the thread that first builds or runs the scene is the
// frame thread).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/FrameThreadGuard.h"
#include "engine/core/TaskScheduler.h"
#include "engine/scene/SceneNode.h"

namespace engine {

// A template builds a subtree under the node it is given (already created and parented).
using Template = std::function<void(SceneNode& root)>;

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  SceneNode* CreateNode(const std::string& name, SceneNode* parent = nullptr);
  // Creates a node named `name` under `parent` and lets the template fill it.
  SceneNode* Instantiate(const Template& t, SceneNode* parent, const std::string& name = "Clone");
  // The node and its subtree go at the end of the frame (at once when called outside a frame).
  void Destroy(SceneNode* node);
  // First node with the name, depth-first over the roots in creation order.
  SceneNode* Find(const std::string& name) const;
  const std::vector<std::unique_ptr<SceneNode>>& roots() const { return roots_; }

  template <class T>
  T* FindObjectOfType() const {
    for (const auto& r : roots_)
      if (auto* t = r->GetComponentInChildren<T>()) return t;
    return nullptr;
  }

  TaskScheduler& tasks() { return tasks_; }

  // Delivers Start to every component that is active and enabled and has not had it, in the order
  // they were first enabled, and to those their Starts create or enable. The host calls it once the
  // scene is built; UpdateComponents calls it before any Update.
  void StartComponents();

  // Frame steps, called by the FrameLoop.
  void UpdateComponents();
  void ResumeTasks() { tasks_.ResumeAll(); }
  void FlushDestroyed();
  bool inFrame() const { return inFrame_; }
  void SetInFrame(bool f) { inFrame_ = f; }

  // Destroys every node now (OnDisable/OnDestroy delivered); for shutdown and tests.
  void Clear();

 private:
  friend class SceneNode;
  friend class Component;
  void Register(Component* c);
  void Unregister(Component* c);
  // Called when a component's OnEnable is delivered: it waits for Start if it never had it.
  void AwaitStart(Component* c);
  void StartNow(Component* c);
  void JoinNewcomers();
  void DestroyNow(SceneNode* node);
  void DeliverDestroy(SceneNode& node);

  std::vector<std::unique_ptr<SceneNode>> roots_;
  std::vector<Component*> updating_;
  std::vector<Component*> joining_;
  std::vector<Component*> waitingStart_;
  std::vector<SceneNode*> toDestroy_;
  TaskScheduler tasks_;
  bool inFrame_ = false;
  FrameThreadGuard frameThread_;
};

}  // namespace engine
