#pragma once
// The persisted home: its floors in the order first saved, and the two service credentials, which
// are set only in a home file made for export.

#include <optional>
#include <string>
#include <vector>

#include "storage/FloorData.h"

namespace havrelo {

struct HomeData {
  std::optional<std::string> SmartThingsToken;
  std::optional<std::string> PhilipsHueBridgeUserName;
  std::vector<FloorData> Floors;

  bool operator==(const HomeData&) const = default;
};

}  // namespace havrelo
