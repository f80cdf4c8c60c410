#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "DeviceTestHarness.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"

namespace havrelo {
namespace {

using testing::DeviceTest;

class HueTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    HueHubDiscovery::ResetRuntimeState();
  }
  void TearDown() override {
    HueHubDiscovery::ResetRuntimeState();
    DeviceTest::TearDown();
  }

  static std::string Bridges(int count, const std::string& lights = "{}") {
    std::string s = R"({"bridges": [)";
    for (int i = 0; i < count; ++i)
      s += std::string(i ? "," : "") + R"({"lights": )" + lights + "}";
    return s + "]}";
  }
  static std::string Light(const std::string& name, const std::string& type, int bri = 254) {
    return R"({"name": ")" + name + R"(", "type": ")" + type +
           R"(", "state": {"on": true, "bri": )" + std::to_string(bri) + "}}";
  }
  static engine::Task Await(engine::Task t) { co_await t; }

  std::vector<bool> Calls(engine::Task (*op)(std::function<void(bool)>)) {
    std::vector<bool> calls;
    Run(Await(op([&calls](bool ok) { calls.push_back(ok); })));
    return calls;
  }
  std::shared_ptr<HueHubDiscovery::LightList> ListLights(int* calls = nullptr) {
    std::shared_ptr<HueHubDiscovery::LightList> out;
    int n = 0;
    Run(Await(HueHubDiscovery::ReadAllHueDevices(
        [&](bool ok, std::shared_ptr<HueHubDiscovery::LightList> l) {
          EXPECT_TRUE(ok);
          ++n;
          out = std::move(l);
        })));
    if (calls) *calls = n;
    return out;
  }
  // A paired first bridge, found again as after a start.
  void Pair(const std::string& user = "known-user") {
    lab->AddBridgeUser(0, user);
    engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, user);
    Run(HueHubDiscovery::SetCurrentIpAddress());
    ASSERT_TRUE(HueHubDiscovery::IpAddress().has_value());
  }
  std::vector<std::string> LightPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : lab->Requests())
      if (r.path.rfind("/api/***/lights/", 0) == 0) paths.push_back(r.method + " " + r.path);
    return paths;
  }
};

TEST_F(HueTest, DiscoveryListsEveryBridgeInOrder) {
  for (int count : {0, 1, 2}) {
    StartLab(Bridges(count));
    engine::LogCapture log;
    EXPECT_EQ(Calls(&HueHubDiscovery::DiscoverHueHub), std::vector<bool>{count > 0}) << count;
    std::vector<std::string> expected;
    for (int port : lab->BridgePorts()) expected.push_back("127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(HueHubDiscovery::HueHubIpAddresses(), expected);
    EXPECT_TRUE(log.Contains(count > 0 ? "Hue bridge found" : "Hue bridge not found"));
    engine::HttpClient::Get().CloseIdleConnections();
    lab->Stop();
  }
  // A failed discovery keeps the old list and stays silent.
  EXPECT_EQ(Calls(&HueHubDiscovery::DiscoverHueHub), std::vector<bool>{});
  EXPECT_EQ(HueHubDiscovery::HueHubIpAddresses().size(), 2u);
}

TEST_F(HueTest, PairingWaitsForTheLinkButtonAndKeepsTheLastBridge) {
  StartLab(Bridges(2));
  Calls(&HueHubDiscovery::DiscoverHueHub);
  engine::LogCapture log;
  EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub), std::vector<bool>{});
  EXPECT_FALSE(HueHubDiscovery::IpAddress());
  EXPECT_TRUE(engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName).empty());

  lab->PressLinkButton(0);
  lab->PressLinkButton(1);
  EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub), (std::vector<bool>{true, true}));
  EXPECT_EQ(HueHubDiscovery::IpAddress(), "127.0.0.1:" + std::to_string(lab->BridgePorts()[1]));
  const std::string user =
      engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName);
  ASSERT_EQ(lab->BridgeUsers(1).size(), 1u);
  EXPECT_EQ(user, lab->BridgeUsers(1)[0]);
  EXPECT_EQ(log.Count(engine::LogType::Log, "Hue pairing succeeded"), 2);
  for (const auto& m : log.Messages()) {
    for (size_t b = 0; b < 2; ++b)
      EXPECT_EQ(m.condition.find(lab->BridgeUsers(b)[0]), std::string::npos) << m.condition;
  }
  for (const auto& r : lab->Requests())
    if (r.method == "POST") {
      EXPECT_EQ(r.body, "{\"devicetype\": \"havrelo\"}");
    }
}

