#pragma once
// A component of which one instance is registered per derived type. A second instance is logged
// as an error and stays alive unregistered.

#include <cstdlib>
#include <string>
#include <typeinfo>

#include <cxxabi.h>

#include "engine/core/HostLog.h"
#include "engine/scene/Component.h"

namespace engine {

template <class T>
class SingletonBehaviour : public Component {
 public:
  static inline T* Instance = nullptr;

  // The registered instance, for a collaborator that a caller can do without. When there is none
  // the log says so once per type, with the type's name, instead of the call being skipped
  // silently.
  static T* Find() {
    if (Instance == nullptr && !saidMissing_) {
      saidMissing_ = true;
      HostLog::Warning("No " + InstanceTypeName() + " in the scene: what asked for it is skipped");
    }
    return Instance;
  }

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

 private:
  static std::string InstanceTypeName() {
    int status = 0;
    char* readable = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : typeid(T).name();
    std::free(readable);
    return name;
  }
  static inline bool saidMissing_ = false;
};

}  // namespace engine
