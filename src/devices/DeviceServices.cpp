/*
 * Tracks the services in use through one plain pointer, which a destructor clears only if it still
 * names that instance.
 */
#include "devices/DeviceServices.h"

namespace havrelo {
namespace {

DeviceServices* installed = nullptr;

}  // namespace

DeviceServices::DeviceServices() { installed = this; }

DeviceServices::~DeviceServices() {
  if (installed == this) installed = nullptr;
}

DeviceServices& DeviceServices::Current() {
  if (installed != nullptr) return *installed;
  static DeviceServices unowned{Unowned{}};
  return unowned;
}

}  // namespace havrelo
