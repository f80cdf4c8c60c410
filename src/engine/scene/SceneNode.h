#pragma once
// A node of the scene: name, tag, layer, active state, transform and components. Children are
// owned by their parent, root nodes by the Scene. Frame thread only.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/Math.h"
#include "engine/scene/Component.h"

namespace engine {

class Scene;

class SceneNode {
 public:
  SceneNode(Scene& scene, std::string name);
  ~SceneNode();
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(const std::string& tag) const { return tag_ == tag; }
  int layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  // Delivers OnEnable/OnDisable to the components whose effective state changes.
  void SetActive(bool active);

  Scene& scene() const { return *scene_; }
  SceneNode* parent() const { return parent_; }
  // Moves the node under a new parent (nullptr: a root). Keeps the world pose when asked.
  void SetParent(SceneNode* parent, bool keepWorldPose = false);
  const std::vector<std::unique_ptr<SceneNode>>& children() const { return children_; }
  int childCount() const { return static_cast<int>(children_.size()); }
  SceneNode* GetChild(int i) const { return children_.at(static_cast<size_t>(i)).get(); }
  // Depth-first search of the subtree, this node included.
  SceneNode* FindInChildren(const std::string& name);
  bool IsDescendantOf(const SceneNode* ancestor) const;
  bool pendingDestroy() const { return pendingDestroy_; }

  // Transform.
  Vector3 localPosition() const { return localPosition_; }
  Quaternion localRotation() const { return localRotation_; }
  Vector3 localScale() const { return localScale_; }
  void SetLocalPosition(const Vector3& p);
  void SetLocalRotation(const Quaternion& q);
  void SetLocalScale(const Vector3& s);
  Vector3 position() const;
  Quaternion rotation() const;
  Vector3 lossyScale() const;
  void SetPosition(const Vector3& p);
  void SetRotation(const Quaternion& q);
  Vector3 eulerAngles() const { return ToEuler(rotation()); }
  void SetEulerAngles(const Vector3& e) { SetRotation(Euler(e)); }
  Vector3 forward() const { return Rotate(rotation(), vec::Forward); }
  Vector3 up() const { return Rotate(rotation(), vec::Up); }
  Vector3 right() const { return Rotate(rotation(), vec::Right); }
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const;
  Vector3 TransformPoint(const Vector3& p) const;
  Vector3 InverseTransformPoint(const Vector3& p) const;
  Vector3 TransformDirection(const Vector3& d) const;
  Vector3 InverseTransformDirection(const Vector3& d) const;
  // Counts transform changes of this node and its ancestors, so caches can tell when to refresh.
  uint64_t transformVersion() const;

  // Components.
  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  // This node first, then its ancestors. T may be an interface a component implements.
  template <class T>
  T* GetComponentInParent() const {
    for (const SceneNode* n = this; n != nullptr; n = n->parent_)
      if (auto* t = n->GetComponent<T>()) return t;
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren() const {
    if (auto* t = GetComponent<T>()) return t;
    for (const auto& ch : children_)
      if (auto* t = ch->GetComponentInChildren<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Scene;
  friend class Component;
  void Attach(std::unique_ptr<Component> c);
  void PropagateActive();
  void MarkTransformChanged();

  Scene* scene_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool pendingDestroy_ = false;
  SceneNode* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneNode>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vector3 localPosition_{0.0f};
  Quaternion localRotation_ = quat::Identity;
  Vector3 localScale_{1.0f};
  uint64_t version_ = 0;
  // The world matrix of the last query and the transform version it was made at; widgets and
  // colliders read world matrices of deep nodes many times a frame, mostly unchanged.
  mutable Matrix4x4 cachedWorld_;
  mutable uint64_t cachedWorldVersion_ = 0;
};

}  // namespace engine
