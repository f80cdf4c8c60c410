// The scan worker and the frame thread at once: mesh events added and removed, frames handed
// over, the render queues drained, with the worker running on a pool thread throughout.

#include <memory>

#include <gtest/gtest.h>

#include "common/TempFolder.h"
#include "common/TestCamera.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "scanning/DelayedMeshProvider.h"
#include "scanning/PointCloudTemplate.h"
#include "scanning/PointsManager.h"

namespace havrelo {
namespace {

using engine::Vector3;

TEST(DelayedMeshProviderThreadsTest, WorkerAndFrameThreadShareOnlyWhatTheyMay) {
  test::TempFolder cache;
  engine::Time::UseDrivenClock(true);
  // The manager is one instance for the whole process, so points from other tests must go first or
  // the count checked at the end could pass without this scan.
  PointsManager::Instance().RemoveAllPoints();
  engine::Scene scene;
  engine::FrameLoop loop(scene);
  engine::SceneNode* floors = scene.CreateNode("Floors");
  engine::SceneNode* node = scene.CreateNode("Provider");
  // Kept inactive until the folders, template and screen size are set, so the provider goes active
  // fully configured.
  node->SetActive(false);
  auto* provider = node->AddComponent<DelayedMeshProvider>();
  provider->SetFloorsParent(floors);
  provider->SetPointCloudTemplate(MakePointCloudTemplate(), 5000);
  provider->SetFolders("", cache.Str());
  provider->SetScreenSize(540.0f, 900.0f);
  node->SetActive(true);
  scene.StartComponents();
  provider->StartScanning("floor");

  test::TestCamera camera;
  // Every depth sample equals the walls' z of 2 m, so their points pass the depth comparison.
  std::vector<float> depth(256 * 192, 2.0f);
  std::vector<uint8_t> image(480 * 360 * 3, 90);
  // Walls 2 m ahead, one mesh per frame, the older ones removed again now and then.
  std::vector<std::unique_ptr<engine::ArMesh>> meshes;
  int handedOver = 0;
  for (int frame = 0; frame < 120; ++frame) {
    auto mesh = std::make_unique<engine::ArMesh>();
    mesh->name = "mesh-" + std::to_string(frame);
    // 40 columns by 10 rows: x runs from -0.26 to 0.247, and y shifts by 5 mm per frame, repeating
    // after nine frames.
    for (int i = 0; i < 400; ++i)
      mesh->vertices.push_back(
          {0.013f * static_cast<float>(i % 40) - 0.26f,
           0.011f * static_cast<float>(i / 40) + 0.005f * static_cast<float>(frame % 9), 2.0f});
    engine::ArMeshesChangedEventArgs e;
    e.added.push_back(mesh.get());
    if (frame % 4 == 3) e.updated.push_back(meshes.back().get());
    // The current mesh is not in the list yet: at frame 9 it holds nine, so index 4, mesh-4, is
    // removed. The list still owns it, so the pointer stays valid.
    if (frame % 10 == 9) e.removed.push_back(meshes[meshes.size() - 5].get());
    provider->capture().ArMeshManager_meshesChanged(e);
    meshes.push_back(std::move(mesh));

    CapturedFrame f;
    f.world2Screen = camera.world2Screen();
    f.cameraPosition = camera.position;
    f.cameraForward = camera.forward();
    f.cpuImage = image;
    f.cpuImageSize = {480, 360};
    f.depthImageInMeters = depth;
    f.depthImageSize = {256, 192};
    f.cpuImageAdjustedWidth = 675.0f;
    // Asked before the hand-over, which may itself make the worker busy.
    if (provider->capture().worker().IsProcessingDone()) ++handedOver;
    provider->capture().ProcessImages(std::move(f));
    loop.Run(1, 1.0 / 30.0);
    (void)provider->PercentageOfProcessingLoaded();
  }
  provider->StopScanning();
  // The worker must be finished before the last frames run, or it could queue points after the
  // final drain and the emptiness check would fail.
  provider->WaitForScanWorker();
  loop.Run(3, 1.0 / 30.0);
  // How much the worker gets through depends on thread timing, so only some progress is required,
  // not exact counts.
  EXPECT_GT(handedOver, 0);
  EXPECT_GT(provider->capture().worker().savedFrames(), 0);
  EXPECT_GT(PointsManager::Instance().Count(), 0);
  EXPECT_TRUE(PointsManager::Instance().NewMeshPointsToRender().IsEmpty());
  scene.Clear();
  PointsManager::Instance().RemoveAllPoints();
  engine::Time::UseDrivenClock(false);
}

}  // namespace
}  // namespace havrelo
