#pragma once
// The state of the device services one app holds: the pacers of its peers, what it knows of Hue
// bridges and their event stream, its Hue bridge and its SmartThings account. The app owns one
// for its whole run and each test makes its own; while one lives, the service clients use the one
// made last. Code that runs with none (a page shown without an app) gets one made at first use.
// Frame thread only.

#include "devices/HueBridgeTransport.h"
#include "devices/HueEventStream.h"
#include "devices/HueHub.h"
#include "devices/RequestPacer.h"
#include "devices/SmartThingsAccount.h"

namespace havrelo {

class DeviceServices {
 public:
  // Becomes the services the clients use until it is destroyed.
  DeviceServices();
  ~DeviceServices();
  DeviceServices(const DeviceServices&) = delete;
  DeviceServices& operator=(const DeviceServices&) = delete;

  static DeviceServices& Current();

  RequestPacers& pacers() { return pacers_; }
  HueBridgeTransport::Table& hueBridges() { return hueBridges_; }
  HueEventStream::State& hueEvents() { return hueEvents_; }
  HueHub& hue() { return hue_; }
  SmartThingsAccount& smartThings() { return smartThings_; }

 private:
  struct Unowned {};
  explicit DeviceServices(Unowned) {}

  RequestPacers pacers_;
  HueBridgeTransport::Table hueBridges_;
  HueEventStream::State hueEvents_;
  HueHub hue_;
  SmartThingsAccount smartThings_;
};

}  // namespace havrelo
