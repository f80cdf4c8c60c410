/*
 * Runs the Hue client code (discovery, pairing, light commands and reads, the event stream and
 * request pacing) against simulated bridges that answer over real local connections. A test
 * describes its bridges as JSON, starts the lab with them, and ticks the frame loop until the task
 * under test has ended. It then compares three things: the callbacks and outcome the task gave,
 * what the services and stores now hold, and the requests the lab recorded. The lab's record runs
 * on from discovery and pairing, so tests that count requests clear it just before the step they
 * measure. A restart of the services forgets the bridge address but keeps the stored user, so
 * loops over cases restart the services and set or delete the user themselves.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "DeviceTestHarness.h"
#include "devices/HueBridgeTransport.h"
#include "devices/HueEventStream.h"
#include "devices/HueHubDiscovery.h"
#include "devices/HueLightDevice.h"
#include "devices/RequestPacer.h"

namespace havrelo {
namespace {

using testing::DeviceTest;

// Adds to the device fixture the JSON builders for a lab definition and the wrappers that turn
// callback-style Hue calls into plain return values.
class HueTest : public DeviceTest {
 protected:
  // Each bridge gets the same lights. Bridges(2) gives {"bridges": [{"lights": {}},{"lights":
  // {}}]}; Bridges(0) gives an empty array, a lab whose discovery lists nothing.
  static std::string Bridges(int count, const std::string& lights = "{}") {
    std::string s = R"({"bridges": [)";
    for (int i = 0; i < count; ++i)
      s += std::string(i ? "," : "") + R"({"lights": )" + lights + "}";
    return s + "]}";
  }
  // One light entry, switched on, with `bri` on the bridge's scale, not in percent. The name is
  // pasted in without escaping, so a quote or backslash in it would break the definition.
  static std::string Light(const std::string& name, const std::string& type, int bri = 254) {
    return R"({"name": ")" + name + R"(", "type": ")" + type +
           R"(", "state": {"on": true, "bri": )" + std::to_string(bri) + "}}";
  }
  // Takes the task by value, so it lives in this coroutine's frame for as long as it is awaited.
  static engine::Task Await(engine::Task t) { co_await t; }

  using Operation = engine::Task (*)(std::function<void(bool)>, OutcomeCallback);
  // The bool callbacks of one run, and its outcome (which must come exactly once).
  std::vector<bool> Calls(Operation op, ServiceOutcome* outcome = nullptr) {
    // An empty result means the operation ended without calling the bool callback, which callers
    // tell apart from {false}. The lambdas below refer to these locals; that holds because Run
    // returns once the task has ended or has been stopped after its 60 s limit.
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
  // Returns the very list object the callback was given, not a copy, which the cache test relies
  // on. The result is null if the callback did not come; `calls` lets a test check how often it
  // did.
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
    // Needs a started lab with at least one bridge. The same name goes to the bridge and to the
    // credential store, so the address search finds a bridge that accepts the stored user and no
    // link button is involved.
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
  // The order matters: the check after the loop expects the two addresses left by the last round.
  for (int count : {0, 1, 2}) {
    StartLab(Bridges(count));
    engine::LogCapture log;
    // Discovery that works but lists no bridge calls back with false. Discovery that fails, as
    // after the loop, does not call back at all.
    EXPECT_EQ(Calls(&HueHubDiscovery::DiscoverHueHub), std::vector<bool>{count > 0}) << count;
    std::vector<std::string> expected;
    for (int port : lab->BridgePorts()) expected.push_back("127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(HueHubDiscovery::HueHubIpAddresses(), expected);
    EXPECT_TRUE(log.Contains(count > 0 ? "Hue bridge found" : "Hue bridge not found"));
    engine::HttpClient::Get().CloseIdleConnections();
    // The discovery URL still points at the stopped lab, so the discovery after the loop has
    // nobody to answer it.
    lab->Stop();
  }
  // A failed discovery keeps the old list and stays silent.
  EXPECT_EQ(Calls(&HueHubDiscovery::DiscoverHueHub), std::vector<bool>{});
  // Two addresses from the round with count 2, still there after the failed discovery.
  EXPECT_EQ(HueHubDiscovery::HueHubIpAddresses().size(), 2u);
}

TEST_F(HueTest, PairingWaitsForTheLinkButtonAndUsesTheFirstBridgeThatPairs) {
  StartLab(Bridges(2));
  Calls(&HueHubDiscovery::DiscoverHueHub);
  engine::LogCapture log;
  ServiceOutcome outcome;
  // A button not yet pressed is reported through the outcome alone: the bool callback does not
  // come, so a caller that keeps asking does not take it for a final no.
  EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub, &outcome), std::vector<bool>{});
  EXPECT_EQ(outcome.failure, ServiceFailure::LinkButtonNotPressed);
  EXPECT_FALSE(HueHubDiscovery::IpAddress());
  EXPECT_TRUE(engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName).empty());

  // Both buttons are pressed so that the second bridge would pair too if it were asked; otherwise
  // its empty user list below would prove nothing.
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
  // The user name is the credential for the bridge, so no log message may contain it, the success
  // message included.
  for (const auto& m : log.Messages()) EXPECT_EQ(m.condition.find(user), std::string::npos);
  for (const auto& r : lab->Requests())
    if (r.method == "POST") {
      EXPECT_EQ(r.body, "{\"devicetype\": \"havrelo\"}");
    }
}

// Uses a hand-made server instead of the lab, because the replies include broken JSON and bodies
// without a user name. It plays both the discovery service ("/") and the bridge ("/api").
TEST_F(HueTest, PairingRepliesThatAreNotAUserName) {
  // A bridge whose pairing reply the test chooses, discovered through its own endpoint.
  httplib::Server bridge;
  bridge.set_tcp_nodelay(true);
  // Read by the handler on the server's thread; each case sets both values before ConnectToHub
  // sends its request.
  std::string reply;
  int status = 200;
  bridge.Post("/api", [&](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(reply, "application/json");
  });
  // The port has to be known before the discovery handler is registered, since its reply names
  // this same server as the bridge. Hence binding and listening are separate steps.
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

  // `calls` holds the expected bool callbacks. `logged` is text expected once in the error log; an
  // empty string skips that check.
  struct Case {
    int status;
    const char* reply;
    std::vector<bool> calls;
    const char* logged;
  };
  // An error entry and a reply cut off in the middle both give false, the latter with a logged
  // parse error. A success without a user name, an empty body and an HTTP 500 give no bool
  // callback.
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
    // The cut-off reply contains a user name, so the parse error must not quote the reply.
    EXPECT_FALSE(log.Contains("leaked-name"));
    EXPECT_FALSE(HueHubDiscovery::IpAddress());
  }
  engine::HttpClient::Get().CloseIdleConnections();
  bridge.stop();
  // stop() makes the listening call return, so the join can finish. It has to happen before the
  // locals go: destroying a std::thread that is still joinable ends the program.
  serving.join();
}

// Just the second bridge knows the user, so the search has to go on past a first bridge that
// answers but refuses.
TEST_F(HueTest, StartUpFindsTheBridgeThatKnowsTheUser) {
  StartLab(Bridges(2, "{}"));
  lab->AddBridgeUser(1, "known-user");
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "known-user");
  Run(HueHubDiscovery::SetCurrentIpAddress());
  EXPECT_EQ(HueHubDiscovery::IpAddress(), "127.0.0.1:" + std::to_string(lab->BridgePorts()[1]));
}

TEST_F(HueTest, AUserEveryBridgeRefusesIsForgottenOneBridgeMightKnowIsKept) {
  // `deadFirst` puts an entry that does not answer ahead of the real bridge, `known` registers the
  // stored user there, and `kept` says whether that user must still be stored afterwards.
  struct Case {
    const char* what;
    bool deadFirst;
    bool known;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{"the only bridge refuses", false, false, false},
                                         {"the only bridge knows it", false, true, true},
                                         // The dead entry may be the paired bridge, switched off.
                                         {"one refuses, one does not answer", true, false, true}}) {
    SCOPED_TRACE(c.what);
    RestartServices();
    DeviceLabOptions options;
    options.deadFirstBridge = c.deadFirst;
    StartLab(Bridges(1), options);
    if (c.known) lab->AddBridgeUser(0, "stored-user");
    // Stored again for each case, because the first case ends with the user forgotten.
    engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "stored-user");
    Run(HueHubDiscovery::SetCurrentIpAddress());
    EXPECT_EQ(HueHubDiscovery::IsPaired(), c.kept);
    // Keeping the user and having an address are separate: in the last case the user stays stored
    // although no bridge accepted it, so there is no address.
    EXPECT_EQ(HueHubDiscovery::IpAddress().has_value(), c.known);
  }
}

TEST_F(HueTest, LightsComeFromTheCollectionWithIdsAfterGaps) {
  DeviceLabOptions options;
  options.removeLights = {4};  // removed in the bridge's app
  StartLab(Bridges(1, "{\"1\": " + Light("alpha", "Dimmable light") +
                          ", \"2\": " + Light("Gamma", "extended color light") +
                          ", \"3\": " + Light("Beta", "On/Off plug-in unit") +
                          ", \"4\": " + Light("Removed", "Dimmable light") +
                          ", \"5\": " + Light("After the gap", "Dimmable light") + "}"),
           options);
  Pair();
  // Drops the requests Pair made, so that the single request counted below is the listing's.
  lab->ClearRequests();
  int calls = 0;
  const auto lights = ListLights(&calls);
  EXPECT_EQ(calls, 1);
  // Names, types and ids come from the one collection request; no light is asked for by itself.
  EXPECT_EQ(LightPaths(), std::vector<std::string>{});
  ASSERT_EQ(lab->Requests().size(), 1u);
  EXPECT_EQ(lab->Requests()[0].path, "/api/***/lights");
  ASSERT_EQ(lights->size(), 4u);
  // The expected order is by label, descending and ignoring case: Gamma, Beta, alpha, After the
  // gap. The last two differ at their second letter, where l comes after f.
  EXPECT_EQ((*lights)[0]->Label(), "Gamma");
  EXPECT_EQ((*lights)[0]->DeviceId(), "2");
  // The capability follows from the type text: a colour light gets colour temperature, a plug-in
  // unit gets just the switch, and a dimmable light gets switch and level.
  EXPECT_EQ((*lights)[0]->DeviceCapability(), Capability::SwitchLevelColorTemperature);
  EXPECT_EQ((*lights)[1]->Label(), "Beta");
  EXPECT_EQ((*lights)[1]->DeviceCapability(), Capability::Switch);
  EXPECT_EQ((*lights)[2]->Label(), "alpha");
  EXPECT_EQ((*lights)[2]->DeviceCapability(), Capability::SwitchLevel);
  EXPECT_EQ((*lights)[2]->ComponentID(), "");
  EXPECT_EQ((*lights)[2]->Type(), "Dimmable light");
  EXPECT_EQ((*lights)[3]->Label(), "After the gap");
  // The id is the bridge's own key, not a position: light 4 is missing, so the fourth entry has id
  // 5.
  EXPECT_EQ((*lights)[3]->DeviceId(), "5");

  // Cached until the onboarding page empties it; emptying reaches the list handed out.
  lab->ClearRequests();
  // Compares the pointers: the second listing must hand out the same object, not an equal one.
  EXPECT_EQ(ListLights(), lights);
  EXPECT_TRUE(lab->Requests().empty());
  HueHubDiscovery::DestroyRuntimeCacheForHue();
  // The cache is emptied in place rather than replaced, so holders of the list see it go empty.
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
  // 205 lights were defined, so ids 200 to 205 are dropped. Ids must be ordered as numbers: as
  // text, "10" would come before "2" and 199 would not be last.
  EXPECT_EQ(list->back()->DeviceId(), "199");
}

