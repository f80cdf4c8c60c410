/*
 * Runs the device lab inside the test process and talks to it over HTTP and HTTPS as a client
 * would. The fixture starts a fresh lab from the definition file for each of its tests, and the
 * tests ask it for its ports before sending requests. Replies are checked for status and JSON
 * content, and in places the lab object is read or changed directly to compare its state with what
 * was sent. Two further tests need no running lab: one passes bad definitions to the constructor,
 * the other runs the program with its help option.
 */
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "DeviceLab.h"

namespace havrelo {
namespace {

using Json = nlohmann::json;

// A new lab per test keeps paired users, button presses and light states from carrying over into
// the next test.
struct LabFixture : ::testing::Test {
  void SetUp() override {
    DeviceLabOptions options;
    options.smartThingsToken = "secret-token";
    // The lab answers while the test thread is waiting in its own client call, so lines is written
    // and read only under the mutex.
    options.log = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
    lab = std::make_unique<DeviceLab>(DeviceLab::ReadFile(HAVRELO_DEVICELAB_FILE), options);
    // When this fails, GoogleTest skips the test body but still calls TearDown.
    ASSERT_TRUE(lab->Start());
  }
  void TearDown() override { lab->Stop(); }
  httplib::Client Service() const { return httplib::Client("127.0.0.1", lab->ServicePort()); }
  httplib::Client Bridge() const { return httplib::Client("127.0.0.1", lab->BridgePorts()[0]); }

