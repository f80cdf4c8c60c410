#pragma once
// The screens' two ports onto subsystems they may not include: the scan driver over
// DelayedMeshProvider, and the placement workflow over PlaceDevicesManager, which also follows
// the home's events (its widgets go when the home is wiped, and another floor's are built when the
// current floor changes). Each is created once by the scene description, on the screens' node.
// Frame thread only.

#include "engine/scene/Component.h"
#include "storage/HomeEvents.h"
#include "ui/PlacementPort.h"
#include "ui/ScanDriver.h"

namespace havrelo {

class DelayedMeshProvider;
class PlaceDevicesManager;

class ProviderScanDriver : public engine::Component, public ScanDriver {
 public:
  explicit ProviderScanDriver(DelayedMeshProvider& provider) : provider_(provider) {}

  void StartScanning(const std::string& floorGuid) override;
  void StopScanning() override;
  void CancelScanning() override;
  void ProcessMeshAterCollection(const std::string& floorGuid) override;
  void ResetExistingMesh(bool all) override;
  engine::Task LoadMesh() override;
  bool ResumeUnfinishedScan(std::function<void()> finished) override;
  float PercentageOfDensityPointsLoaded() const override;
  float PercentageOfProcessingLoaded() const override;
  size_t ScannedPointCount() const override;

 private:
  DelayedMeshProvider& provider_;
};

class PlacementScreens : public engine::Component, public PlacementPort, public HomeEventsListener {
 public:
  explicit PlacementScreens(PlaceDevicesManager& place) : place_(place) {}

  void OnNavigatedTo() override;
  void EnableRemovalMode() override;
  void DisableRemovalMode() override;
  void FindBridgeAddress() override;
  void UnplaceExistingDevices() override;
  void LoadPlacedDevices() override;

  void OnHomeEvent(HomeEvent event) override;

 private:
  PlaceDevicesManager& place_;
};

}  // namespace havrelo