TEST_F(HueTest, WithoutABridgeTheListingFailsAndEndsEmpty) {
  StartLab(Bridges(0));
  // With a user stored, the missing bridge is the one thing that can make the listing fail.
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "someone");
  engine::LogCapture log;
  lab->ClearRequests();
  const auto list = ListLights(nullptr, false);
  // Even a failed listing hands over a list, an empty one, so the callback's receiver can use it
  // without a null check.
  EXPECT_TRUE(list->empty());
  // Nothing is asked of a bridge nobody found.
  EXPECT_EQ(log.Count(engine::LogType::Error, "URL has no host"), 0);
  for (const auto& r : lab->Requests())
    EXPECT_EQ(r.path.find("/api/"), std::string::npos) << r.path;
}

TEST_F(HueTest, BrightnessConversions) {
  // The bridge's range is 1..254; out-of-range levels are clamped to it.
  const std::vector<std::pair<int, int>> toBrightness = {
      {-5, 1}, {0, 1}, {1, 3}, {10, 25}, {50, 127}, {99, 251}, {100, 254}, {150, 254}};
  // The expected values are percent times 2.54, rounded to the nearest whole number and kept
  // within the range: 1 gives 2.54 and so 3, 10 gives 25.4 and so 25, 99 gives 251.46 and so 251.
  for (auto [percent, bri] : toBrightness)
    EXPECT_EQ(HueLightDevice::PercentToBrightness(percent), bri) << percent;
  const std::vector<std::pair<int, int>> toPercent = {{0, 0},    {1, 0},    {3, 1},     {127, 50},
                                                      {128, 50}, {251, 99}, {254, 100}, {255, 100}};
  // The way back divides by 2.54 and rounds: 128 gives 50.4 and so 50, 251 gives 98.8 and so 99.
  // Brightness 1 reads as 0 percent, and 255, above the range, still reads as 100.
  for (auto [bri, percent] : toPercent)
    EXPECT_EQ(HueLightDevice::BrightnessToPercent(bri), percent) << bri;
  // Every level a widget sends reads back as itself.
  for (int percent = 1; percent <= 100; ++percent)
    EXPECT_EQ(HueLightDevice::BrightnessToPercent(HueLightDevice::PercentToBrightness(percent)),
              percent);
  // Compared character by character, spaces included, because other tests compare recorded request
  // bodies with these same strings.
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
  // The order of the two commands sets up the read below: the level goes to 50 percent first, then
  // the light is switched off.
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
  // Switching off leaves the brightness alone, so the read reports off together with the 50
  // percent set before (127 on the bridge).
  EXPECT_FALSE(isOn);
  EXPECT_EQ(level, 50);

  // A light the bridge does not have: no callback.
  HueLightDevice gone("7", "Gone", "", Capability::Switch);
  Run(Await(gone.GetSwitchLevel([&](bool, int) { ++calls; })));
  EXPECT_EQ(calls, 1);

  lab->ClearRequests();
  // A light has no shade. The task ends inside StartTask, so Run counts 0 frames; nothing is sent,
  // and `results` keeps its two entries because the callback is not called.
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
  // No user stored: the command fails at once as unpaired, without a request.
  Run(Await(light.SetSwitch(true, [&results](bool ok) { results.push_back(ok); })));
  EXPECT_EQ(results, std::vector<bool>{false});
  // The outcome tells the two failures apart, although the callback says false both times: no user
  // stored is NotPaired, a user without a usable bridge is NoBridgeAnswered.
  EXPECT_EQ(light.LastOutcome().failure, ServiceFailure::NotPaired);
  EXPECT_EQ(log.Count(engine::LogType::Error, "URL has no host"), 0);
  // A user but no bridge that knows it: no request with an empty host either.
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "stranger");
  Run(Await(light.SetSwitch(true, [&results](bool ok) { results.push_back(ok); })));
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  EXPECT_EQ(light.LastOutcome().failure, ServiceFailure::NoBridgeAnswered);
  EXPECT_EQ(log.Count(engine::LogType::Error, "URL has no host"), 0);
  for (const auto& r : lab->Requests()) EXPECT_EQ(r.path.find("/state"), std::string::npos);
  engine::CredentialStore::Get().DeleteKey(HueHubDiscovery::HueHubUserName);
  // Deleting the stored user does not clear what the services hold in memory, so they are
  // restarted too before the waiting read is tested.
  RestartServices();
  lab->ClearRequests();

  int calls = 0;
  const double start = engine::Time::time();
  // The driven clock moves 0.25 s a frame, so the five seconds are 20 frames and take little real
  // time. The upper bound of 5.5 s leaves room for two frames more.
  Run(Await(light.GetSwitchLevel([&calls](bool, int) { ++calls; })), 0.25);
  EXPECT_EQ(calls, 0);
  EXPECT_GE(engine::Time::time() - start, 5.0);
  EXPECT_LE(engine::Time::time() - start, 5.5);
  EXPECT_TRUE(lab->Requests().empty());

  // An address that turns up while the read waits is used.
  lab->AddBridgeUser(0, "u");
  engine::CredentialStore::Get().SetString(HueHubDiscovery::HueHubUserName, "u");
  lab->SetLight(0, 1, LabLight{"Desk", "Dimmable light", true, 128});
  // The callback adds 1 for the right state (on, 128 read as 50 percent) and 100 for a wrong one,
  // so a final count of 1 proves both a single call and its values.
  const engine::TaskId read = owner->StartTask(
      light.GetSwitchLevel([&calls](bool on, int level) { calls += on && level == 50 ? 1 : 100; }));
  // Four frames of 0.25 s make one second, well inside the five the read waits.
  loop.Run(4, 0.25);
  EXPECT_TRUE(scene.tasks().IsRunning(read));
  // Run leaves the clock standing by default, so the search for the address uses up none of the
  // read's remaining time.
  Run(HueHubDiscovery::SetCurrentIpAddress());
  Finish(read);
  EXPECT_EQ(calls, 1);
}

