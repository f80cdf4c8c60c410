/*
 * Runs the SmartThings client against a lab service described by a JSON text and judges it from
 * both ends: what callbacks and logs receive, and which requests and states the lab recorded. A
 * test calls StartLab, runs a client task through the small coroutine wrappers, then reads the
 * struct that the wrapper filled in. Failed reads and listings stay silent while failed commands
 * report false, so the structs count calls as well as keep results. The device cache and the
 * stored token are shared between calls, so the fixture sets them up afresh, and a loop that lists
 * repeatedly has to drop the cache itself.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceTestHarness.h"
#include "devices/SmartThingDevice.h"
#include "devices/SmartThingsConnect.h"

namespace havrelo {
namespace {

using testing::DeviceTest;

// The cache is cleared on both sides of a test, because a list left behind would answer the next
// listing without a request and the request counts would be wrong.
class SmartThingsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    SmartThingsConnect::DestroyRuntimeCacheForST();
    // Commands and status reads take no token argument; they use the one stored under this key.
    // Listings and the connection test are given theirs directly.
    engine::CredentialStore::Get().SetString(SmartThingsConnect::STAccessToken, "lab-token");
  }
  void TearDown() override {
    SmartThingsConnect::DestroyRuntimeCacheForST();
    DeviceTest::TearDown();
  }

  // A count of 0 tells "no callback came" apart from "the callback said false", which ok alone
  // cannot do. The list is shared, not copied, so tests can compare its identity with a later one.
  struct Listing {
    int calls = 0;
    bool ok = false;
    std::shared_ptr<SmartThingsConnect::DeviceList> list;
  };
  // The token is taken by value, so it lives in the coroutine's frame across the await. The
  // callback writes through out, which must therefore outlive the task.
  static engine::Task List(std::string token, Listing* out) {
    co_await SmartThingsConnect::ReadAllSTDevices(
        std::move(token), [out](bool ok, std::shared_ptr<SmartThingsConnect::DeviceList> list) {
          ++out->calls;
          out->ok = ok;
          out->list = std::move(list);
        });
  }
  // A device without a level reports -1, so the initial 0 cannot be mistaken for that answer;
  // calls tells whether a real 0 arrived.
  struct Level {
    int calls = 0;
    bool isOn = false;
    int level = 0;
  };
  // Both pointers are kept across the await, so the device and the result must stay alive until
  // the task has finished.
  static engine::Task Read(SmartThingDevice* device, Level* out) {
    co_await device->GetSwitchLevel([out](bool isOn, int level) {
      ++out->calls;
      out->isOn = isOn;
      out->level = level;
    });
  }
  // Awaits a task that the caller has already built. As a by-value parameter, the inner task stays
  // alive in this coroutine's frame until the await is over.
  static engine::Task Command(engine::Task command) { co_await command; }

  // Compares the whole path, so "/v1/devices" does not count "/v1/devices/d1/commands" as well.
  int Requests(const std::string& path) const {
    int n = 0;
    for (const auto& r : lab->Requests()) n += r.path == path ? 1 : 0;
    return n;
  }
};

// Of these six devices three are listed. "Later" has its switch only in the second component,
// "Sensor" has no capability the client handles, and "Nothing" has no component at all. "beta"
// mixes the letter case of its capabilities and names its component something other than "main".
constexpr const char* kListingLab = R"({"smartthings": {"devices": [
  {"deviceId": "a", "label": "Alpha", "components": [{"id": "main", "capabilities": ["switch"]}]},
  {"deviceId": "later", "label": "Later", "components": [
     {"id": "main", "capabilities": ["refresh"]}, {"id": "second", "capabilities": ["switch"]}]},
  {"deviceId": "b", "label": "beta", "components": [{"id": "top", "capabilities": ["SWITCH", "switchLevel", "WindowShadeLevel"]}]},
  {"deviceId": "g", "label": "Gamma", "components": [{"id": "main", "capabilities": ["switchLevel"]}]},
  {"deviceId": "s", "label": "Sensor", "components": [{"id": "main", "capabilities": ["motionSensor"]}]},
  {"deviceId": "n", "label": "Nothing", "components": []}
]}})";

// The expected order Gamma, beta, Alpha ignores letter case: compared by bytes, a lower-case
// "beta" would come before "Gamma" in a descending sort.
TEST_F(SmartThingsTest, ListingUsesTheFirstComponentAndSortsByLabelDescending) {
  StartLab(kListingLab);
  Listing first;
  Run(List("lab-token", &first));
  ASSERT_EQ(first.calls, 1);
  ASSERT_TRUE(first.ok);
  // An assertion rather than an expectation, because the lines below index the list up to 2.
  ASSERT_EQ(first.list->size(), 3u);
  const auto& l = *first.list;
  EXPECT_EQ(l[0]->Label(), "Gamma");
  EXPECT_EQ(l[0]->DeviceCapability(), Capability::SwitchLevel);
  EXPECT_EQ(l[1]->Label(), "beta");
  // The component id comes from the reply; commands are addressed to it, so assuming "main" would
  // miss this device.
  EXPECT_EQ(l[1]->ComponentID(), "top");
  EXPECT_EQ(l[1]->DeviceCapability(),
            Capability::Switch | Capability::SwitchLevel | Capability::WindowShadeLevel);
  EXPECT_EQ(l[2]->Label(), "Alpha");
  EXPECT_EQ(l[2]->DeviceId(), "a");
  EXPECT_EQ(l[2]->DeviceCapability(), Capability::Switch);
  EXPECT_EQ(l[2]->SmartDeviceType(), SmartDeviceType::SmartThingsDevice);

  // The cache answers even for another token, without a request, with the same list object.
  lab->ClearRequests();
  Listing again;
  Run(List("some-other-token", &again));
  EXPECT_EQ(again.list, first.list);
  EXPECT_TRUE(lab->Requests().empty());
  // This empties the list object itself instead of letting go of it, so a caller that still holds
  // the pointer sees its list become empty. A restart of the services behaves differently, as the
  // next test shows.
  SmartThingsConnect::DestroyRuntimeCacheForST();
  EXPECT_TRUE(first.list->empty());
}

// The list is the app's: an app started afresh asks the service again, and the list an earlier
// one handed out stays as it was.
TEST_F(SmartThingsTest, AnAppStartedAfreshListsAgain) {
  StartLab(kListingLab);
  Listing first;
  Run(List("lab-token", &first));
  ASSERT_EQ(first.list->size(), 3u);
  RestartServices();
  // Before any listing the cache is an empty list, not a null pointer, so it can be dereferenced
  // without a check.
  EXPECT_TRUE(SmartThingsConnect::CachedDevices()->empty());
  lab->ClearRequests();
  Listing again;
  Run(List("lab-token", &again));
  EXPECT_EQ(Requests("/v1/devices"), 1);
  ASSERT_TRUE(again.ok);
  // The first listing still holds its list, so that address cannot have been reused and unequal
  // pointers do prove a new object.
  EXPECT_NE(again.list, first.list);
  EXPECT_EQ(again.list->size(), 3u);
  EXPECT_EQ(first.list->size(), 3u);
}

TEST_F(SmartThingsTest, RejectedTokensGiveNoCallbackToTestOrListing) {
  StartLab(kListingLab);
  engine::LogCapture log;
  Listing listing;
  Run(List("wrong", &listing));
  // A rejected token shows up in the log alone; a caller waiting for a false here would wait
  // forever.
  EXPECT_EQ(listing.calls, 0);
  EXPECT_EQ(log.Count(engine::LogType::Error, "HTTP Error: HTTP/1.1 401 Unauthorized, uri: " +
                                                  SmartThingsConnect::GetAllDevicesURL()),
            1);

  int calls = 0;
  bool result = false;
  auto record = [&calls, &result](bool ok) {
    ++calls;
    result = ok;
  };
  // The same recorder serves both tokens, so the count must stay at 0 after the rejected one and
  // reach 1 after the accepted one.
  Run(Command(SmartThingsConnect::TestSTConnection("wrong", record)));
  EXPECT_EQ(calls, 0);
  Run(Command(SmartThingsConnect::TestSTConnection("lab-token", record)));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(result);
  // The token goes out with the requests but must not turn up in a logged message, neither after
  // the failure nor after the success.
  for (const auto& m : log.Messages()) EXPECT_EQ(m.condition.find("lab-token"), std::string::npos);
}

// The rules behind the table: a switch is on when its value is "on"; a shade is on unless its
// value is "closed" or "close" in any letter case, so a missing value counts as open; a device
// without a level reports -1. With a level and no switch or shade the state is off, and a message
// about the missing switch is logged. In "switch-word" the word "switch" also occurs as the value
// of another key, which must not be taken for the switch itself.
TEST_F(SmartThingsTest, StatusBecomesOnStateAndLevel) {
  StartLab(R"({"smartthings": {"devices": [
    {"deviceId": "dimmer", "components": [{"id": "main", "capabilities": ["switch", "switchLevel"]}], "switch": "on", "level": 70},
    {"deviceId": "plain", "components": [{"id": "main", "capabilities": ["switch"]}], "switch": "off"},
    {"deviceId": "shade", "components": [{"id": "main", "capabilities": ["windowShade", "switchLevel"]}], "windowShade": "closed", "level": 0},
    {"deviceId": "open-shade", "components": [{"id": "main", "capabilities": ["windowShade"]}], "windowShade": "open"},
    {"deviceId": "close-word", "rawStatus": {"components": {"main": {"windowShade": {"windowShade": {"value": "CLOSE"}}}}}},
    {"deviceId": "no-shade-value", "rawStatus": {"components": {"main": {"windowShade": {}}}}},
    {"deviceId": "level-only", "components": [{"id": "main", "capabilities": ["switchLevel"]}], "level": 30},
    {"deviceId": "switch-word", "rawStatus": {"components": {"main": {"light": "switch", "switch": {"switch": {"value": "on"}}}}}}
  ]}})");
  struct Case {
    const char* id;
    Capability capability;
    bool isOn;
    int level;
  };
  // With both capabilities the shade gives the on-state and the switch level gives the number:
  // "closed" with level 0 becomes false and 0.
  const Capability shade = Capability::WindowShade | Capability::SwitchLevel;
  for (const Case& c :
       std::vector<Case>{{"dimmer", Capability::Switch | Capability::SwitchLevel, true, 70},
                         {"plain", Capability::Switch, false, -1},
                         {"shade", shade, false, 0},
                         {"open-shade", Capability::WindowShade, true, -1},
                         {"close-word", Capability::WindowShade, false, -1},
                         {"no-shade-value", Capability::WindowShade, true, -1},
                         {"level-only", Capability::SwitchLevel, false, 30},
                         {"switch-word", Capability::Switch, true, -1}}) {
    // A new capture for each case keeps a message logged by an earlier one from counting here.
    engine::LogCapture log;
    // Built by hand rather than listed, so the capability is known even where the lab entry gives
    // only a raw status and no component list.
    SmartThingDevice device(c.id, c.id, "main", c.capability);
    Level out;
    Run(Read(&device, &out));
    ASSERT_EQ(out.calls, 1) << c.id;
    EXPECT_EQ(out.isOn, c.isOn) << c.id;
    EXPECT_EQ(out.level, c.level) << c.id;
    // An equality of two conditions: the message must appear for "level-only" and must be absent
    // for the other cases.
    EXPECT_EQ(log.Contains("Missing switch value on unknown device"),
              std::string(c.id) == "level-only")
        << c.id;
  }
}

// Four unusable replies, one per device id: a level that is not a number, a status without the
// "main" component, a body that is not JSON, and an id the lab does not know. None may reach the
// callback with made-up values.
TEST_F(SmartThingsTest, UnusableStatusRepliesGiveNoCallback) {
  StartLab(R"({"smartthings": {"devices": [
    {"deviceId": "bad-level", "rawStatus": {"components": {"main": {"switchLevel": {"level": {"value": "high"}}}}}},
    {"deviceId": "no-main", "rawStatus": {"components": {"other": {}}}},
    {"deviceId": "garbage", "rawStatus": "<html>oops</html>"}
  ]}})");
  engine::LogCapture log;
  for (const char* id : {"bad-level", "no-main", "garbage", "unknown-device"}) {
    SmartThingDevice device(id, id, "main", Capability::Switch);
    Level out;
    Run(Read(&device, &out));
    EXPECT_EQ(out.calls, 0) << id;
  }
  // The three counts below add up to 2 + 1 + 1 = 4, as many as the devices read, so no failure
  // goes by without a trace in the log.
  const std::string prefix =
      "Error when parsing results from " + SmartThingsConnect::GetDeviceStatusURL() + ", result: ";
  EXPECT_EQ(log.Count(engine::LogType::Error, prefix), 2);
  EXPECT_EQ(log.Count(engine::LogType::Log,
                      "GetDeviceStatus - deviceStatus or commponents might be null. results: "),
            1);
  EXPECT_EQ(log.Count(engine::LogType::Error, "HTTP Error: HTTP/1.1 404 Not Found, uri: "), 1);
}

TEST_F(SmartThingsTest, CommandsSendTheirBodiesAndChangeTheDevice) {
  StartLab(R"({"smartthings": {"devices": [
    {"deviceId": "d1", "components": [{"id": "main", "capabilities": ["switch", "switchLevel", "windowShade"]}], "switch": "off", "level": 10}
  ]}})");
  SmartThingDevice device("d1", "Lamp", "main", Capability::Switch | Capability::SwitchLevel);
  std::vector<bool> results;
  auto record = [&results](bool ok) { results.push_back(ok); };

  Run(Command(device.SetSwitch(true, record)));
  // The false is the on-state passed along with the level. It does not reach the service, which is
  // why the lab's switch is still "on" at the end.
  Run(Command(device.SetSwitchLevel(0, false, record)));
  // This device object was built without the shade capability, yet the command is sent: SetShade
  // does not consult the device's own capabilities, and the lab's entry does list windowShade.
  Run(Command(device.SetShade(ShadeCommand::open, record)));
  EXPECT_EQ(results, (std::vector<bool>{true, true, true}));

  std::vector<std::string> bodies;
  for (const auto& r : lab->Requests())
    if (r.path == "/v1/devices/d1/commands") bodies.push_back(r.body);
  // Bodies are compared as whole texts and in sequence, so the order of keys, the numeric argument
  // and the order of the commands are all fixed here. A switch command has no "arguments" key,
  // while a shade command carries an empty array.
  const std::vector<std::string> expected = {
      R"({"commands":[{"component":"main","capability":"switch","command":"on"}]})",
      R"({"commands":[{"component":"main","capability":"switchLevel","command":"setLevel","arguments":[0]}]})",
      R"({"commands":[{"component":"main","capability":"windowShade","command":"open","arguments":[]}]})"};
  EXPECT_EQ(bodies, expected);
  // A component id is JSON text like any other: quotes in it cannot break the document.
  SmartThingDevice odd("d1", "Lamp", "a\"b", Capability::Switch);
  // The template only builds the body, so nothing is sent here. The -5 comes out as given, which
  // shows that this step does not limit the level to a range.
  EXPECT_EQ(
      odd.SetSwitchLevelTemplate(-5),
      R"({"commands":[{"component":"a\"b","capability":"switchLevel","command":"setLevel","arguments":[-5]}]})");

  // The lab started with the switch off and level 10, so "on" and 0 can only come from the
  // commands above.
  const auto state = lab->SmartThing("d1");
  EXPECT_EQ(state->switchValue, "on");  // the level command carries no on-state
  EXPECT_EQ(state->level, 0);
  EXPECT_EQ(state->windowShade, "open");
}

TEST_F(SmartThingsTest, AShadeWithOnlyAShadeLevelIsDimmedByIt) {
  StartLab(R"({"smartthings": {"devices": [
    {"deviceId": "blind", "label": "Blind", "components": [{"id": "main", "capabilities": ["windowShade", "windowShadeLevel"]}], "windowShade": "partially open", "level": 40}
  ]}})");
  Listing listing;
  Run(List("lab-token", &listing));
  ASSERT_EQ(listing.list->size(), 1u);
  // A reference into the shared list; listing keeps that list alive for the rest of the test.
  SmartThingDevice& blind = *listing.list->front();
  EXPECT_EQ(blind.DeviceCapability(), Capability::WindowShade | Capability::WindowShadeLevel);
  Level read;
  Run(Read(&blind, &read));
  EXPECT_EQ(read.calls, 1);
  EXPECT_TRUE(read.isOn);
  EXPECT_EQ(read.level, 40);

  std::vector<bool> results;
  auto record = [&results](bool ok) { results.push_back(ok); };
  // Drops the listing and the status read, so that the bodies collected below are those of the two
  // commands alone.
  lab->ClearRequests();
  // With WindowShadeLevel and no SwitchLevel the same call chooses "windowShadeLevel" and
  // "setShadeLevel" in place of "switchLevel" and "setLevel".
  Run(Command(blind.SetSwitchLevel(75, true, record)));
  EXPECT_EQ(lab->SmartThing("blind")->level, 75);
  Run(Command(blind.SetShade(ShadeCommand::close, record)));
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  std::vector<std::string> bodies;
  for (const auto& r : lab->Requests()) bodies.push_back(r.body);
  const std::vector<std::string> expected = {
      R"({"commands":[{"component":"main","capability":"windowShadeLevel","command":"setShadeLevel","arguments":[75]}]})",
      R"({"commands":[{"component":"main","capability":"windowShade","command":"close","arguments":[]}]})"};
  EXPECT_EQ(bodies, expected);
  // The result struct still holds true and 40 from the first read, so false and 0 below also prove
  // that a second callback arrived.
  Run(Read(&blind, &read));
  EXPECT_FALSE(read.isOn);
  EXPECT_EQ(read.level, 0);
}

TEST_F(SmartThingsTest, RejectedOrUnreachableCommandsCallBackFalse) {
  StartLab(R"({"smartthings": {"devices": [
    {"deviceId": "d1", "components": [{"id": "main", "capabilities": ["switch"]}]}]}})");
  // Replaces the token from SetUp before the command runs, as commands take theirs from the store.
  engine::CredentialStore::Get().SetString(SmartThingsConnect::STAccessToken, "expired");
  SmartThingDevice device("d1", "Lamp", "main", Capability::Switch);
  std::vector<bool> results;
  auto record = [&results](bool ok) { results.push_back(ok); };
  engine::LogCapture log;
  Run(Command(device.SetSwitch(true, record)));
  EXPECT_EQ(log.Count(engine::LogType::Error, "HTTP Error: HTTP/1.1 401 Unauthorized, 401"), 1);
  // The switch was not given in the lab text, so "off" is the lab's starting value and the refused
  // command left it alone.
  EXPECT_EQ(lab->SmartThing("d1")->switchValue, "off");

  // Nobody listens any more: a connection error, still a false callback; reads stay silent.
  engine::HttpClient::Get().CloseIdleConnections();
  lab->Stop();
  Run(Command(device.SetSwitch(true, record)));
  // One false from the 401 and one from the failed connection: a command calls back exactly once
  // in both cases.
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  EXPECT_EQ(log.Count(engine::LogType::Error, "Error: Couldn't connect to server"), 1);
  Level out;
  Run(Read(&device, &out));
  Listing listing;
  // Nothing was listed earlier in this test, so the cache is empty and the listing has to try the
  // network.
  Run(List("lab-token", &listing));
  EXPECT_EQ(out.calls + listing.calls, 0);
}

// Labels count from 1000 so that text order equals number order: "Device 1010" sorts after "Device
// 1002", whereas "Device 10" would sort before "Device 2". A count of 0 gives a valid, empty
// array.
std::string ManyDevices(int count) {
  std::string s = R"({"smartthings": {"devices": [)";
  for (int i = 0; i < count; ++i) {
    s += std::string(i ? "," : "") + R"({"deviceId": "d)" + std::to_string(i) +
         R"(", "label": "Device )" + std::to_string(1000 + i) +
         R"(", "components": [{"id": "main", "capabilities": ["switch"]}]})";
  }
  return s + "]}}";
}

// Five devices in pages of 2 take three requests (2 + 2 + 1). Four take two, so a full last page
// causes no extra request, and an empty listing still takes one. For the foreign link the first
// page is kept and reported as a success with 2 devices.
TEST_F(SmartThingsTest, ListingFollowsNextPagesOnTheApiHostOnly) {
  struct Case {
    int devices;
    int pageSize;
    std::string nextLinkBase;
    size_t listed;
    int requests;
  };
  for (const Case& c : std::vector<Case>{{5, 0, "", 5, 1},
                                         {5, 2, "", 5, 3},
                                         {4, 2, "", 4, 2},
                                         {0, 2, "", 0, 1},
                                         // A link to another host would take the token there.
                                         {5, 2, "http://127.0.0.2:9", 2, 1}}) {
    SCOPED_TRACE(std::to_string(c.devices) + " devices, pages of " + std::to_string(c.pageSize) +
                 " " + c.nextLinkBase);
    // Without this the second case would be answered from the first one's cache, with no request
    // at all.
    SmartThingsConnect::DestroyRuntimeCacheForST();
    DeviceLabOptions options;
    options.pageSize = c.pageSize;
    options.nextLinkBase = c.nextLinkBase;
    StartLab(ManyDevices(c.devices), options);
    Listing listing;
    Run(List("lab-token", &listing));
    ASSERT_EQ(listing.calls, 1);
    EXPECT_TRUE(listing.ok);
    EXPECT_EQ(listing.list->size(), c.listed);
    EXPECT_EQ(static_cast<int>(lab->Requests().size()), c.requests);
    // Sorted across pages, not page by page.
    for (size_t i = 1; i < listing.list->size(); ++i)
      EXPECT_GT((*listing.list)[i - 1]->Label(), (*listing.list)[i]->Label());
  }
}

TEST_F(SmartThingsTest, RefusedCommandsSayWhy) {
  StartLab(R"({"smartthings": {"devices": [
    {"deviceId": "ok", "components": [{"id": "main", "capabilities": ["switch"]}]},
    {"deviceId": "forbidden", "refuseCommands": 403, "components": [{"id": "main", "capabilities": ["switch"]}]},
    {"deviceId": "busy", "refuseCommands": 409, "components": [{"id": "main", "capabilities": ["switch"]}]},
    {"deviceId": "sensor", "components": [{"id": "main", "capabilities": ["motionSensor"]}]}
  ]}})");
  struct Case {
    const char* id;
    const char* token;
    ServiceFailure failure;
    const char* said;  // the service's words, carried into the reason
  };
  // In "missing" the lab has no such device, and in "sensor" it has one that lacks the switch the
  // command addresses. The same 401 that a bad token brings is told apart from the 403 of a device
  // that refuses commands.
  for (const Case& c : std::vector<Case>{
           {"ok", "lab-token", ServiceFailure::None, ""},
           {"ok", "expired", ServiceFailure::TokenRejected, "Unauthorized"},
           {"forbidden", "lab-token", ServiceFailure::NotPermitted, "not permitted"},
           {"missing", "lab-token", ServiceFailure::NotFound, "Not found"},
           {"busy", "lab-token", ServiceFailure::Conflict, "busy"},
           {"sensor", "lab-token", ServiceFailure::CommandRejected, "not supported"}}) {
    SCOPED_TRACE(c.id + std::string(" ") + c.token);
    engine::CredentialStore::Get().SetString(SmartThingsConnect::STAccessToken, c.token);
    SmartThingDevice device(c.id, c.id, "main", Capability::Switch);
    std::vector<bool> results;
    Run(Command(device.SetSwitch(true, [&results](bool ok) { results.push_back(ok); })));
    // The callback says true for the case without a failure and false for the rest, once per
    // command; the cause is found in LastOutcome.
    EXPECT_EQ(results, std::vector<bool>{c.failure == ServiceFailure::None});
    EXPECT_EQ(device.LastOutcome().failure, c.failure) << device.LastOutcome().reason;
    // The accepted case has empty expected words, and a search for an empty text succeeds at once,
    // so its reason is left open here.
    EXPECT_NE(device.LastOutcome().reason.find(c.said), std::string::npos)
        << device.LastOutcome().reason;
    EXPECT_EQ(device.LastOutcome().reason.find("lab-token"), std::string::npos);
  }
}

// Four commands start together while the lab takes two. With a wait of 1 s the refused ones are
// sent again and all four succeed; with 60 s the two refused ones fail.
TEST_F(SmartThingsTest, TooManyRequestsAreRetriedAfterRetryAfter) {
  for (const auto& [retryAfter, done] : std::vector<std::pair<int, bool>>{{1, true}, {60, false}}) {
    SCOPED_TRACE(retryAfter);
    DeviceLabOptions options;
    options.smartThingsRateLimit = 2;
    options.retryAfterSeconds = retryAfter;
    StartLab(R"({"smartthings": {"devices": [
      {"deviceId": "d1", "components": [{"id": "main", "capabilities": ["switch"]}]}]}})",
             options);
    // Tasks use their device until they finish. Holding devices by pointer keeps their addresses
    // fixed while the vector grows.
    std::vector<std::unique_ptr<SmartThingDevice>> devices;
    std::vector<engine::TaskId> tasks;
    int accepted = 0;
    for (int i = 0; i < 4; ++i) {
      devices.push_back(
          std::make_unique<SmartThingDevice>("d1", "Lamp", "main", Capability::Switch));
      tasks.push_back(owner->StartTask(
          devices.back()->SetSwitch(i % 2 == 0, [&accepted](bool ok) { accepted += ok ? 1 : 0; })));
    }
    // Finishing starts only after the four tasks are under way; finishing each inside the loop
    // above would send them one by one.
    for (engine::TaskId id : tasks) Finish(id);
    int refused = 0;
    for (const auto& r : lab->Requests()) refused += r.status == 429 ? 1 : 0;
    // A lower bound, because a command that is sent again may be refused again.
    EXPECT_GE(refused, 2);
    // A wait longer than the budget is not waited: the command fails with the service's wait.
    EXPECT_EQ(accepted, done ? 4 : 2);
    if (!done) {
      // Which two commands the service refuses depends on the order they reach it.
      int limited = 0;
      for (const auto& device : devices) {
        if (device->LastOutcome().failure != ServiceFailure::RateLimited) continue;
        ++limited;
        EXPECT_NE(device->LastOutcome().reason.find("try again in 60 s"), std::string::npos);
      }
      EXPECT_EQ(limited, 2);
    }
  }
}

// The first callback is called on success only; the second gets one outcome in each case, so a
// caller can end its waiting display there.
TEST_F(SmartThingsTest, TokenTestEndsWithAnOutcomeEveryTime) {
  StartLab(kListingLab);
  struct Case {
    const char* token;
    bool stopLab;
    std::vector<bool> calls;
    ServiceFailure failure;
  };
  // The case that stops the lab has to be last, since the loop does not start the lab again.
  for (const Case& c : std::vector<Case>{{"lab-token", false, {true}, ServiceFailure::None},
                                         {"wrong", false, {}, ServiceFailure::TokenRejected},
                                         {"lab-token", true, {}, ServiceFailure::NetworkDown}}) {
    SCOPED_TRACE(c.token);
    if (c.stopLab) {
      engine::HttpClient::Get().CloseIdleConnections();
      lab->Stop();
    }
    std::vector<bool> calls;
    std::vector<ServiceOutcome> outcomes;
    Run(Command(SmartThingsConnect::TestSTConnection(
        c.token, [&calls](bool ok) { calls.push_back(ok); },
        [&outcomes](const ServiceOutcome& o) { outcomes.push_back(o); })));
    EXPECT_EQ(calls, c.calls);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].failure, c.failure) << outcomes[0].reason;
    EXPECT_EQ(outcomes[0].reason.find(c.token), std::string::npos);
  }
}

TEST_F(SmartThingsTest, ReadsAtOnceStayWithinTheInFlightBound) {
  DeviceLabOptions options;
  // The delay keeps requests open long enough to overlap; with instant replies the peak could stay
  // at 1 whatever the client does.
  options.replyDelay = std::chrono::milliseconds(40);
  StartLab(ManyDevices(1), options);
  std::vector<std::unique_ptr<SmartThingDevice>> devices;
  std::vector<engine::TaskId> tasks;
  // Sized before the tasks start, because they keep pointers to its elements and growth would move
  // them.
  std::vector<Level> levels(12);
  for (int i = 0; i < 12; ++i) {
    devices.push_back(
        std::make_unique<SmartThingDevice>("d0", "Device", "main", Capability::Switch));
    tasks.push_back(owner->StartTask(Read(devices.back().get(), &levels[i])));
  }
  for (engine::TaskId id : tasks) Finish(id);
  for (const Level& l : levels) EXPECT_EQ(l.calls, 1);
  EXPECT_LE(lab->PeakInFlight(lab->ServicePort()), SmartThingsConnect::kMaxInFlight);
  // The lower bound proves that reads do overlap; a client that sent them one at a time would pass
  // the upper bound as well.
  EXPECT_GE(lab->PeakInFlight(lab->ServicePort()), 2);
}

}  // namespace
}  // namespace havrelo
