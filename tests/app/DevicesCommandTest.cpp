// The real havrelo executable's device commands against the in-process device lab: logging in
// with a wrong and a right token, pairing while the link button is pressed, listing and setting
// devices, and the service's reason when a command is refused. No secret may reach the output.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DeviceLab.h"
#include "common/RunCommand.h"
#include "common/TempFolder.h"

namespace havrelo {
namespace {

constexpr const char* kToken = "4f1c2d3e-5a6b-4c7d-8e9f-0a1b2c3d4e5f";

// Besides an ordinary lamp there are a plug without brightness, a plug that refuses commands with
// 409, and a shade that has a level through switchLevel but no switch capability.
constexpr const char* kLab = R"({
  "bridges": [{"lights": {
    "1": {"name": "Desk [left]", "type": "Dimmable light", "state": {"on": false, "bri": 100}},
    "3": {"name": "Porch", "type": "On/Off plug-in unit", "state": {"on": true}}}}],
  "smartthings": {"devices": [
    {"deviceId": "lamp", "label": "Kitchen lamp",
     "components": [{"id": "main", "capabilities": ["switch", "switchLevel"]}], "switch": "on", "level": 70},
    {"deviceId": "busy", "label": "Busy plug", "refuseCommands": 409,
     "components": [{"id": "main", "capabilities": ["switch"]}]},
    {"deviceId": "blind", "label": "Blind",
     "components": [{"id": "main", "capabilities": ["windowShade", "switchLevel"]}],
     "windowShade": "open", "level": 50}]}})";

class DevicesCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DeviceLabOptions options;
    // The user presses the button while the command keeps asking.
    options.linkButtonAfterAttempts = 2;
    StartLab(options);
  }
  // Replaces the running lab and points env at the new one's addresses, so a test may call it
  // again after SetUp. The token is set here whatever options came in, so kToken is the valid one
  // in each lab.
  void StartLab(DeviceLabOptions options, const char* definition = kLab) {
    if (lab) lab->Stop();
    options.smartThingsToken = kToken;
    lab = std::make_unique<DeviceLab>(definition, options);
    ASSERT_TRUE(lab->Start());
    env = "HAVRELO_CREDENTIALS=file HAVRELO_SMARTTHINGS_API_BASE=" + lab->SmartThingsApiBase() +
          " HAVRELO_HUE_DISCOVERY_URL=" + lab->DiscoveryUrl() + " ";
  }
  void TearDown() override { lab->Stop(); }

  struct Result {
    int status;
    std::string out;
  };
  // Runs the executable through the shell with env in front, input on stdin and a data folder
  // shared by the calls of one test, so a login or pairing lasts into the next command. Each run
  // also fails the test if its output holds the token or a user the bridge has issued.
  Result Havrelo(const std::string& args, const std::string& input = "") {
    const std::filesystem::path in = dir.Path() / "stdin.txt";
    std::ofstream(in) << input;
    int status = 0;
    std::string out =
        test::RunCommand(env + "'" + HAVRELO_EXE + "' " + args + " --data-dir " +
                             test::Quote(dir.Path() / "data") + " < " + test::Quote(in),
                         status);
    EXPECT_EQ(out.find(kToken), std::string::npos) << out;
    for (const auto& user : lab->BridgeUsers(0))
      EXPECT_EQ(out.find(user), std::string::npos) << out;
    // A command ended by a signal has no exit status and gives -1, which none of the expected
    // statuses matches.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

  test::TempFolder dir;
  std::unique_ptr<DeviceLab> lab;
  std::string env;
};

