#pragma once
// Tracking switch of the AR device: no frames, poses or mesh events while it is off.
// Frame thread only.

namespace engine {

class ArSession {
 public:
  virtual ~ArSession() = default;
  virtual void SetTrackingEnabled(bool enabled) = 0;
  virtual bool trackingEnabled() const = 0;
};

}  // namespace engine