  std::mutex mutex;
  std::vector<std::string> lines;
  // Declared last so that it is destroyed first: the log callback uses the mutex and the lines,
  // which must outlive the lab.
  std::unique_ptr<DeviceLab> lab;
};

TEST_F(LabFixture, DefaultLabServesBridgeAndSmartThings) {
  auto discovery = Service().Get("/");
  ASSERT_TRUE(discovery);
  const Json bridges = Json::parse(discovery->body);
  ASSERT_EQ(bridges.size(), 1u);
  EXPECT_EQ(bridges[0]["internalipaddress"], "127.0.0.1:" + std::to_string(lab->BridgePorts()[0]));

  EXPECT_EQ(Service().Get("/v1/devices")->status, 401);
  httplib::Headers auth = {{"Authorization", "Bearer secret-token"}};
  auto devices = Service().Get("/v1/devices", auth);
  ASSERT_EQ(devices->status, 200);
  EXPECT_GE(Json::parse(devices->body)["items"].size(), 3u);

  // Pairing needs the button; the button wears off.
  const std::string pair = R"({"devicetype": "havrelo"})";
  EXPECT_NE(Bridge().Post("/api", pair, "application/json")->body.find("\"type\":101"),
            std::string::npos);
  // A press that lasts zero seconds has already run out when the next request arrives, so expiry
  // is tested without waiting.
  lab->PressLinkButton(0, std::chrono::seconds(0));
  EXPECT_NE(Bridge().Post("/api", pair, "application/json")->body.find("link button not pressed"),
            std::string::npos);
  // This press comes in over HTTP and must last long enough for the pairing request that follows.
  ASSERT_EQ(Bridge().Post("/admin/linkbutton", "", "text/plain")->status, 200);
  const Json paired = Json::parse(Bridge().Post("/api", pair, "application/json")->body);
  const std::string user = paired[0]["success"]["username"];
  ASSERT_FALSE(user.empty());

  const Json light = Json::parse(Bridge().Get("/api/" + user + "/lights/1")->body);
  EXPECT_EQ(light["type"], "Extended color light");
  EXPECT_NE(
      Bridge().Get("/api/" + user + "/lights/99")->body.find("resource, /lights/99, not available"),
      std::string::npos);
  EXPECT_NE(Bridge().Get("/api/nobody/lights/1")->body.find("unauthorized user"),
            std::string::npos);

  // The reply holds one entry for each of the two fields sent. A brightness of 300 is not refused
  // but limited to 254, the highest value, as the light's state shows.
  const Json put = Json::parse(
      Bridge()
          .Put("/api/" + user + "/lights/2/state", R"({"on":true, "bri":300 })", "application/json")
          ->body);
  EXPECT_EQ(put.size(), 2u);
  EXPECT_EQ(lab->Light(0, 2)->bri, 254);
  EXPECT_TRUE(lab->Light(0, 2)->on);

  // The lock is held until the test ends, so no request may be added after it: the log callback
  // would wait for the same mutex.
  std::lock_guard lock(mutex);
  for (const auto& line : lines) {
    // The user name gained by pairing gives access to the bridge, so it must stay out of the log
    // just like the token.
    EXPECT_EQ(line.find(user), std::string::npos) << line;
    EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
  }
}

TEST_F(LabFixture, BridgesTellTheirConfigAndServeHttpsUnderTheirId) {
  const Json config = Json::parse(Bridge().Get("/api/config")->body);
  // The id is the MAC address in upper case without colons and with FFFE inserted in the middle.
  EXPECT_EQ(config["bridgeid"], "001788FFFE4A0001");
  EXPECT_EQ(config["mac"], "00:17:88:4a:00:01");
  EXPECT_FALSE(config.contains("whitelist"));
  // Registers a user without pairing. The whitelist appears only for a known user; a stranger gets
  // the same short form as a request without a user.
  lab->AddBridgeUser(0, "known");
  EXPECT_TRUE(Json::parse(Bridge().Get("/api/known/config")->body).contains("whitelist"));
  EXPECT_FALSE(Json::parse(Bridge().Get("/api/stranger/config")->body).contains("whitelist"));

  // Discovery lists the HTTPS port; the certificate is issued to the bridge's id.
  const Json bridges = Json::parse(Service().Get("/")->body);
  ASSERT_EQ(bridges[0]["port"], lab->TlsPorts()[0]);
  httplib::SSLClient tls("127.0.0.1", lab->TlsPorts()[0]);
  // The certificate is issued to the bridge's id and not to the host name used here, so
  // verification would reject the connection.
  tls.enable_server_certificate_verification(false);
  auto reply = tls.Get("/api/config");
  ASSERT_TRUE(reply);
  EXPECT_EQ(Json::parse(reply->body)["bridgeid"], "001788FFFE4A0001");
  std::string subject;
  // Input from /dev/null makes s_client finish after the handshake instead of waiting for
  // something to send.
  const std::string command =
      "openssl s_client -connect 127.0.0.1:" + std::to_string(lab->TlsPorts()[0]) +
      " </dev/null 2>/dev/null | openssl x509 -noout -subject";
  // If the command cannot be started, subject stays empty and the comparison below fails.
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char line[256] = {};
    while (std::fgets(line, sizeof(line), p) != nullptr) subject += line;
    ::pclose(p);
  }
  // The id is in lower case here but in upper case in the JSON. The spaces around the equals sign
  // come from the openssl tool's own output format.
  EXPECT_EQ(subject, "subject=CN = 001788fffe4a0001\n");
}

// What a client asks of one SmartThings device besides the list: the device, its status, a
// component's status and one capability's status, each as the service shapes it.
TEST_F(LabFixture, SmartThingsAnswersForOneDevice) {
  const httplib::Headers auth = {{"Authorization", "Bearer secret-token"}};
  const std::string id = "6f1e2a44-0c43-4c52-9a1a-1f0e9b2d7c01";  // Kitchen ceiling
  const struct {
    std::string path;
    int status;
    const char* key;  // a member the reply must hold; null: none
  } cases[] = {
      {"/v1/devices/" + id, 200, "deviceId"},
      {"/v1/devices/" + id + "/status", 200, "components"},
      {"/v1/devices/" + id + "/components/main/status", 200, "switch"},
      {"/v1/devices/" + id + "/components/main/capabilities/switchLevel/status", 200, "level"},
      {"/v1/devices/" + id + "/components/main/capabilities/windowShade/status", 404, nullptr},
      {"/v1/devices/" + id + "/components/other/status", 404, nullptr},
      {"/v1/devices/no-such-device", 404, nullptr},
  };
  for (const auto& c : cases) {
    auto reply = Service().Get(c.path, auth);
    ASSERT_TRUE(reply) << c.path;
    EXPECT_EQ(reply->status, c.status) << c.path;
    // Cases that expect 404 have no key, so their body is not parsed.
    if (c.key != nullptr) {
      EXPECT_TRUE(Json::parse(reply->body).contains(c.key)) << c.path;
    }
  }
  // The same device that was found above is refused without the token, so the check for it is not
  // limited to the list.
  EXPECT_EQ(Service().Get("/v1/devices/" + id)->status, 401);
}

TEST_F(LabFixture, CommandsMustBeTheServicesJsonDocument) {
  httplib::Headers auth = {{"Authorization", "Bearer secret-token"}};
  const std::string path = "/v1/devices/6f1e2a44-0c43-4c52-9a1a-1f0e9b2d7c01/commands";
  struct Case {
    const char* body;
    int status;
  };
  // The accepted command comes first and shows that path and token are right, so the 422 replies
  // can only be due to the body.
  for (const Case& c : std::vector<Case>{
           {R"({"commands":[{"component":"main","capability":"switch","command":"off"}]})", 200},
           // Single quotes are not JSON; a bare list is not the document.
           {"[{'component':'main','capability':'switch','command':'off'}]", 422},
           {R"([{"component":"main","capability":"switch","command":"off"}])", 422},
           {R"({"commands":[]})", 422}}) {
    auto r = Service().Post(path, auth, c.body, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.body;
  }
}

// The constructor itself must refuse, before Start is called. Exceptions of the JSON library do
// not derive from std::runtime_error, so a parse error that came through unchanged would fail this
// test.
TEST(DeviceLabTest, MalformedDefinitionsAreRefused) {
  for (const char* bad : {"", "[]", R"({"bridges": [{"lights": {"x": {}}}]})",
                          R"({"smartthings": {"devices": [{"label": "no id"}]}})"}) {
    EXPECT_THROW(DeviceLab(bad, {}), std::runtime_error) << bad;
  }
}

// Only the exit status counts: asking for help must be a success, and the text printed is
// discarded.
TEST(DeviceLabTest, ProgramExplainsItself) {
  const std::string command = std::string(HAVRELO_DEVICELAB_PROGRAM) + " --help > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace havrelo
