#pragma once
// The screens' scan driver over DelayedMeshProvider, which the scanning subsystem keeps out of the
// screens' reach. Created once by the scene description, on the screens' node. Frame thread only.

#include "engine/scene/Component.h"
#include "ui/ScanDriver.h"

namespace havrelo {

class DelayedMeshProvider;

class ProviderScanDriver : public engine::Component, public ScanDriver {
 public:
  explicit ProviderScanDriver(DelayedMeshProvider& provider) : provider_(provider) {}

  void StartScanning(const std::string& floorGuid) override;
  void StopScanning() override;
  void CancelScanning() override;
  void ProcessMeshAfterCollection() override;
  void ResetExistingMesh(bool all) override;
  engine::Task LoadMesh() override;
  bool ResumeUnfinishedScan(std::function<void()> finished) override;
  float PercentageOfDensityPointsLoaded() const override;
  float PercentageOfProcessingLoaded() const override;
  size_t ScannedPointCount() const override;

 private:
  DelayedMeshProvider& provider_;
};

}  // namespace havrelo
