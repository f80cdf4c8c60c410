/*
 * Implements the node tree: changes of parent, active-state notification and the chain from local
 * to world transforms. Local position, rotation and scale are what is stored; world values are
 * worked out through the parents. Transform setters stamp the node from one shared counter, which
 * tells the matrix cache when it is stale. Activity changes run down the subtree through
 * PropagateActive, which hands newly enabled components to the Scene to await Start.
 */
#include "engine/scene/SceneNode.h"

#include <algorithm>

#include "engine/scene/Scene.h"

namespace engine {
namespace {
uint64_t NextVersion() {
  // The first number handed out is 1, so a cached version of 0 means nothing has been cached yet.
  static uint64_t counter = 0;  // frame thread only
  return ++counter;
}
}  // namespace

SceneNode::SceneNode(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {
  version_ = NextVersion();
}

SceneNode::~SceneNode() {
  // Components first: their destructors may still look at the node.
  components_.clear();
  children_.clear();
}

// Ignores pendingDestroy_; PropagateActive and Attach test that themselves.
bool SceneNode::activeInHierarchy() const {
  for (const SceneNode* n = this; n != nullptr; n = n->parent_)
    if (!n->activeSelf_) return false;
  return true;
}

void SceneNode::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  PropagateActive();
}

// Delivers OnEnable/OnDisable so that each component's notified state matches its real state.
void SceneNode::PropagateActive() {
  const bool active = activeInHierarchy() && !pendingDestroy_;
  // Index loops: a handler may add components or children.
  for (size_t i = 0; i < components_.size(); ++i) {
    Component& c = *components_[i];
    if (!c.awoken_) continue;
    const bool want = active && c.enabled_;
    if (want && !c.onEnableCalled_) {
      // The flag changes before the handler runs, so a handler that toggles activity again sees
      // the new state and is not notified twice.
      c.onEnableCalled_ = true;
      c.OnEnable();
      scene_->AwaitStart(&c);
    } else if (!want && c.onEnableCalled_) {
      c.onEnableCalled_ = false;
      c.OnDisable();
    }
  }
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->PropagateActive();
}

void SceneNode::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->node_ = this;
  components_.push_back(std::move(c));
  scene_->Register(raw);
  raw->awoken_ = true;
  raw->HostCreated();
  raw->Awake();
  // Awake may have toggled the node and had OnEnable delivered through PropagateActive already,
  // hence the check of onEnableCalled_.
  if (raw->enabled_ && activeInHierarchy() && !pendingDestroy_ && !raw->onEnableCalled_) {
    raw->onEnableCalled_ = true;
    raw->OnEnable();
    scene_->AwaitStart(raw);
  }
}

void SceneNode::SetParent(SceneNode* parent, bool keepWorldPose) {
  if (parent == parent_) return;
  if (parent != nullptr && parent->IsDescendantOf(this)) return;  // would make a cycle
  // The world pose and activity have to be read while the old parent is still in place.
  const Vector3 worldPos = position();
  const Quaternion worldRot = rotation();
  const bool wasActive = activeInHierarchy();
  // Holds ownership between the two lists; erasing the entry without it would destroy this node.
  std::unique_ptr<SceneNode> self;
  auto& from = parent_ != nullptr ? parent_->children_ : scene_->roots_;
  for (auto it = from.begin(); it != from.end(); ++it)
    if (it->get() == this) {
      self = std::move(*it);
      from.erase(it);
      break;
    }
  parent_ = parent;
  auto& to = parent != nullptr ? parent->children_ : scene_->roots_;
  to.push_back(std::move(self));
  // Scale is not compensated: localScale_ stays as it was, so the world size may change with the
  // new parent.
  if (keepWorldPose) {
    SetPosition(worldPos);
    SetRotation(worldRot);
  }
  // Needed even when the local values are unchanged. A root cached at version 3 and moved under a
  // parent at version 2 would still report 3 and return its old matrix.
  MarkTransformChanged();
  if (wasActive != activeInHierarchy()) PropagateActive();
}

