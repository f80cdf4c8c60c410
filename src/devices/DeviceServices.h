#pragma once
// The state of the device services one app holds: its Hue bridge and its SmartThings account.
// Frame thread only.

#include "devices/HueHub.h"
#include "devices/SmartThingsAccount.h"

namespace havrelo {

class DeviceServices {
 public:
  static DeviceServices& Current();

  HueHub& hue() { return hue_; }
  SmartThingsAccount& smartThings() { return smartThings_; }

 private:
  HueHub hue_;
  SmartThingsAccount smartThings_;
};

}  // namespace havrelo
