#pragma once
// What the scan page needs of the floors screen: the record a new scan fills, the change-floor
// button once a floor has points, and the way back from a scan that caught none. Frame thread
// only.

#include <string>

namespace havrelo {

class ScanFloors {
 public:
  // Stores a new empty floor, makes it current and returns its guid.
  virtual std::string CreateNewEmptyFloor() = 0;
  virtual void UpdateFloorChangeButtonState() = 0;
  // The scan of a floor ended without points; true when a scanned floor is left to show.
  virtual bool AbandonScan(const std::string& floorGuid) = 0;

 protected:
  ~ScanFloors() = default;
};

}  // namespace havrelo