TEST_F(HueTest, LightNamesWithBracketsArriveIntact) {
  // Replies are read as JSON as they are: brackets in a name are the name's own.
  const std::string name = "Lamp [left] ][ {x}";
  StartLab(Bridges(1, "{\"1\": " + Light("Lamp [left] ][ {x}", "Dimmable light", 254) + "}"));
  // Goes through real discovery and pairing instead of Pair(), so that the pairing replies are
  // parsed on the way as well.
  lab->PressLinkButton(0);
  Calls(&HueHubDiscovery::DiscoverHueHub);
  EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub), std::vector<bool>{true});
  const auto lights = ListLights();
  ASSERT_EQ(lights->size(), 1u);
  EXPECT_EQ((*lights)[0]->Label(), name);
  // Both start at values the test does not expect, so the checks fail if the callback does not
  // come.
  bool on = false;
  int level = -1;
  Run(Await((*lights)[0]->GetSwitchLevel([&](bool o, int l) {
    on = o;
    level = l;
  })));
  EXPECT_TRUE(on);
  EXPECT_EQ(level, 100);
}

TEST_F(HueTest, PairingOutcomesSayWhyNoBridgePaired) {
  // `press` presses the first bridge's button before the attempt; `calls` is what the bool
  // callback must deliver, empty for each kind of failure here.
  struct Case {
    const char* what;
    int bridges;
    DeviceLabOptions options;
    bool press;
    ServiceFailure failure;
    std::vector<bool> calls;
  };
  // Builds options with one setting changed, so that a case can state it in place.
  auto with = [](auto change) {
    DeviceLabOptions o;
    change(o);
    return o;
  };
  // A dead entry with no real bridge differs from an empty list: discovery did name an address, so
  // the failure is NoBridgeAnswered and not NoBridgeFound.
  const std::vector<Case> cases = {
      {"no bridge listed", 0, {}, false, ServiceFailure::NoBridgeFound, {}},
      {"link button not pressed", 1, {}, false, ServiceFailure::LinkButtonNotPressed, {}},
      {"pressed", 1, {}, true, ServiceFailure::None, {true}},
      {"a dead first entry, then a pressed bridge",
       1,
       with([](DeviceLabOptions& o) { o.deadFirstBridge = true; }),
       true,
       ServiceFailure::None,
       {true}},
      {"only a dead entry",
       0,
       with([](DeviceLabOptions& o) { o.deadFirstBridge = true; }),
       false,
       ServiceFailure::NoBridgeAnswered,
       {}},
      {"a bridge that never answers",
       1,
       with([](DeviceLabOptions& o) { o.stallPattern = "^POST /api$"; }),
       true,
       ServiceFailure::Timeout,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestartServices();
    StartLab(Bridges(c.bridges), c.options);
    if (c.press) lab->PressLinkButton(0);
    ServiceOutcome outcome;
    Calls(&HueHubDiscovery::DiscoverHueHub);
    EXPECT_EQ(Calls(&HueHubDiscovery::ConnectToHub, &outcome), c.calls);
    EXPECT_EQ(outcome.failure, c.failure) << outcome.reason;
    // The reason text is filled in exactly when the outcome is a failure.
    EXPECT_EQ(outcome.ok(), outcome.reason.empty());
    EXPECT_EQ(HueHubDiscovery::IsPaired(), c.failure == ServiceFailure::None);
    if (c.failure == ServiceFailure::None) {
      EXPECT_EQ(HueHubDiscovery::IpAddress(), "127.0.0.1:" + std::to_string(lab->BridgePorts()[0]));
    }
    // RestartServices keeps the stored user, so a case that paired would make the next one start
    // out paired.
    engine::CredentialStore::Get().DeleteKey(HueHubDiscovery::HueHubUserName);
  }
}

TEST_F(HueTest, AButtonPressedWhileTheAppKeepsAskingPairs) {
  DeviceLabOptions options;
  // The lab presses the button by itself: two attempts are refused and the third pairs, with no
  // new discovery in between.
  options.linkButtonAfterAttempts = 2;
  StartLab(Bridges(1), options);
  Calls(&HueHubDiscovery::DiscoverHueHub);
  std::vector<ServiceFailure> failures;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ServiceOutcome outcome;
    Calls(&HueHubDiscovery::ConnectToHub, &outcome);
    failures.push_back(outcome.failure);
  }
  EXPECT_EQ(failures, (std::vector<ServiceFailure>{ServiceFailure::LinkButtonNotPressed,
                                                   ServiceFailure::LinkButtonNotPressed,
                                                   ServiceFailure::None}));
  EXPECT_TRUE(HueHubDiscovery::IsPaired());
}