TEST_F(HueTest, PairingRepliesThatAreNotAUserName) {
  // A bridge whose pairing reply the test chooses, discovered through its own endpoint.
  httplib::Server bridge;
  bridge.set_tcp_nodelay(true);
  std::string reply;
  int status = 200;
  bridge.Post("/api", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(reply, "application/json");
  });
  const int port = bridge.bind_to_any_port("127.0.0.1");
  bridge.Get("/", [port](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        R"([{"id":"x","internalipaddress":"127.0.0.1:)" + std::to_string(port) + R"("}])",
        "application/json");
  });
  std::thread serving([&bridge] { bridge.listen_after_bind(); });
  while (!bridge.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::setenv("HAVRELO_HUE_DISCOVERY_URL", ("http://127.0.0.1:" + std::to_string(port) + "/").c_str(),
           1);
  Calls(&HueHubDiscovery::DiscoverHueHub);

  struct Case {
    int status;
    const char* reply;
    std::vector<bool> calls;
    const char* logged;
  };
  for (const Case& c : std::vector<Case>{
           {200,
            R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])",
            {false},
            ""},
           {200,
            R"([{"success":{"username":"leaked-name"}}, {"error":{}}])",
            {false},
            "Error when parsing results from 127.0.0.1:"},
           {200, R"([{"success":{}}])", {}, ""},
           {200, "", {}, ""},
           {500, "boom", {}, "HTTP Error: HTTP/1.1 500 Internal Server Error, 500"}}) {
    reply = c.reply;
    status = c.status;
    engine::LogCapture log;
    EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub), c.calls) << c.reply;
    if (*c.logged) {
      EXPECT_EQ(log.Count(engine::LogType::Error, c.logged), 1) << c.reply;
    }
    EXPECT_FALSE(log.Contains("leaked-name"));
    EXPECT_FALSE(HueHubDiscovery::IpAddress());
  }
  engine::HttpClient::Get().CloseIdleConnections();
  bridge.stop();
  serving.join();
}

TEST_F(HueTest, StartUpFindsTheBridgeThatKnowsTheUser) {
  StartLab(Bridges(2, "{}"));
  lab->AddBridgeUser(1, "known-user");
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "known-user");
  Run(HueHubDiscovery::SetCurrentIpAddress());
  EXPECT_EQ(HueHubDiscovery::IpAddress(), "127.0.0.1:" + std::to_string(lab->BridgePorts()[1]));
}

TEST_F(HueTest, LightScanStopsAtTheFirstMissingId) {
  StartLab(Bridges(1, "{\"1\": " + Light("alpha", "Dimmable light") +
                          ", \"2\": " + Light("Gamma", "extended color light") +
                          ", \"3\": " + Light("Beta", "On/Off plug-in unit") +
                          ", \"5\": " + Light("Never", "Dimmable light") + "}"));
  Pair();
  lab->ClearRequests();
  int calls = 0;
  const auto lights = ListLights(&calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(LightPaths(),
            (std::vector<std::string>{"GET /api/***/lights/1", "GET /api/***/lights/2",
                                      "GET /api/***/lights/3", "GET /api/***/lights/4"}));
  ASSERT_EQ(lights->size(), 3u);
  EXPECT_EQ((*lights)[0]->Label(), "Gamma");
  EXPECT_EQ((*lights)[0]->DeviceId(), "2");
  EXPECT_EQ((*lights)[0]->DeviceCapability(), Capability::SwitchLevelColorTemperature);
  EXPECT_EQ((*lights)[1]->Label(), "Beta");
  EXPECT_EQ((*lights)[1]->DeviceCapability(), Capability::Switch);
  EXPECT_EQ((*lights)[2]->Label(), "alpha");
  EXPECT_EQ((*lights)[2]->DeviceCapability(), Capability::SwitchLevel);
  EXPECT_EQ((*lights)[2]->ComponentID(), "");
  EXPECT_EQ((*lights)[2]->Type(), "Dimmable light");

  // Cached until the onboarding page empties it; emptying reaches the list handed out.
  lab->ClearRequests();
  EXPECT_EQ(ListLights(), lights);
  EXPECT_TRUE(lab->Requests().empty());
  HueHubDiscovery::DestroyRuntimeCacheForHue();
  EXPECT_TRUE(lights->empty());
}

TEST_F(HueTest, LightScanIsCappedAt199) {
  std::string lights = "{";
  for (int i = 1; i <= 205; ++i)
    lights +=
        (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\": " + Light("L", "Dimmable light"));
  StartLab(Bridges(1, lights + "}"));
  Pair();
  lab->ClearRequests();
  const auto list = ListLights();
  const auto paths = LightPaths();
  EXPECT_EQ(paths.size(), 199u);
  EXPECT_EQ(paths.back(), "GET /api/***/lights/199");
  EXPECT_EQ(list->size(), 199u);
  // Equal labels keep id order.
  EXPECT_EQ(list->front()->DeviceId(), "1");
  EXPECT_EQ(list->back()->DeviceId(), "199");
}

TEST_F(HueTest, WithoutABridgeTheScanFailsEveryIdAndEndsEmpty) {
  StartLab(Bridges(0));
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "someone");
  engine::LogCapture log;
  const auto list = ListLights();
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(log.Count(engine::LogType::Error, "Error: URL has no host"), 199);
}