TEST_F(DevicesCommandTest, LoginPairListAndSet) {
  struct Step {
    std::string args;
    std::string input;
    int status;
    std::string shows;
  };
  // The steps share one data folder and build on each other, so their order matters: devices can
  // be set only between the logins and the forget and logout. Status 1 stands for a failed
  // connection, lookup or service call, 2 for an action that is unknown or beyond the device. The
  // 39% is the desk light's brightness of 100 out of 254.
  for (const Step& s : std::vector<Step>{
           {"devices list", "", 1, "no device service is connected"},
           {"smartthings login", "0000-wrong\n", 1, "SmartThings rejected the token"},
           {"devices list --service smartthings", "", 1, "rejected the token"},
           {"smartthings login", std::string(kToken) + "\n", 0, "the token works and is stored"},
           {"hue pair --timeout 10", "", 0, "Paired with the Hue bridge at 127.0.0.1:"},
           {"devices list", "", 0, "off 39%"},
           {"devices set lamp off", "", 0, "Kitchen lamp (smartthings lamp): off"},
           {"devices set 1 level 40", "", 0, "Desk [left] (hue 1): level 40%"},
           {"devices set 3 level 40", "", 2, "cannot level"},
           {"devices set busy on", "", 1, "the device cannot take this command now"},
           // A shade without a switch is not sent one; it says what it can do.
           {"devices set blind on", "", 2, "cannot on; it can: level N, open, close"},
           {"devices set blind close", "", 0, "Blind (smartthings blind): close"},
           {"devices list --service smartthings", "", 0, "closed 0%"},
           {"devices set nothing on", "", 1, "no device with id nothing"},
           {"devices set lamp dim", "", 2, "the action is on, off, level N, open or close"},
           {"hue forget", "", 0, "Hue: bridge forgotten"},
           {"devices list --service hue", "", 1, "no Hue bridge is paired"},
           {"smartthings logout", "", 0, "SmartThings: token removed"},
           {"devices list", "", 1, "no device service is connected"}}) {
    SCOPED_TRACE(s.args);
    const Result r = Havrelo(s.args, s.input);
    EXPECT_EQ(r.status, s.status) << r.out;
    EXPECT_NE(r.out.find(s.shows), std::string::npos) << r.out;
  }
  // The lab's own state is read so that success does not rest on the printed text alone. Closing
  // the blind took its level from 50 to 0. Setting a level also switched the desk light on, and
  // 40% of 254 is 101.6, stored as 102.
  EXPECT_EQ(lab->SmartThing("lamp")->switchValue, "off");
  EXPECT_EQ(lab->SmartThing("blind")->windowShade, "closed");
  EXPECT_EQ(lab->SmartThing("blind")->level, 0);
  EXPECT_TRUE(lab->Light(0, 1)->on);
  EXPECT_EQ(lab->Light(0, 1)->bri, 102);
}

// A bridge that takes the pairing request and never answers must not hold the command past its
// --timeout by a request's own time limit.
TEST_F(DevicesCommandTest, PairingEndsAtItsTimeoutWhenTheBridgeIsSilent) {
  DeviceLabOptions options;
  // Anchored at both ends, so it holds up the pairing request and not requests to longer paths.
  options.stallPattern = "^POST /api$";
  StartLab(options);
  const Result r = Havrelo("hue pair --timeout 1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no Hue bridge answered within 1 s"), std::string::npos) << r.out;
}

TEST_F(DevicesCommandTest, AShadeWithOnlyAShadeLevelIsSetByIt) {
  // Without switchLevel the level has to go through windowShadeLevel. The empty options still get
  // the token from StartLab.
  StartLab({}, R"({"bridges": [{"lights": {}}], "smartthings": {"devices": [
    {"deviceId": "blind", "label": "Study blind", "level": 20, "windowShade": "partially open",
     "components": [{"id": "main", "capabilities": ["windowShade", "windowShadeLevel"]}]}]}})");
  ASSERT_EQ(Havrelo("smartthings login", std::string(kToken) + "\n").status, 0);
  for (const auto& [args, shows] : std::vector<std::pair<std::string, std::string>>{
           {"devices list", "shade,shade-level  open 20%"},
           {"devices set blind level 30", "Study blind (smartthings blind): level 30%"},
           {"devices set blind close", "Study blind (smartthings blind): close"},
           {"devices list", "shade,shade-level  closed"}}) {
    const Result r = Havrelo(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(shows), std::string::npos) << r.out;
  }
  EXPECT_EQ(lab->SmartThing("blind")->level, 0);
}

