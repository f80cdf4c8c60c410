/*
 * Fills a list row from a floor record and passes a copy of that record on when the row is tapped.
 * SetFloorButton must run first; until then a tap does nothing.
 */
#include "ui/FloorButton.h"

#include "engine/gui/Controls.h"

namespace havrelo {

void FloorButton::SetFloorButton(const FloorData& floor,
                                 std::function<void(const FloorData&)> callback) {
  floorData = floor;
  onButtonClick = std::move(callback);
  if (buttonText != nullptr) buttonText->text = FloorLabel(floor);
  if (secondaryText != nullptr) secondaryText->text = FloorSummary(floor);
}

void FloorButton::OnButtonClick() {
  if (!floorData || !onButtonClick) return;
  // The handler may rebuild the list and destroy this row: hand it a copy.
  const FloorData floor = *floorData;
  // The function is copied too, since destroying the row would destroy it while it runs.
  const auto callback = onButtonClick;
  callback(floor);
}

std::string FloorButton::FloorLabel(const FloorData& floor) {
  std::string label = std::to_string(floor.FloorNumber);
  if (floor.FloorName && !floor.FloorName->empty()) label += " - " + *floor.FloorName;
  return label;
}

std::string FloorButton::FloorSummary(const FloorData& floor) {
  // Without a points file the floor counts as not scanned, even if it has device anchors.
  if (!floor.MeshPointsFile || floor.MeshPointsFile->empty()) return "Not scanned yet";
  const size_t devices = floor.DeviceAnchors.size();
  if (devices == 0) return "Scanned, no devices placed";
  return "Scanned, " + std::to_string(devices) + (devices == 1 ? " device" : " devices");
}

}  // namespace havrelo
