/*
 * Carries nodes and components through creation, Start, Update and destruction. A registered
 * component waits in joining_ until the next update moves it to updating_, while waitingStart_
 * holds those enabled but not yet started. Inside a frame, destroying a node marks and queues it,
 * and FlushDestroyed later delivers the handlers and frees it. Components remember their slots in
 * the lists, so leaving one blanks the slot and the loops skip the blank.
 */
#include "engine/scene/Scene.h"

#include <algorithm>
#include <exception>

#include "engine/core/HostLog.h"

namespace engine {
namespace {
// Keeps an exception inside one handler, so the loop that called it goes on to the next component.
template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    HostLog::Exception(e.what());
  } catch (...) {
    HostLog::Exception("unknown exception");
  }
}
}  // namespace

Scene::Scene() = default;
// Clearing in the destructor body lets the handlers run while tasks_ and the component lists still
// exist.
Scene::~Scene() { Clear(); }

SceneNode* Scene::CreateNode(const std::string& name, SceneNode* parent) {
  frameThread_.Check("Scene.CreateNode");
  auto node = std::make_unique<SceneNode>(*this, name);
  // Ownership moves into a child list below; the plain pointer stays valid when that list grows,
  // because only the unique_ptr moves.
  SceneNode* raw = node.get();
  raw->parent_ = parent;
  if (parent != nullptr) {
    parent->children_.push_back(std::move(node));
  } else {
    roots_.push_back(std::move(node));
  }
  return raw;
}

SceneNode* Scene::Instantiate(const Template& t, SceneNode* parent, const std::string& name) {
  SceneNode* root = CreateNode(name, parent);
  // An empty template leaves a bare node.
  if (t) t(*root);
  return root;
}

void Scene::Destroy(SceneNode* node) {
  frameThread_.Check("Scene.Destroy");
  if (node == nullptr) return;
  for (SceneNode* n = node; n != nullptr; n = n->parent_)
    if (n->pendingDestroy_) return;  // already going with an ancestor
  if (!inFrame_) {
    DestroyNow(node);
    return;
  }
  // Entries inside this subtree would dangle once it goes.
  std::erase_if(toDestroy_, [node](SceneNode* n) { return n->IsDescendantOf(node); });
  toDestroy_.push_back(node);
  node->pendingDestroy_ = true;
  // The node's own enabled components get OnDisable now, while OnDestroy waits for the flush. The
  // cleared onEnableCalled_ keeps DeliverDestroy from sending OnDisable twice.
  node->PropagateActive();
}

void Scene::FlushDestroyed() {
  frameThread_.Check("Scene.FlushDestroyed");
  while (!toDestroy_.empty()) {
    std::vector<SceneNode*> batch;
    // Swapping the queue out lets an OnDestroy handler queue more nodes without disturbing this
    // loop; the outer loop picks them up.
    batch.swap(toDestroy_);
    for (SceneNode* n : batch) DestroyNow(n);
  }
}

void Scene::DeliverDestroy(SceneNode& node) {
  // Set before any handler runs, so a Destroy aimed into this subtree returns early. Children are
  // delivered before the node's own components, and indices survive a handler that adds to either
  // list.
  node.pendingDestroy_ = true;
  for (size_t i = 0; i < node.children_.size(); ++i) DeliverDestroy(*node.children_[i]);
  for (size_t i = 0; i < node.components_.size(); ++i) {
    Component& c = *node.components_[i];
    if (c.onEnableCalled_) {
      c.onEnableCalled_ = false;
      Guarded([&] { c.OnDisable(); });
    }
    Guarded([&] { c.OnDestroy(); });
    c.HostDestroyed();
    tasks_.StopAll(&c);
    Unregister(&c);
  }
}

void Scene::DestroyNow(SceneNode* node) {
  const bool wasInFrame = inFrame_;
  inFrame_ = true;  // a Destroy from inside OnDestroy waits for the loop below
  DeliverDestroy(*node);
  inFrame_ = wasInFrame;
  auto& owner = node->parent_ != nullptr ? node->parent_->children_ : roots_;
  auto it = std::find_if(owner.begin(), owner.end(), [node](auto& p) { return p.get() == node; });
  if (it != owner.end()) {
    // Taken out of the list before it is freed, so destructors run with the owner's list already
    // consistent.
    std::unique_ptr<SceneNode> doomed = std::move(*it);
    owner.erase(it);
    doomed.reset();
  }
  if (!inFrame_) FlushDestroyed();
}

