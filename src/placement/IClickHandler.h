#pragma once
// What the touch router asks of a widget. Frame thread only.

namespace havrelo {

class IClickHandler {
 public:
  virtual ~IClickHandler() = default;
  // The user tapped the widget (the touch ended).
  virtual void HandleClick() = 0;
  // Moves the level by a relative amount.
  virtual void UpdateDimLevel(float increase) = 0;
  // Sets the level from the level track; the device is told at the next click.
  virtual void SetDimLevel(int dimLevel) = 0;
};

}  // namespace havrelo
