#pragma once
// The floors screen and the ceiling trim against the scan driver: the driver recovers through the
// floors screen when the floor it loads has no saved points, and saves the trimmed floor when the
// trim is done. Frame thread only.

namespace havrelo {

class DelayedMeshProvider;
class FloorsManager;
class MeshEditorManager;

// Either screen may be null; its part is then left as it is.
void ConnectScanDriver(DelayedMeshProvider& driver, FloorsManager* floors, MeshEditorManager* trim);

}  // namespace havrelo
