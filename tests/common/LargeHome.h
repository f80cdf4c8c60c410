#pragma once
// The 50-floor, 20-device home the compatibility program builds too (tests/storage/mono), so the
// bytes of both sides can be compared.

#include <string>

#include "storage/HomeData.h"

namespace havrelo::test {

inline HomeData LargeHome() {
  HomeData home;
  for (int i = 0; i < 50; ++i) {
    FloorData f;
    f.UniqueGuid = "guid-" + std::to_string(i);
    f.FloorNumber = i;
    for (int k = 0; k < 20; ++k) {
      DeviceAnchor d;
      d.DeviceId = "device-" + std::to_string(i * 20 + k);
      d.Position = {static_cast<float>(k) / 3.0f, static_cast<float>(i) * 0.7f, -1.5f};
      f.DeviceAnchors.push_back(d);
    }
    home.Floors.push_back(f);
  }
  return home;
}

}  // namespace havrelo::test
