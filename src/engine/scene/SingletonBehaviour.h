#pragma once
// A component of which one instance is registered per derived type. A second instance is logged
// as an error and stays alive unregistered.

#include "engine/core/HostLog.h"
#include "engine/scene/Component.h"

namespace engine {

template <class T>
class SingletonBehaviour : public Component {
 public:
  static inline T* Instance = nullptr;

 protected:
  void HostCreated() override {
    if (Instance != nullptr) {
      HostLog::Error("An instance of this singleton already exists.");
      return;
    }
    Instance = static_cast<T*>(this);
  }
  void HostDestroyed() override {
    // Keep Instance from dangling once the registered component is gone.
    if (Instance == static_cast<T*>(this)) Instance = nullptr;
  }
};

}  // namespace engine