TEST_F(HueTest, DiscoveryIsAskedAgainAfterTooManyRequests) {
  // Two refusals are outlasted by the retries; nine are more than the client will sit through, and
  // the outcome is then RateLimited without a bool callback.
  for (const auto& [refusals, found] : std::vector<std::pair<int, bool>>{{2, true}, {9, false}}) {
    RestartServices();
    DeviceLabOptions options;
    options.discoveryTooManyRequests = refusals;
    StartLab(Bridges(1), options);
    ServiceOutcome outcome;
    EXPECT_EQ(Calls(&HueHubDiscovery::DiscoverHueHub, &outcome),
              found ? std::vector<bool>{true} : std::vector<bool>{});
    EXPECT_EQ(outcome.failure, found ? ServiceFailure::None : ServiceFailure::RateLimited)
        << refusals;
    int asked = 0;
    // Counts the discovery endpoint alone, whose path is "/". With 2 refusals that is 3 requests;
    // with 9 it is 4, the first one and three retries.
    for (const auto& r : lab->Requests()) asked += r.path == "/" ? 1 : 0;
    // Three retries at most, each after the Retry-After second.
    EXPECT_EQ(asked, found ? refusals + 1 : 4) << refusals;
  }
}

TEST_F(HueTest, ErrorsInsideSuccessfulRepliesAreFailures) {
  StartLab(Bridges(1, "{\"1\": " + Light("Desk", "Dimmable light", 200) + "}"));
  Pair();
  // `before` runs right ahead of the call and can change the lab for that case. `body` is sent as
  // it is, so a case can use a command that the light class's templates do not produce.
  struct Case {
    const char* what;
    std::function<void()> before;
    std::string id;
    std::string body;
    bool ok;
    ServiceFailure failure;
  };
  // The order counts. The second case leaves the light off, which the third needs for its refusal,
  // and the last one removes the user, after which no further command could succeed.
  const std::vector<Case> cases = {
      {"level with on", [] {}, "1", HueLightDevice::SetSwitchLevelTemplate(true, 127), true,
       ServiceFailure::None},
      // The bridge refuses brightness on a light left off (201); switching off is what was asked.
      {"level while switching off", [] {}, "1", HueLightDevice::SetSwitchLevelTemplate(false, 127),
       true, ServiceFailure::None},
      {"brightness alone on a light that is off", [] {}, "1", "{\"bri\":100}", false,
       ServiceFailure::CommandRejected},
      {"a light the bridge does not have (3)", [] {}, "9", HueLightDevice::SetSwitchTemplate(true),
       false, ServiceFailure::NotFound},
      {"the bridge forgot the user (1)", [this] { lab->RemoveBridgeUser(0, "known-user"); }, "1",
       HueLightDevice::SetSwitchTemplate(true), false, ServiceFailure::NotPaired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    std::vector<bool> results;
    ServiceOutcome outcome;
    Run(Await(HueHubDiscovery::ExecuteCall(
        c.id, c.body, [&results](bool ok) { results.push_back(ok); },
        [&outcome](const ServiceOutcome& o) { outcome = o; })));
    EXPECT_EQ(results, std::vector<bool>{c.ok});
    EXPECT_EQ(outcome.failure, c.failure) << outcome.reason;
  }
  // A forgotten user is not kept: the Hue page asks to pair again.
  EXPECT_FALSE(HueHubDiscovery::IsPaired());
  EXPECT_FALSE(HueHubDiscovery::IpAddress());
  // Still off from the second case: neither the refused brightness nor the command sent after the
  // user was removed changed the light.
  EXPECT_FALSE(lab->Light(0, 1)->on);
}

TEST_F(HueTest, AMovedBridgeIsFoundAgainAndKeepsItsUser) {
  StartLab(Bridges(1, "{\"1\": " + Light("Desk", "Dimmable light", 254) + "}"));
  Pair();
  const std::string before = *HueHubDiscovery::IpAddress();
  // Without this the command could travel over a connection opened before the move and would not
  // show that the bridge is looked for again.
  engine::HttpClient::Get().CloseIdleConnections();
  ASSERT_TRUE(lab->MoveBridge(0));
  HueLightDevice light("1", "Desk", "Dimmable light", Capability::SwitchLevel);
  std::vector<bool> results;
  Run(Await(light.SetSwitch(false, [&results](bool ok) { results.push_back(ok); })));
  // One callback, and it is true: the failed try at the old address is not reported to the caller.
  EXPECT_EQ(results, std::vector<bool>{true});
  EXPECT_TRUE(light.LastOutcome().ok()) << light.LastOutcome().reason;
  EXPECT_FALSE(lab->Light(0, 1)->on);
  // BridgePorts is read after the move, so this is the new address; the stored user must survive
  // the change without a new pairing.
  EXPECT_EQ(HueHubDiscovery::IpAddress(), "127.0.0.1:" + std::to_string(lab->BridgePorts()[0]));
  EXPECT_NE(*HueHubDiscovery::IpAddress(), before);
  EXPECT_EQ(engine::CredentialStore::Get().GetString(HueHubDiscovery::HueHubUserName),
            "known-user");

  // Reads and listings follow it too.
  engine::HttpClient::Get().CloseIdleConnections();
  ASSERT_TRUE(lab->MoveBridge(0));
  int reads = 0;
  Run(Await(light.GetSwitchLevel([&reads](bool, int) { ++reads; })));
  EXPECT_EQ(reads, 1);
  engine::HttpClient::Get().CloseIdleConnections();
  ASSERT_TRUE(lab->MoveBridge(0));
  EXPECT_EQ(ListLights()->size(), 1u);
}

TEST_F(HueTest, TheBridgeIsSpokenToOverHttpsWithItsCertificatePinned) {
  const std::string lights = "{\"1\": " + Light("Desk", "Dimmable light") + "}";
  StartLab(Bridges(1, lights));
  auto& prefs = engine::Preferences::Get();
  Calls(HueHubDiscovery::DiscoverHueHub);
  lab->PressLinkButton(0);
  EXPECT_EQ(Calls(HueHubDiscovery::ConnectToHub), std::vector<bool>{true});
  // Pairing stores the bridge's id and its certificate in the preferences; later connections are
  // held against them.
  EXPECT_EQ(prefs.GetString(HueBridgeTransport::kPairedIdKey), lab->BridgeId(0));
  EXPECT_NE(prefs.GetString(HueBridgeTransport::kPairedCertificateKey).find("BEGIN CERTIFICATE"),
            std::string::npos);
  HueLightDevice light("1", "Desk", "Dimmable light", Capability::SwitchLevel);
  int reads = 0;
  Run(Await(light.GetSwitchLevel([&reads](bool, int) { ++reads; })));
  EXPECT_EQ(reads, 1);
  // Checks the bridge's own port alone, since the lab's record also holds requests to the
  // discovery endpoint.
  for (const auto& r : lab->Requests())
    if (r.port == lab->BridgePorts()[0]) {
      EXPECT_TRUE(r.tls) << r.method << " " << r.path;
    }

  // A new certificate at the paired bridge is not the paired bridge's: nothing reaches it.
  engine::LogCapture log;
  // An open connection would go on under the old certificate; closing it forces a new handshake,
  // in which the replaced one is shown.
  engine::HttpClient::Get().CloseIdleConnections();
  ASSERT_TRUE(lab->ReplaceCertificate(0));
  lab->ClearRequests();
  Run(Await(light.GetSwitchLevel([&reads](bool, int) { ++reads; })));
  // Still the one read from before: a bridge with the wrong certificate gives no callback, and the
  // request is not sent at all.
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(lab->Requests().empty());
  EXPECT_EQ(log.Count(engine::LogType::Error, "did not show the certificate it was paired with"),
            1);
}

TEST_F(HueTest, ACertificateOfAnotherBridgeIsRefusedAndPlainHttpOnlyWithoutHttps) {
  DeviceLabOptions impostor;
  // A certificate name that does not match the id of the bridge it is shown for.
  impostor.certificateName = "001788fffe999999";
  StartLab(Bridges(1), impostor);
  engine::LogCapture log;
  Calls(HueHubDiscovery::DiscoverHueHub);
  // The button is pressed so that pairing would succeed if the certificate were accepted; the
  // refusal can then have no other cause.
  lab->PressLinkButton(0);
  lab->ClearRequests();
  ServiceOutcome outcome;
  EXPECT_TRUE(Calls(HueHubDiscovery::ConnectToHub, &outcome).empty());
  EXPECT_FALSE(outcome.ok());
  EXPECT_TRUE(lab->Requests().empty()) << "the pairing request reached the impostor";
  EXPECT_EQ(log.Count(engine::LogType::Error, "did not show a certificate of bridge"), 1);
  EXPECT_FALSE(HueHubDiscovery::IsPaired());

  DeviceLabOptions plain;
  plain.https = false;
  StartLab(Bridges(1, "{\"1\": " + Light("Desk", "Dimmable light") + "}"), plain);
  RestartServices();
  Calls(HueHubDiscovery::DiscoverHueHub);
  lab->PressLinkButton(0);
  EXPECT_EQ(Calls(HueHubDiscovery::ConnectToHub), std::vector<bool>{true});
  EXPECT_EQ(ListLights()->size(), 1u);
  // Makes sure the loop below has something to check, as it would pass on an empty record.
  EXPECT_FALSE(lab->Requests().empty());
  for (const auto& r : lab->Requests()) EXPECT_FALSE(r.tls);
  // `log` has been capturing since the first half of the test. Pairing and listing both use plain
  // HTTP, yet the notice appears once.
  EXPECT_EQ(log.Count(engine::LogType::Log, "has no HTTPS; its local API is used over plain HTTP"),
            1);
}

TEST_F(HueTest, TheEventStreamPushesChangesAndReadsResumeWhenItDrops) {
  StartLab(Bridges(1, "{\"1\": " + Light("Desk", "Dimmable light") + "}"));
  Pair();
  std::vector<std::string> heard;
  HueEventStream::SetListener([&heard](const std::string& id) { heard.push_back(id); });
  // Started without waiting for it: the stream's task runs on beside the reads until it is stopped
  // at the end of the test.
  const engine::TaskId stream = owner->StartTask(HueEventStream::Run());
  // Ticks frames until the condition holds or 20 s of real time have passed, and returns the
  // condition's last value. The driven clock stands still unless a step is given.
  auto until = [&](const std::function<bool()>& done, double secondsPerFrame = 0.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      engine::HttpClient::Get().Wait(5);
      loop.Run(1, secondsPerFrame);
    }
    return done();
  };
  ASSERT_TRUE(until(HueEventStream::IsUp));
  // An empty id stands for all lights. It is sent when the stream comes up and again when it
  // drops, as states may have changed unheard.
  EXPECT_EQ(heard, std::vector<std::string>{""}) << "coming up, every light is read once more";

  LabLight changed{"Desk", "Dimmable light", false, 127};
  lab->SetLight(0, 1, changed);
  ASSERT_TRUE(until([&] { return heard.size() == 2; }));
  EXPECT_EQ(heard.back(), "1");
  lab->ClearRequests();
  HueLightDevice light("1", "Desk", "Dimmable light", Capability::SwitchLevel);
  int level = -1;
  bool on = true;
  // The state pushed with the event answers this read: off, and 127 read as 50 percent.
  Run(Await(light.GetSwitchLevel([&](bool o, int l) {
    on = o;
    level = l;
  })));
  EXPECT_FALSE(on);
  EXPECT_EQ(level, 50);
  EXPECT_TRUE(LightPaths().empty()) << "the stream told the state";

  // The stream drops: reads go to the bridge at once, and the stream is opened again.
  lab->DropEventStreams(0);
  ASSERT_TRUE(until([] { return !HueEventStream::IsUp(); }));
  EXPECT_EQ(heard.back(), "");
  Run(Await(light.GetSwitchLevel(nullptr)));
  EXPECT_EQ(LightPaths(), std::vector<std::string>{"GET /api/***/lights/1"});
  // Here application time has to move, 0.1 s a frame, for the stream to be opened again.
  ASSERT_TRUE(until(HueEventStream::IsUp, 0.1));

  // A bridge without the stream: it stays down, asked again less and less often.
  lab->SetEventStream(false);
  lab->DropEventStreams(0);
  ASSERT_TRUE(until([] { return !HueEventStream::IsUp(); }));
  lab->ClearRequests();
  loop.Run(1, 0.0);
  for (int i = 0; i < 300; ++i) {
    engine::HttpClient::Get().Wait(2);
    loop.Run(1, 0.1);  // 30 s
  }
  int asked = 0;
  for (const auto& r : lab->Requests())
    if (r.path == "/eventstream/clip/v2") {
      ++asked;
      EXPECT_EQ(r.status, 404);
      EXPECT_TRUE(r.tls);
    }
  // The bounds check the growing pause: asking once a second would make about 30 requests in these
  // 30 s, and giving up after the first refusal would make one.
  EXPECT_GE(asked, 3);
  EXPECT_LE(asked, 6);
  EXPECT_FALSE(HueEventStream::IsUp());
  owner->StopTask(stream);
  // The listener refers to `heard`, a local of this test, while the scene is cleared later, in
  // TearDown. Both the task and the listener therefore have to go before the test body ends.
  HueEventStream::SetListener(nullptr);
}