SceneNode* SceneNode::FindInChildren(const std::string& name) {
  if (name_ == name) return this;
  for (auto& c : children_)
    if (SceneNode* n = c->FindInChildren(name)) return n;
  return nullptr;
}

bool SceneNode::IsDescendantOf(const SceneNode* ancestor) const {
  for (const SceneNode* n = this; n != nullptr; n = n->parent_)
    if (n == ancestor) return true;
  return false;
}

void SceneNode::MarkTransformChanged() { version_ = NextVersion(); }

// The newest stamp on the path to the root. With the parent at 5 and this node at 3 the result is
// 5; moving either one next gives 6.
uint64_t SceneNode::transformVersion() const {
  uint64_t v = 0;
  for (const SceneNode* n = this; n != nullptr; n = n->parent_) v = std::max(v, n->version_);
  return v;
}

void SceneNode::SetLocalPosition(const Vector3& p) {
  localPosition_ = p;
  MarkTransformChanged();
}
void SceneNode::SetLocalRotation(const Quaternion& q) {
  // Normalizing here keeps rounding errors from building up when rotations are composed
  // repeatedly.
  localRotation_ = Normalize(q);
  MarkTransformChanged();
}
void SceneNode::SetLocalScale(const Vector3& s) {
  localScale_ = s;
  MarkTransformChanged();
}

// The parent's matrix brings in its scale too: under an unrotated parent at x = 10 with scale 2, a
// local x of 1 lands at 12.
Vector3 SceneNode::position() const {
  return parent_ != nullptr ? parent_->localToWorldMatrix().MultiplyPoint3x4(localPosition_)
                            : localPosition_;
}

Quaternion SceneNode::rotation() const {
  return parent_ != nullptr ? Normalize(parent_->rotation() * localRotation_) : localRotation_;
}

// Multiplies scales per axis, so the skew from a rotated node under a non-uniformly scaled parent
// is not represented.
Vector3 SceneNode::lossyScale() const {
  return parent_ != nullptr ? Scale(parent_->lossyScale(), localScale_) : localScale_;
}

// Inverse of position(). It needs an invertible parent matrix, so no axis scaled to zero above
// this node.
void SceneNode::SetPosition(const Vector3& p) {
  SetLocalPosition(parent_ != nullptr ? parent_->worldToLocalMatrix().MultiplyPoint3x4(p) : p);
}

void SceneNode::SetRotation(const Quaternion& q) {
  // World rotation is parent times local, so the parent's inverse goes on the left.
  SetLocalRotation(parent_ != nullptr ? Inverse(parent_->rotation()) * q : q);
}

Matrix4x4 SceneNode::localToWorldMatrix() const {
  // Versions only grow, so a change anywhere up the chain gives a version never cached before.
  const uint64_t version = transformVersion();
  if (version == cachedWorldVersion_) return cachedWorld_;
  const Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  // The local matrix applies first, then the parent's, which comes from the parent's own cache
  // when that is current.
  cachedWorld_ = parent_ != nullptr ? parent_->localToWorldMatrix() * local : local;
  cachedWorldVersion_ = version;
  return cachedWorld_;
}

// Inverted anew on each call; callers converting many points should keep the result.
Matrix4x4 SceneNode::worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }

Vector3 SceneNode::TransformPoint(const Vector3& p) const {
  return localToWorldMatrix().MultiplyPoint3x4(p);
}
Vector3 SceneNode::InverseTransformPoint(const Vector3& p) const {
  return worldToLocalMatrix().MultiplyPoint3x4(p);
}
// Uses rotation alone, so scale and position have no effect and the vector keeps its length.
Vector3 SceneNode::TransformDirection(const Vector3& d) const { return Rotate(rotation(), d); }
Vector3 SceneNode::InverseTransformDirection(const Vector3& d) const {
  return Rotate(Inverse(rotation()), d);
}

}  // namespace engine
