#pragma once
// The identity every device carries (service id, label, component, type, capability), with the
// accessors of SmartDevice that only read it. Devices derive from this and add their operations.

#include <string>
#include <utility>

#include "devices/ServiceOutcome.h"
#include "devices/SmartDevice.h"

namespace havrelo {

class IdentifiedSmartDevice : public SmartDevice {
 public:
  const std::string& DeviceId() const override { return deviceId_; }
  const std::string& Label() const override { return label_; }
  const std::string& ComponentID() const override { return componentID_; }
  havrelo::SmartDeviceType SmartDeviceType() const override { return smartDeviceType_; }
  Capability DeviceCapability() const override { return deviceCapability_; }
  std::string GetDeviceName() const override { return label_; }

  void SetDeviceId(std::string v) { deviceId_ = std::move(v); }
  void SetLabel(std::string v) { label_ = std::move(v); }
  void SetComponentID(std::string v) { componentID_ = std::move(v); }
  void SetSmartDeviceType(havrelo::SmartDeviceType v) { smartDeviceType_ = v; }
  void SetDeviceCapability(Capability v) { deviceCapability_ = v; }

  // How the last operation on this device that reached its service ended, with the service's
  // reason on failure (success until one has). For callers that must say why, like the command
  // line; widgets need only the bool callbacks.
  const ServiceOutcome& LastOutcome() const { return lastOutcome_; }

 protected:
  // An outcome callback that records into LastOutcome; the device must outlive the operation.
  OutcomeCallback RecordOutcome() {
    return [this](const ServiceOutcome& o) { lastOutcome_ = o; };
  }

  IdentifiedSmartDevice(std::string deviceId, std::string label, std::string componentID,
                        havrelo::SmartDeviceType type, Capability deviceCapability)
      : deviceId_(std::move(deviceId)),
        label_(std::move(label)),
        componentID_(std::move(componentID)),
        smartDeviceType_(type),
        deviceCapability_(deviceCapability) {}

 private:
  std::string deviceId_;
  std::string label_;
  std::string componentID_;
  havrelo::SmartDeviceType smartDeviceType_;
  Capability deviceCapability_;
  ServiceOutcome lastOutcome_;
};

}  // namespace havrelo
