/*
 * Checks the order in which a scene calls component hooks, and what survives creation, destruction
 * and exceptions in the middle of a frame. Probe components write each hook to a shared trace,
 * FrameLoop::Tick drives the frames, and the tests compare the trace or the captured log. The last
 * two tests cover singleton registration, transforms and ancestor lookup without running a frame.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/HostLog.h"
#include "engine/core/Time.h"
#include "engine/scene/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SingletonBehaviour.h"

namespace engine {
namespace {

// Records its hooks under its name and can run a callback from Update. The trace is borrowed, so
// it must outlive the component, including the OnDestroy call.
struct Probe : Component {
  explicit Probe(std::vector<std::string>* t, std::string n) : trace(t), name(std::move(n)) {}
  void Awake() override { trace->push_back(name + ".Awake"); }
  void OnEnable() override { trace->push_back(name + ".OnEnable"); }
  void OnDisable() override { trace->push_back(name + ".OnDisable"); }
  void Update() override {
    // Recorded before the callback runs, so anything the callback triggers appears after this
    // entry.
    trace->push_back(name + ".Update");
    if (onUpdate) onUpdate();
  }
  void OnDestroy() override { trace->push_back(name + ".OnDestroy"); }
  std::vector<std::string>* trace;
  std::string name;
  std::function<void()> onUpdate;
};

TEST(SceneTest, LifecycleHooksAndFirstUpdateInTheNextFrame) {
  std::vector<std::string> t;  // outlives the scene, whose teardown still reports
  Scene scene;
  FrameLoop loop(scene);
  SceneNode* a = scene.CreateNode("a");
  auto* pa = a->AddComponent<Probe>(&t, "a");
  pa->onUpdate = [&] {
    // On the first call the trace holds three entries, so b is created whatever the frame counter
    // says.
    if (Time::frameCount() == 1 || t.size() < 4) {
      SceneNode* b = scene.CreateNode("b");
      b->AddComponent<Probe>(&t, "b");
    }
  };
  loop.Tick();
  // b wakes and is enabled inside AddComponent, while a is still updating, but has no Update until
  // the next frame.
  EXPECT_EQ(
      t, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Update", "b.Awake", "b.OnEnable"}));
  pa->onUpdate = nullptr;
  t.clear();
  loop.Tick();
  EXPECT_EQ(t, (std::vector<std::string>{"a.Update", "b.Update"}));
  t.clear();
  // The trace was cleared just before, so the OnDisable caused here is part of the expected
  // result.
  a->SetActive(false);
  loop.Tick();
  EXPECT_EQ(t, (std::vector<std::string>{"a.OnDisable", "b.Update"}));
}

TEST(SceneTest, DestroyDuringIterationIsDeferredToTheEndOfTheFrame) {
  std::vector<std::string> t;  // outlives the scene, whose teardown still reports
  Scene scene;
  FrameLoop loop(scene);
  SceneNode* parent = scene.CreateNode("parent");
  SceneNode* child = scene.CreateNode("child", parent);
  // This Probe is added before the child's, so it updates first even though its node was created
  // later. The test depends on that order.
  auto* killer = scene.CreateNode("killer")->AddComponent<Probe>(&t, "killer");
  child->AddComponent<Probe>(&t, "child");
  killer->onUpdate = [&] {
    scene.Destroy(child);
    scene.Destroy(parent);  // the child goes with it, once
    // The node being destroyed owns the callback that is running, so it has to stay alive until
    // the callback returns.
    scene.Destroy(&killer->node());
  };
  loop.Tick();
  // The child was marked before its turn came, so it gets no Update this frame.
  EXPECT_EQ(std::count(t.begin(), t.end(), "child.OnDestroy"), 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), "child.Update"), 0);
  EXPECT_EQ(scene.Find("parent"), nullptr);
  EXPECT_EQ(scene.Find("killer"), nullptr);
  EXPECT_TRUE(scene.roots().empty());
}

TEST(SceneTest, ExceptionInUpdateIsLoggedAndOthersStillRun) {
  std::vector<std::string> t;
  Scene scene;
  FrameLoop loop(scene);
  LogCapture log;
  auto* bad = scene.CreateNode("bad")->AddComponent<Probe>(&t, "bad");
  scene.CreateNode("good")->AddComponent<Probe>(&t, "good");
  bad->onUpdate = [] { throw std::runtime_error("update failed"); };
  loop.Tick();
  loop.Tick();
  // Two entries for two frames: a component that throws is not switched off and is updated again
  // in the next frame. The good one comes after it, so its updates show that the loop carried on.
  EXPECT_EQ(log.Count(LogType::Exception, "update failed"), 2);
  EXPECT_EQ(std::count(t.begin(), t.end(), "good.Update"), 2);
}

struct Manager : SingletonBehaviour<Manager> {};

TEST(SceneTest, SecondSingletonIsLoggedAndLeftUnregistered) {
  Scene scene;
  LogCapture log;
  auto* first = scene.CreateNode("m1")->AddComponent<Manager>();
  EXPECT_EQ(Manager::Instance, first);
  auto* second = scene.CreateNode("m2")->AddComponent<Manager>();
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(Manager::Instance, first);
  EXPECT_EQ(log.Count(LogType::Error, "An instance of this singleton already exists."), 1);
  // No Tick follows, so outside a frame Instance is released at once. The second manager still
  // exists but does not take the place over.
  scene.Destroy(&first->node());
  EXPECT_EQ(Manager::Instance, nullptr);
}

// Not a Component, so the lookup below has to find it through the type of the object that
// implements it.
struct Marker {
  virtual ~Marker() = default;
};
struct Handler : Component, Marker {};

TEST(SceneTest, TransformsComposeAndComponentsAreFoundInAncestors) {
  Scene scene;
  SceneNode* root = scene.CreateNode("root");
  root->SetLocalPosition({1, 0, 0});
  root->SetLocalRotation(Euler(0, 90, 0));
  auto* handler = root->AddComponent<Handler>();
  SceneNode* leaf = scene.CreateNode("leaf", scene.CreateNode("mid", root));
  leaf->SetLocalPosition({0, 0, 2});
  const Vector3 p = leaf->position();
  // A turn of 90 degrees about y takes +z to +x, so the local (0, 0, 2) becomes (2, 0, 0), and the
  // root's offset of 1 makes x = 3.
  EXPECT_NEAR(p.x, 3.0f, 1e-5f);
  EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  const Vector3 local = leaf->InverseTransformPoint(p);
  EXPECT_NEAR(local.z, 0.0f, 1e-5f);
  EXPECT_EQ(leaf->GetComponentInParent<Marker>(), static_cast<Marker*>(handler));
  // With true the world position is kept; keeping the local one instead would put x at 0.
  leaf->SetParent(nullptr, true);
  EXPECT_NEAR(leaf->position().x, 3.0f, 1e-5f);
  EXPECT_EQ(leaf->GetComponentInParent<Marker>(), nullptr);
}

}  // namespace
}  // namespace engine