// The pacer runs on application time here, so its decisions do not depend on how fast a
// sanitized build answers; the starts it reports are checked against the bridge's limits.
struct PacedStarts {
  struct Start {
    RequestPacer::Lane lane;
    double at;
  };
  std::vector<Start> starts;
  // Takes over the clock and the start observer of the current services' pacers. Create it after
  // Pair, so that pairing requests are not counted. The observer holds `this`, so the object must
  // stay in place and outlast the requests being paced.
  PacedStarts() {
    DeviceServices::Current().pacers().UseClock([] {
      return RequestPacer::Clock::time_point(
          std::chrono::duration_cast<RequestPacer::Clock::duration>(
              std::chrono::duration<double>(engine::Time::time())));
    });
    DeviceServices::Current().pacers().ObserveStarts(
        [this](const std::string&, RequestPacer::Lane lane, RequestPacer::Clock::time_point at) {
          // Turns the time point back into seconds of application time, so `at` can be compared
          // with engine::Time::time().
          starts.push_back({lane, std::chrono::duration<double>(at.time_since_epoch()).count()});
        });
  }
  // The most starts within any one second.
  int PeakPerSecond() const {
    // Tries a window beginning at each start, which is enough because a busiest window can be
    // shifted to begin at its first start. The end is excluded: starts at 0, 0.5 and 1.0 give a
    // peak of 2. The inner loop stops at the first start outside the window, so `starts` must be
    // in order of time.
    int peak = 0;
    for (size_t i = 0; i < starts.size(); ++i) {
      int n = 0;
      for (size_t j = i; j < starts.size() && starts[j].at < starts[i].at + 1.0; ++j) ++n;
      peak = std::max(peak, n);
    }
    return peak;
  }
};

