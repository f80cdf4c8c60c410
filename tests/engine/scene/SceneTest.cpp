/*
 * Checks the promises a scene and its frame loop make to components: which lifecycle hooks run, in
 * what order, and in which frame. Probe components append a line to a shared trace from each hook,
 * and the tests compare that trace with the expected one after ticking the loop. Callbacks hung on
 * the probes create, destroy, enable or throw from inside a running frame, where ordering matters
 * most. The remaining tests cover singleton registration, log messages, composed transforms and
 * component lookup through ancestors.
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

struct Probe : Component {
  explicit Probe(std::vector<std::string>* t, std::string n) : trace(t), name(std::move(n)) {}
  void Awake() override { trace->push_back(name + ".Awake"); }
  void OnEnable() override { trace->push_back(name + ".OnEnable"); }
  void OnDisable() override { trace->push_back(name + ".OnDisable"); }
  void Update() override {
    trace->push_back(name + ".Update");
    // The entry is recorded before the callback runs, so an Update that throws or creates nodes
    // still shows first in the trace. The check matters because calling an empty std::function
    // throws.
    if (onUpdate) onUpdate();
  }
  void OnDestroy() override { trace->push_back(name + ".OnDestroy"); }
  // Not owned. Probes of one test share the vector, so their entries interleave in true call
  // order.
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
    // On the first tick the trace holds three entries here (a.Awake, a.OnEnable, a.Update), so b
    // is made whatever the frame count is.
    if (Time::frameCount() == 1 || t.size() < 4) {
      SceneNode* b = scene.CreateNode("b");
      b->AddComponent<Probe>(&t, "b");
    }
  };
  loop.Tick();
  EXPECT_EQ(
      t, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Update", "b.Awake", "b.OnEnable"}));
  // Must go before the next tick: the cleared trace would be short again and the callback would
  // make another b.
  pa->onUpdate = nullptr;
  t.clear();
  loop.Tick();
  EXPECT_EQ(t, (std::vector<std::string>{"a.Update", "b.Update"}));
  t.clear();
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
  // Updates follow the order components were added, not the age of their nodes: this probe is
  // added before the child's, so it runs first.
  auto* killer = scene.CreateNode("killer")->AddComponent<Probe>(&t, "killer");
  child->AddComponent<Probe>(&t, "child");
  killer->onUpdate = [&] {
    scene.Destroy(child);
    scene.Destroy(parent);  // the child goes with it, once
    // The callback being executed belongs to this very node's probe, so the node has to outlive
    // the call.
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
  // Two ticks give two entries: a component that throws is not switched off, but updated again
  // next frame.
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
  // Outside a frame the destruction is immediate, and the second manager does not move up into the
  // empty place.
  scene.Destroy(&first->node());
  EXPECT_EQ(Manager::Instance, nullptr);
}

// Records Start as well, with the field the scene description set before it.
struct Starter : Probe {
  using Probe::Probe;
  void Start() override {
    trace->push_back(name + ".Start(" + wired + ")");
    if (onStart) onStart();
  }
  // A Start that ran before the wiring would show in the trace as Start(unwired).
  std::string wired = "unwired";
  std::function<void()> onStart;
};

TEST(SceneTest, StartRunsOnceAfterTheWiringInEnableOrderAndBeforeTheFirstUpdate) {
  std::vector<std::string> t;  // outlives the scene, whose teardown still reports
  Scene scene;
  FrameLoop loop(scene);
  // Built as the app's scene is: nodes wired while inactive, then enabled, c before a.
  SceneNode* screens = scene.CreateNode("screens");
  screens->SetActive(false);
  // Awake runs here although the node is inactive; OnEnable waits until the node is activated.
  auto* a = screens->AddComponent<Starter>(&t, "a");
  SceneNode* shell = scene.CreateNode("shell");
  shell->SetActive(false);
  auto* c = shell->AddComponent<Starter>(&t, "c");
  SceneNode* page = scene.CreateNode("page");
  page->SetActive(false);
  auto* p = page->AddComponent<Starter>(&t, "p");
  p->wired = "p";
  c->wired = "c";
  // Enabled in the reverse of the order added, which tells the two rules apart: Start follows
  // enabling (c, a), Update follows adding (a, c).
  shell->SetActive(true);
  a->wired = "a";  // set after its node was made, before it is enabled
  screens->SetActive(true);
  // Its Start makes a component, which is started in the same pass and updated in the frame.
  a->onStart = [&] { scene.CreateNode("made")->AddComponent<Starter>(&t, "m")->wired = "m"; };
  EXPECT_EQ(
      t, (std::vector<std::string>{"a.Awake", "c.Awake", "p.Awake", "c.OnEnable", "a.OnEnable"}));
  t.clear();
  scene.StartComponents();
  // m is wired only after AddComponent returns, yet its Start sees the value, so Start cannot run
  // inside AddComponent. The page is still inactive, so p is absent.
  EXPECT_EQ(t, (std::vector<std::string>{"c.Start(c)", "a.Start(a)", "m.Awake", "m.OnEnable",
                                         "m.Start(m)"}));
  t.clear();
  // A page shown by an Update is started before its own Update in the same frame.
  c->onUpdate = [&] { page->SetActive(true); };
  loop.Tick();
  EXPECT_EQ(t, (std::vector<std::string>{"a.Update", "c.Update", "p.OnEnable", "p.Start(p)",
                                         "p.Update", "m.Update"}));
  t.clear();
  c->onUpdate = nullptr;
  // Disabled and enabled again: no second Start.
  screens->SetActive(false);
  screens->SetActive(true);
  scene.StartComponents();
  loop.Tick();
  EXPECT_EQ(std::count(t.begin(), t.end(), "a.Start(a)"), 0);
  EXPECT_EQ(std::count(t.begin(), t.end(), "a.Update"), 1);
}

TEST(SceneTest, WithoutAStartComponentsCallTheFirstFrameStartsAndANodeDestroyedFirstNever) {
  std::vector<std::string> t;
  Scene scene;
  FrameLoop loop(scene);
  auto* a = scene.CreateNode("a")->AddComponent<Starter>(&t, "a");
  auto* gone = scene.CreateNode("gone")->AddComponent<Starter>(&t, "gone");
  a->wired = "a";
  scene.Destroy(&gone->node());  // outside a frame: at once
  // Drops the Awake and teardown entries, leaving just what the frame itself does.
  t.clear();
  loop.Tick();
  EXPECT_EQ(t, (std::vector<std::string>{"a.Start(a)", "a.Update"}));
}

struct Collaborator : SingletonBehaviour<Collaborator> {};

TEST(SceneTest, AMissingCollaboratorIsLoggedOnceWithItsName) {
  Scene scene;
  LogCapture log;
  EXPECT_EQ(Collaborator::Find(), nullptr);
  EXPECT_EQ(Collaborator::Find(), nullptr);
  // The text holds the type's full name, so renaming Collaborator or moving it to another
  // namespace changes what is expected here.
  EXPECT_EQ(log.Count(LogType::Warning,
                      "No engine::(anonymous namespace)::Collaborator in the scene: what asked "
                      "for it is skipped"),
            1);
  // An earlier miss is not remembered: Find returns the component once there is one.
  auto* there = scene.CreateNode("c")->AddComponent<Collaborator>();
  EXPECT_EQ(Collaborator::Find(), there);
}

// Not a Component, so finding it shows that lookup works by any base type a component has.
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
  // The quarter turn about y takes the leaf's offset (0, 0, 2) to (2, 0, 0), and the root's
  // position adds 1, giving x = 3 and z = 0.
  const Vector3 p = leaf->position();
  EXPECT_NEAR(p.x, 3.0f, 1e-5f);
  EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  const Vector3 local = leaf->InverseTransformPoint(p);
  EXPECT_NEAR(local.z, 0.0f, 1e-5f);
  EXPECT_EQ(leaf->GetComponentInParent<Marker>(), static_cast<Marker*>(handler));
  // Passing true keeps the world position, so x stays 3 where the bare local offset would give 0.
  leaf->SetParent(nullptr, true);
  EXPECT_NEAR(leaf->position().x, 3.0f, 1e-5f);
  EXPECT_EQ(leaf->GetComponentInParent<Marker>(), nullptr);
}

}  // namespace
}  // namespace engine
