/*
 * Gives the driver and the two screens callbacks into one another; these keep bare pointers and a
 * reference, so driver, floors and trim must outlive every call.
 */
#include "ui/ScanDriverLinks.h"

#include "scanning/DelayedMeshProvider.h"
#include "ui/FloorsManager.h"
#include "ui/MeshEditorManager.h"

namespace havrelo {

void ConnectScanDriver(DelayedMeshProvider& driver, FloorsManager* floors,
                       MeshEditorManager* trim) {
  if (floors != nullptr) driver.SetRecoverAfterBadScan([floors] { floors->RecoverAfterBadScan(); });
  if (trim != nullptr)
    trim->screens.SaveMeshToLocalDisk = [&driver](const std::string& floorGuid) {
      driver.SaveMeshToLocalDisk(floorGuid);
    };
}

}  // namespace havrelo