SceneNode* Scene::Find(const std::string& name) const {
  for (const auto& r : roots_)
    if (SceneNode* n = r->FindInChildren(name)) return n;
  return nullptr;
}

void Scene::Register(Component* c) {
  c->sceneSlot_ = joining_.size();
  c->inJoining_ = true;
  joining_.push_back(c);
}

// Constant time: destroying a large subtree must not scan the lists once per component.
void Scene::Unregister(Component* c) {
  auto& list = c->inJoining_ ? joining_ : updating_;
  // Blanking instead of erasing keeps the other components' slots right and lets a running index
  // loop continue.
  if (c->sceneSlot_ < list.size() && list[c->sceneSlot_] == c) list[c->sceneSlot_] = nullptr;
  if (c->waitingStart_ && c->startSlot_ < waitingStart_.size() && waitingStart_[c->startSlot_] == c)
    waitingStart_[c->startSlot_] = nullptr;
  c->waitingStart_ = false;
}

void Scene::AwaitStart(Component* c) {
  if (c->started_ || c->waitingStart_) return;
  c->waitingStart_ = true;
  c->startSlot_ = waitingStart_.size();
  waitingStart_.push_back(c);
}

void Scene::StartNow(Component* c) {
  if (c->waitingStart_ && c->startSlot_ < waitingStart_.size() && waitingStart_[c->startSlot_] == c)
    waitingStart_[c->startSlot_] = nullptr;
  c->waitingStart_ = false;
  // Set before the call, so a component that is disabled and enabled again within its own Start is
  // not queued for a second one.
  c->started_ = true;
  Guarded([c] { c->Start(); });
}

// Index loop: a Start may create components (appended) or enable waiting ones. One that was
// disabled again before its turn leaves the list and comes back with its next OnEnable.
void Scene::StartComponents() {
  frameThread_.Check("Scene.StartComponents");
  for (size_t i = 0; i < waitingStart_.size(); ++i) {
    Component* c = waitingStart_[i];
    if (c == nullptr) continue;
    if (c->node_->pendingDestroy_ || !c->IsActiveAndEnabled()) {
      waitingStart_[i] = nullptr;
      c->waitingStart_ = false;
      continue;
    }
    StartNow(c);
  }
  waitingStart_.clear();
}

void Scene::JoinNewcomers() {
  for (Component* c : joining_)
    if (c != nullptr) {
      c->sceneSlot_ = updating_.size();
      c->inJoining_ = false;
      updating_.push_back(c);
    }
  joining_.clear();
}

void Scene::UpdateComponents() {
  frameThread_.Check("Scene.UpdateComponents");
  // Squeezes out blanks and renumbers: [A, null, B] becomes [A, B], and B's slot goes from 2 to 1.
  // With a stale slot Unregister would miss the component and leave its pointer behind.
  size_t kept = 0;
  for (Component* c : updating_)
    if (c != nullptr) {
      c->sceneSlot_ = kept;
      updating_[kept++] = c;
    }
  updating_.resize(kept);
  JoinNewcomers();
  // What the Starts create is started and updated with them, as if the scene had been built so.
  StartComponents();
  JoinNewcomers();
  // Components created during an Update wait in joining_, so they get their first Update in the
  // next pass.
  const size_t n = updating_.size();
  for (size_t i = 0; i < n; ++i) {
    Component* c = updating_[i];
    if (c == nullptr || c->node_->pendingDestroy_ || !c->IsActiveAndEnabled()) continue;
    if (!c->started_) {  // enabled by an earlier Update of this frame
      StartNow(c);
      if (c->node_->pendingDestroy_ || !c->IsActiveAndEnabled()) continue;
    }
    Guarded([c] { c->Update(); });
  }
}

void Scene::Clear() {
  frameThread_.Check("Scene.Clear");
  // The queued nodes are still owned by the tree, which is about to be torn down, so their
  // pointers must go first.
  toDestroy_.clear();
  while (!roots_.empty()) DestroyNow(roots_.back().get());
  updating_.clear();
  joining_.clear();
  waitingStart_.clear();
}

}  // namespace engine