// What is not a token is refused before anything is sent: an endless file must not be read to
// its end, nor a binary line put into a request header.
TEST_F(DevicesCommandTest, LoginRefusesWhatCannotBeAToken) {
  const std::filesystem::path longLine = dir.Path() / "long.txt";
  std::ofstream(longLine) << std::string(100000, 'a') << "\n";
  const std::filesystem::path binary = dir.Path() / "binary.txt";
  // A valid token followed by a carriage return, a control byte and text shaped like a header: the
  // whole line must be refused, not cut down to the token.
  std::ofstream(binary) << kToken << "\r\x01X-Extra: 1\n";
  // Rows with empty args pass the token through stdin, the others through a file. /dev/zero has
  // neither an end nor a newline, so only a length limit can stop that read.
  const struct {
    std::string args, input, shows;
  } table[] = {
      {"--token-file /dev/zero", "", "longer than any token"},
      {"--token-file " + test::Quote(longLine), "", "longer than any token"},
      {"", std::string(100000, 'a'), "longer than any token"},
      {"--token-file " + test::Quote(binary), "", "control characters"},
      {"", "\n", "no token given"},
  };
  for (const auto& r : table) {
    // The trace takes 20 characters of the input, as one row's is 100000 long.
    SCOPED_TRACE(r.args + " / " + r.input.substr(0, 20));
    const Result result = Havrelo("smartthings login " + r.args, r.input);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find(r.shows), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("nothing stored"), std::string::npos) << result.out;
  }
  // Logout says "token removed" after a successful login, as LoginPairListAndSet checks, so its
  // absence here confirms that no refused login left a token behind.
  EXPECT_EQ(Havrelo("smartthings logout").out.find("token removed"), std::string::npos);
}

TEST_F(DevicesCommandTest, JsonListingHasEveryDeviceAndNoSecret) {
  const std::filesystem::path tokenFile = dir.Path() / "token.txt";
  // Login has to succeed despite the blanks around the token.
  std::ofstream(tokenFile) << "  " << kToken << "  \n";
  ASSERT_EQ(Havrelo("smartthings login --token-file " + test::Quote(tokenFile)).status, 0);
  lab->PressLinkButton(0);
  ASSERT_EQ(Havrelo("hue pair").status, 0);
  int status = 0;
  // This call bypasses the Havrelo helper, so the search for the token is repeated at the end. The
  // output is parsed whole, and a stray message in it would break the parse.
  const std::string out =
      test::RunCommand(env + "'" + HAVRELO_EXE + "' devices list --json --data-dir " +
                           test::Quote(dir.Path() / "data"),
                       status, false);
  ASSERT_EQ(status, 0) << out;
  const nlohmann::json list = nlohmann::json::parse(out);
  std::vector<std::string> ids;
  for (const auto& d : list)
    ids.push_back(d["service"].get<std::string>() + ":" + d["id"].get<std::string>());
  // The order is checked too: SmartThings devices first, as the lab defines them, then light 3
  // ahead of light 1.
  EXPECT_EQ(ids,
            (std::vector<std::string>{"smartthings:lamp", "smartthings:busy", "smartthings:blind",
                                      "hue:3", "hue:1"}));
  EXPECT_EQ(list[0]["state"]["level"], 70);
  // The switchLevel capability appears as level, the word that "devices set" takes.
  EXPECT_EQ(list[0]["capabilities"], (nlohmann::json{"switch", "level"}));
  // Entry 3 is the plug hue:3, which has no brightness: its level is null, not 0.
  EXPECT_TRUE(list[3]["state"]["level"].is_null());
  EXPECT_EQ(out.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace havrelo
