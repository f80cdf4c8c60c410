/*
 * Passes the screens' scan calls on to DelayedMeshProvider. It adds the order of steps a cancel
 * needs, the current floor's id for loading, and the point count, which comes from the shared
 * PointsManager.
 */
#include "app/ProviderScanDriver.h"

#include <utility>

#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointsManager.h"
#include "storage/CurrentFloor.h"

namespace havrelo {

void ProviderScanDriver::StartScanning(const std::string& floorGuid) {
  provider_.StartScanning(floorGuid);
}

void ProviderScanDriver::StopScanning() { provider_.StopScanning(); }

// Stopping comes before the wait, so that the worker is not given new frames while the caller
// blocks on it.
void ProviderScanDriver::CancelScanning() {
  provider_.StopScanning();
  provider_.WaitForScanWorker();  // a frame in flight would add points after the reset
  provider_.ResetExistingMesh(true);
}

void ProviderScanDriver::ProcessMeshAfterCollection() { provider_.ProcessMeshAfterCollection(); }

void ProviderScanDriver::ResetExistingMesh(bool all) { provider_.ResetExistingMesh(all); }

// The floor is read at the moment of the call, so a new current floor must be set before loading.
engine::Task ProviderScanDriver::LoadMesh() {
  return provider_.LoadMesh(CurrentFloor::Id());
}

bool ProviderScanDriver::ResumeUnfinishedScan(std::function<void()> finished) {
  return provider_.ResumeUnfinishedScan(std::move(finished));
}

float ProviderScanDriver::PercentageOfDensityPointsLoaded() const {
  return provider_.PercentageOfDensityPointsLoaded();
}

float ProviderScanDriver::PercentageOfProcessingLoaded() const {
  return provider_.PercentageOfProcessingLoaded();
}

size_t ProviderScanDriver::ScannedPointCount() const {
  return static_cast<size_t>(PointsManager::Instance().Count());
}

}  // namespace havrelo
