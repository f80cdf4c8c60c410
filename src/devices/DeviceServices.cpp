#include "devices/DeviceServices.h"

namespace havrelo {

DeviceServices& DeviceServices::Current() {
  static DeviceServices services;
  return services;
}

}  // namespace havrelo
