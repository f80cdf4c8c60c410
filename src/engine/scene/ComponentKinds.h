#pragma once
// Sorts components into a caller's kinds by their dynamic type, running the caller's classifier
// (its dynamic_casts) once per type rather than once per component: a whole-scene walk every
// frame would otherwise spend most of its time inside dynamic_cast. A type's kind never changes,
// so the answer stays right as components come and go. One instance per walker; not shared
// between threads.

#include <typeinfo>
#include <unordered_map>

#include "engine/scene/Component.h"

namespace engine {

template <class Kind>
class ComponentKinds {
 public:
  // `classify(const Component&)` gives the kind of a component of a type not seen before.
  template <class Classify>
  Kind Of(const Component& c, Classify&& classify) {
    const std::type_info* type = &typeid(c);
    if (type == lastType_) return lastKind_;
    auto it = kinds_.find(type);
    if (it == kinds_.end()) it = kinds_.emplace(type, classify(c)).first;
    lastType_ = type;
    lastKind_ = it->second;
    return lastKind_;
  }

 private:
  // Two objects for one type (from two shared libraries) only cost a second entry.
  std::unordered_map<const std::type_info*, Kind> kinds_;
  const std::type_info* lastType_ = nullptr;
  Kind lastKind_{};
};

}  // namespace engine