TEST_F(HueTest, BrightnessConversions) {
  const std::vector<std::pair<int, int>> toBrightness = {{0, 0},    {1, 2},    {10, 25},
                                                         {50, 127}, {99, 252}, {100, 255}};
  for (auto [percent, bri] : toBrightness)
    EXPECT_EQ(HueLightDevice::PercentToBrightness(percent), bri) << percent;
  const std::vector<std::pair<int, int>> toPercent = {{0, 0},    {2, 0},    {3, 1},    {127, 49},
                                                      {128, 50}, {254, 99}, {255, 100}};
  for (auto [bri, percent] : toPercent)
    EXPECT_EQ(HueLightDevice::BrightnessToPercent(bri), percent) << bri;
  EXPECT_EQ(HueLightDevice::SetSwitchTemplate(true), "{\"on\":true }");
  EXPECT_EQ(HueLightDevice::SetSwitchLevelTemplate(false, 127), "{\"on\":false, \"bri\":127 }");
}

TEST_F(HueTest, CommandsAndReadsGoToTheBridge) {
  StartLab(Bridges(1, "{\"1\": " + Light("Desk", "Dimmable light", 254) + "}"));
  Pair();
  HueLightDevice light("1", "Desk", "Dimmable light", Capability::SwitchLevel);
  std::vector<bool> results;
  auto record = [&results](bool ok) { results.push_back(ok); };
  lab->ClearRequests();
  Run(Await(light.SetSwitchLevel(50, true, record)));
  Run(Await(light.SetSwitch(false, record)));
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  const auto requests = lab->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "{\"on\":true, \"bri\":127 }");
  EXPECT_EQ(requests[1].body, "{\"on\":false }");
  EXPECT_EQ(requests[1].path, "/api/***/lights/1/state");

  int calls = 0;
  bool isOn = true;
  int level = 0;
  Run(Await(light.GetSwitchLevel([&](bool on, int l) {
    ++calls;
    isOn = on;
    level = l;
  })));
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(isOn);
  EXPECT_EQ(level, 49);

  // A light the bridge does not have: no callback.
  HueLightDevice gone("7", "Gone", "", Capability::Switch);
  Run(Await(gone.GetSwitchLevel([&](bool, int) { ++calls; })));
  EXPECT_EQ(calls, 1);

  lab->ClearRequests();
  const int frames = Run(Await(light.SetShade(ShadeCommand::open, record)));
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(results.size(), 2u);
  EXPECT_TRUE(lab->Requests().empty());
}

TEST_F(HueTest, CommandsWithoutABridgeFailAndReadsGiveUpAfterFiveSeconds) {
  StartLab(Bridges(1));
  engine::LogCapture log;
  HueLightDevice light("1", "Desk", "Dimmable light", Capability::SwitchLevel);
  std::vector<bool> results;
  Run(Await(light.SetSwitch(true, [&results](bool ok) { results.push_back(ok); })));
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_EQ(log.Count(engine::LogType::Error, "Error: URL has no host"), 1);

  int calls = 0;
  const double start = engine::Time::time();
  Run(Await(light.GetSwitchLevel([&calls](bool, int) { ++calls; })), 0.25);
  EXPECT_EQ(calls, 0);
  EXPECT_GE(engine::Time::time() - start, 5.0);
  EXPECT_LE(engine::Time::time() - start, 5.5);
  EXPECT_TRUE(lab->Requests().empty());

  // An address that turns up while the read waits is used.
  lab->AddBridgeUser(0, "u");
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "u");
  lab->SetLight(0, 1, LabLight{"Desk", "Dimmable light", true, 128});
  const engine::TaskId read = owner->StartTask(
      light.GetSwitchLevel([&calls](bool on, int level) { calls += on && level == 50 ? 1 : 100; }));
  loop.Run(4, 0.25);
  EXPECT_TRUE(scene.tasks().IsRunning(read));
  Run(HueHubDiscovery::SetCurrentIpAddress());
  Finish(read);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace havrelo