// Lights with ids from 1 to `count` and an empty state, for tests that count requests and do not
// look at the values read.
std::string ManyLights(int count) {
  std::string lights = "{";
  for (int i = 1; i <= count; ++i)
    lights += (i > 1 ? "," : "") + ("\"" + std::to_string(i) + "\": " +
                                    R"({"name": "L", "type": "Dimmable light", "state": {}})");
  return lights + "}";
}

TEST_F(HueTest, ManyReadsAtOnceStayWithinTheBridgesPace) {
  DeviceLabOptions options;
  // The delay makes replies overlap, so that the limit on requests in flight is really put to the
  // test.
  options.replyDelay = std::chrono::milliseconds(30);
  StartLab(Bridges(1, ManyLights(30)), options);
  Pair();
  lab->ClearRequests();
  PacedStarts paced;
  std::vector<std::unique_ptr<HueLightDevice>> devices;
  std::vector<engine::TaskId> tasks;
  int reads = 0;
  // The 30 reads are asked for in one go, before a frame runs. Each device is held by pointer, so
  // its address stays the same while the vector grows under the running reads.
  for (int i = 1; i <= 30; ++i) {
    devices.push_back(std::make_unique<HueLightDevice>(std::to_string(i), "L", "Dimmable light",
                                                       Capability::SwitchLevel));
    tasks.push_back(
        owner->StartTask(devices.back()->GetSwitchLevel([&reads](bool, int) { ++reads; })));
  }
  // Waiting for one task ticks the whole scene, so the others move on as well and the later waits
  // may take no frames.
  for (engine::TaskId id : tasks) Finish(id, 0.02);
  EXPECT_EQ(reads, 30);
  // One request for each read: none is dropped or sent twice by the waiting.
  EXPECT_EQ(paced.starts.size(), 30u);
  EXPECT_LE(paced.PeakPerSecond(), HueHubDiscovery::kBridgeRequestsPerSecond);
  EXPECT_LE(lab->PeakInFlight(lab->BridgePorts()[0]), HueHubDiscovery::kBridgeInFlight);
}

