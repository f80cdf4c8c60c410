#pragma once
// One row of the floors list: shows a floor's label and hands the floor to the list's handler
// when tapped. The row's button is wired to OnButtonClick by the row template. Frame thread only.

#include <functional>
#include <optional>
#include <string>

#include "engine/scene/Component.h"
#include "storage/FloorData.h"

namespace engine {
class Label;
}

namespace havrelo {

class FloorButton : public engine::Component {
 public:
  // Fields set by the row template.
  engine::Label* buttonText = nullptr;
  engine::Label* secondaryText = nullptr;  // optional: what the row's floor holds

  std::optional<FloorData> floorData;
  std::function<void(const FloorData&)> onButtonClick;

  // Stores both and shows the floor's label.
  void SetFloorButton(const FloorData& floorData,
                      std::function<void(const FloorData&)> onButtonClick);
  // The row's click: the callback with the row's floor, if the row has one.
  void OnButtonClick();

  // "{number}" or "{number} - {name}" when the name is not empty.
  static std::string FloorLabel(const FloorData& floor);
  // "Scanned, 3 devices" / "Not scanned yet": the secondary line of a row.
  static std::string FloorSummary(const FloorData& floor);
};

}  // namespace havrelo
