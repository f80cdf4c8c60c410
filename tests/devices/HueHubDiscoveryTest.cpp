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

  using Operation = engine::Task (*)(std::function<void(bool)>, OutcomeCallback);
  // The bool callbacks of one run, and its outcome (which must come exactly once).
  std::vector<bool> Calls(Operation op, ServiceOutcome* outcome = nullptr) {
    std::vector<bool> calls;
    int outcomes = 0;
    Run(Await(op([&calls](bool ok) { calls.push_back(ok); },
                 [&](const ServiceOutcome& o) {
                   ++outcomes;
                   if (outcome) *outcome = o;
                 })));
    EXPECT_EQ(outcomes, 1);
    return calls;
  }
  std::shared_ptr<HueHubDiscovery::LightList> ListLights(int* calls = nullptr,
                                                         bool expectOk = true) {
    std::shared_ptr<HueHubDiscovery::LightList> out;
    int n = 0;
    Run(Await(HueHubDiscovery::ReadAllHueDevices(
        [&](bool ok, std::shared_ptr<HueHubDiscovery::LightList> l) {
          EXPECT_EQ(ok, expectOk);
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

TEST_F(HueTest, PairingWaitsForTheLinkButtonAndUsesTheFirstBridgeThatPairs) {
  StartLab(Bridges(2));
  Calls(&HueHubDiscovery::DiscoverHueHub);
  engine::LogCapture log;
  ServiceOutcome outcome;
  EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub, &outcome), std::vector<bool>{});
  EXPECT_EQ(outcome.failure, ServiceFailure::LinkButtonNotPressed);
  EXPECT_FALSE(HueHubDiscovery::IpAddress());
  EXPECT_TRUE(engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName).empty());

  lab->PressLinkButton(0);
  lab->PressLinkButton(1);
  EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub, &outcome), (std::vector<bool>{true}));
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(HueHubDiscovery::IpAddress(), "127.0.0.1:" + std::to_string(lab->BridgePorts()[0]));
  const std::string user =
      engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName);
  ASSERT_EQ(lab->BridgeUsers(0).size(), 1u);
  EXPECT_EQ(user, lab->BridgeUsers(0)[0]);
  // The second bridge is not asked for a user of its own.
  EXPECT_TRUE(lab->BridgeUsers(1).empty());
  EXPECT_EQ(log.Count(engine::LogType::Log, "Hue pairing succeeded"), 1);
  for (const auto& m : log.Messages()) EXPECT_EQ(m.condition.find(user), std::string::npos);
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
            R"([{"success":{"username":"leaked-name"})",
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

TEST_F(HueTest, LightsComeFromTheCollectionWithIdsAfterGaps) {
  StartLab(Bridges(1, "{\"1\": " + Light("alpha", "Dimmable light") +
                          ", \"2\": " + Light("Gamma", "extended color light") +
                          ", \"3\": " + Light("Beta", "On/Off plug-in unit") +
                          ", \"5\": " + Light("After the gap", "Dimmable light") + "}"));
  Pair();
  lab->ClearRequests();
  int calls = 0;
  const auto lights = ListLights(&calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(LightPaths(), std::vector<std::string>{});
  ASSERT_EQ(lab->Requests().size(), 1u);
  EXPECT_EQ(lab->Requests()[0].path, "/api/***/lights");
  ASSERT_EQ(lights->size(), 4u);
  EXPECT_EQ((*lights)[0]->Label(), "Gamma");
  EXPECT_EQ((*lights)[0]->DeviceId(), "2");
  EXPECT_EQ((*lights)[0]->DeviceCapability(), Capability::SwitchLevelColorTemperature);
  EXPECT_EQ((*lights)[1]->Label(), "Beta");
  EXPECT_EQ((*lights)[1]->DeviceCapability(), Capability::Switch);
  EXPECT_EQ((*lights)[2]->Label(), "alpha");
  EXPECT_EQ((*lights)[2]->DeviceCapability(), Capability::SwitchLevel);
  EXPECT_EQ((*lights)[2]->ComponentID(), "");
  EXPECT_EQ((*lights)[2]->Type(), "Dimmable light");
  EXPECT_EQ((*lights)[3]->Label(), "After the gap");
  EXPECT_EQ((*lights)[3]->DeviceId(), "5");

  // Cached until the onboarding page empties it; emptying reaches the list handed out.
  lab->ClearRequests();
  EXPECT_EQ(ListLights(), lights);
  EXPECT_TRUE(lab->Requests().empty());
  HueHubDiscovery::DestroyRuntimeCacheForHue();
  EXPECT_TRUE(lights->empty());
}

TEST_F(HueTest, ListingIsCappedAt199Lights) {
  std::string lights = "{";
  for (int i = 1; i <= 205; ++i)
    lights +=
        (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\": " + Light("L", "Dimmable light"));
  StartLab(Bridges(1, lights + "}"));
  Pair();
  lab->ClearRequests();
  const auto list = ListLights();
  EXPECT_EQ(lab->Requests().size(), 1u);
  EXPECT_EQ(list->size(), 199u);
  // Equal labels keep id order; the lowest ids are the ones kept.
  EXPECT_EQ(list->front()->DeviceId(), "1");
  EXPECT_EQ(list->back()->DeviceId(), "199");
}

TEST_F(HueTest, WithoutABridgeTheListingFailsAndEndsEmpty) {
  StartLab(Bridges(0));
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "someone");
  engine::LogCapture log;
  const auto list = ListLights(nullptr, false);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(log.Count(engine::LogType::Error, "Error: URL has no host"), 1);
}

TEST_F(HueTest, BrightnessConversions) {
  // The bridge's range is 1..254; out-of-range levels are clamped to it.
  const std::vector<std::pair<int, int>> toBrightness = {
      {-5, 1}, {0, 1}, {1, 3}, {10, 25}, {50, 127}, {99, 251}, {100, 254}, {150, 254}};
  for (auto [percent, bri] : toBrightness)
    EXPECT_EQ(HueLightDevice::PercentToBrightness(percent), bri) << percent;
  const std::vector<std::pair<int, int>> toPercent = {
      {0, 0}, {1, 0}, {3, 1}, {127, 50}, {128, 50}, {251, 99}, {254, 100}, {255, 100}};
  for (auto [bri, percent] : toPercent)
    EXPECT_EQ(HueLightDevice::BrightnessToPercent(bri), percent) << bri;
  // Every level a widget sends reads back as itself.
  for (int percent = 1; percent <= 100; ++percent)
    EXPECT_EQ(HueLightDevice::BrightnessToPercent(HueLightDevice::PercentToBrightness(percent)),
              percent);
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
  EXPECT_EQ(level, 50);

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