TEST_F(HueTest, ATapGoesAheadOfPeriodicReadsWithinTheLimits) {
  DeviceLabOptions options;
  options.replyDelay = std::chrono::milliseconds(30);
  StartLab(Bridges(1, ManyLights(40)), options);
  Pair();
  PacedStarts paced;
  std::vector<std::unique_ptr<HueLightDevice>> devices;
  std::vector<engine::TaskId> tasks;
  for (int i = 1; i <= 40; ++i) {
    devices.push_back(std::make_unique<HueLightDevice>(std::to_string(i), "L", "Dimmable light",
                                                       Capability::SwitchLevel));
    tasks.push_back(owner->StartTask(devices.back()->GetSwitchLevel(nullptr)));
  }
  // Ten frames of 0.02 s let some of the reads leave first, so the tap meets a queue that is
  // already moving.
  loop.Run(10, 0.02);
  const double tapAt = engine::Time::time();
  std::optional<bool> done;
  // Index 34 is the light with id 35, as ids begin at 1; the last check looks that light up by its
  // id.
  HueLightDevice& tapped = *devices[34];
  Finish(owner->StartTask(Await(tapped.SetSwitch(false, [&done](bool ok) { done = ok; }))), 0.02);
  EXPECT_EQ(done, true);
  // Its confirming read goes first as well; the next read of it is periodic again.
  const engine::TaskId confirm = owner->StartTask(tapped.GetSwitchLevel(nullptr));
  // Must be started after the confirming read, because the first read after a command is the one
  // that gets the tap lane.
  const engine::TaskId periodic = owner->StartTask(tapped.GetSwitchLevel(nullptr));
  Finish(confirm, 0.02);
  for (engine::TaskId id : tasks) Finish(id, 0.02);
  Finish(periodic, 0.02);

  std::vector<size_t> taps;
  for (size_t i = 0; i < paced.starts.size(); ++i)
    if (paced.starts[i].lane == RequestPacer::Lane::Tap) taps.push_back(i);
  // The command and its confirming read. A third would mean that the later read had been let ahead
  // too.
  ASSERT_EQ(taps.size(), 2u);
  // The command left in the frame it was asked, with 30 periodic reads still waiting.
  EXPECT_LE(paced.starts[taps[0]].at - tapAt, 0.021);
  // The confirming read is among the first 16 starts of 43, although most of the periodic reads
  // were asked for before it.
  EXPECT_LE(taps[1], 15u);
  // 40 periodic reads, the command, the confirming read and the one periodic read after it.
  EXPECT_EQ(paced.starts.size(), 43u);
  EXPECT_LE(paced.PeakPerSecond(), HueHubDiscovery::kBridgeRequestsPerSecond);
  EXPECT_LE(lab->PeakInFlight(lab->BridgePorts()[0]), HueHubDiscovery::kBridgeInFlight);
  EXPECT_EQ(lab->Light(0, 35)->on, false);
}

}  // namespace
}  // namespace havrelo
